// The co-op hooks on views, camera, HUD and suction: a shared full-screen
// view or a side-by-side split, the Scryglass view in view 1 while the
// scanner is up, the HUD for both views, the partner label, flashlight
// messages by owner, and objects sucked in by player 2's Hoovrix.
#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/coop/guest.h"
#include "src/recomp/game/coop/internal.h"
#include "src/recomp/game/mirror/mirror.h"

namespace recomp::coop {
namespace {

using namespace actor;

// Lets one set of guest layout, camera, HUD and suction functions serve two players by changing
// what they read around each call. viewLayout picks the Scryglass camera or the game's own layout,
// and raises viewPass so that cameraFromViews sets viewports during that pass. The HUD hook tells
// shared from split drawing by the view count. The suction hooks share suctionDepth: while it is
// above 0, lookups for index 0 are turned to index 1. Flags and guest pointers swapped for a call
// are put back after it.
constexpr u32 kViewSize = 40;
constexpr u32 kScanHoldFrames = 10;

bool active() { return improvementsOn(); }

u32 views() { return rd32(at<kViewCount>()); }
u32 camera(int i) { return rd32(at<kViewCameras>() + 4 * i); }
u32 viewRecord(int i) { return at<0x803A3CA0>() + kViewSize * i; }

// Camera 1 becomes the Scryglass camera (up) or player 2's again.
void switchCamera1(Ctx& c, State& s, bool up) {
    const u32 cam = camera(1);
    if (!isMainRam(cam)) return;
    if (up) {
        // Saved on the way up and written back after the guest call on the way down, so changes to
        // this word in between do not last.
        s.savedCamera172 = rd32(cam + 172);
        wr32(cam + 232, viewRecord(0));
        wr32(cam + 4, at<0x80021DDC>());
    } else {
        wr32(cam + 232, viewRecord(1));
        wr32(cam + 4, at<0x80021844>());
    }
    wr32(cam + 12, 0);
    const u32 updating = at<0x804D8240>();
    const u32 before = rd32(updating);
    // The guest call gets no arguments; the camera reaches it through this variable, which is put
    // back afterwards for the code already using it.
    wr32(updating, cam);
    callGuest(c, up ? at<0x80021AF4>() : at<0x80021618>(), {});
    wr32(updating, before);
    if (!up) wr32(cam + 172, s.savedCamera172);
}

void viewLayout(Ctx& c) {
    State& s = state();
    if (!active() || bisect(0x8)) {
        callOriginal(c, "fn_80011150");
        return;
    }
    const u32 mode = rd32(at<0x804CFFF0>());
    u32 framed = 0;
    const u32 scg = rd32(at<0x804D8180>());
    if (isMainRam(scg)) {
        const u32 rec = rd32(scg + 36);
        // Stays 0 when either pointer on the way is outside main RAM.
        if (isMainRam(rec)) framed = rd8(rec + 137);
    }
    if (mode != s.lastScanMode || framed != s.lastScanFramed) {
        logf("[coop] SCG view mode %u framed %u (guest frame %u)", mode, framed, frame::gameFrames());
        s.lastScanMode = mode;
        s.lastScanFramed = framed;
    }
    const bool up = mode == 2 || framed != 0;
    if (up) {
        s.scanHold = kScanHoldFrames;
        if (!s.scanViewUp.load()) {
            switchCamera1(c, s, true);
            s.scanViewUp.store(true);
            logf("[coop] Scryglass view %s: camera 1 is %s", "up", "the SCG camera");
        }
    } else if (s.scanHold > 0 && s.scanViewUp.load()) {
        // Bridges short gaps in the scan signals. The last raised call leaves the hold at 10, the
        // next ten calls count it down with the view still up, and the eleventh switches camera 1
        // back.
        --s.scanHold;
    } else if (s.scanViewUp.load()) {
        switchCamera1(c, s, false);
        s.scanViewUp.store(false);
        logf("[coop] Scryglass view %s: camera 1 is %s", "down", "player 2's again");
    }
    if (s.scanViewUp.load()) {
        // Takes the place of the game's layout while the Scryglass view is up. viewPass stays
        // down, so cameraFromViews leaves the viewports alone.
        callGuest(c, at<0x80010F20>(), {});
        return;
    }
    const bool aside = s.setAside.load();
    // View 1 takes the first three words of view 0's record, so it does not follow a player 2 who
    // is set aside.
    if (aside || rd32(at<addr::kCurMapNo>()) == 10)
        for (u32 i = 0; i < 3; ++i) wr32(viewRecord(1) + 4 * i, rd32(viewRecord(0) + 4 * i));
    const int local = localViewPlayer();
    // With a local view chosen, its first four words overwrite the other record, so both views
    // show that player. Local 1 copies record 1 over record 0. This is skipped while player 2 is
    // aside, as it could put the parked player's view in both.
    if ((local == 0 || local == 1) && !aside) {
        const u32 from = viewRecord(local), to = viewRecord(1 - local);
        for (u32 i = 0; i < 16; i += 4) wr32(to + i, rd32(from + i));
    }
    s.viewPass = true;
    callOriginal(c, "fn_80011150");
    s.viewPass = false;
}

void cameraFromViews(Ctx& c) {
    if (active() && !bisect(0x8) && state().viewPass) {
        const u32 v = views();
        // Swaps the halves of a split picture when it is shown mirrored. Normally view 0 spans 0
        // to 320 and view 1 spans 320 to 640; with g = 320, view 0 gets 320 to 640 and view 1 gets
        // 0 to 320. A single view keeps the full 640.
        const u32 g = (v >= 2 && mirror::shown()) ? 320 : 0;
        const u32 cam = rd32(at<0x804D8240>());
        auto setViewport = [](u32 cam, u32 l, u32 t, u32 r, u32 b) {
            wr32(cam + 208, l);
            wr32(cam + 212, t);
            wr32(cam + 216, r);
            wr32(cam + 220, b);
        };
        if (isMainRam(cam) && cam == camera(0)) setViewport(cam, g, 0, v >= 2 ? g + 320 : 640, 480);
        else if (isMainRam(cam) && cam == camera(1) && v >= 2) setViewport(cam, 320 - g, 0, 640 - g, 480);
    }
    callOriginal(c, "fn_80020654");
}

void partnerLabel(Ctx& c) {
    const OnlineLink& link = onlineLink();
    if (!link.setPartnerLabel || !link.enabled || !link.enabled()) return;
    State& s = state();
    const int me = link.localPlayerIndex ? link.localPlayerIndex() : -1;
    const u32 partner = (me == 0 || me == 1) ? s.players[1 - me].load() : 0;
    PlayerState rec;
    const bool have = link.partnerState && link.partnerState(rec);
    // The label is switched off explicitly, since otherwise the last one would stay with the link.
    if (!partner || !have || s.setAside.load() || (rd32(partner + kFlags) & kHidden) != 0) {
        link.setPartnerLabel(false, 0, 0);
        return;
    }
    // Guest memory, because the guest call needs guest addresses; allocated once and reused. Three
    // floats go in at +0, and two 16-bit results come back at +12 and +14.
    if (!s.labelScratch) s.labelScratch = hleAlloc(16, 4);
    const Vec3 p = position(partner);
    wrf(s.labelScratch, p.x);
    wrf(s.labelScratch + 4, p.y + 225.0f);
    wrf(s.labelScratch + 8, p.z);
    const u32 r = callGuest(c, at<0x80009148>(),
                            {at<addr::kCameraBlock>(), s.labelScratch, s.labelScratch + 12, s.labelScratch + 14});
    link.setPartnerLabel(r == 0, rds16(s.labelScratch + 14), rds16(s.labelScratch + 12));
}

void hudAfterView(Ctx& c) {
    const u32 view = c.r[3];
    mirror::lateScreenCopy(c, view);
    State& s = state();
    if (!active() || s.scanViewUp.load()) {
        callOriginal(c, "fn_8003E7B0");
        return;
    }
    const u32 v = views();
    if (v < 2) {
        callOriginal(c, "fn_8003E7B0");
        if (view == 0) {
            drawPlayer2Meter(c, false);
            partnerLabel(c);
        }
        return;
    }
    // In a split, view 0's HUD waits for the last view. With two views, view 0 returns here, view
    // 1 draws its own, then a second pass draws view 0's with hudPass up.
    if (view == 0) return;
    callOriginal(c, "fn_8003E7B0");
    if (view + 1 != v) return;
    // The extra pass runs on a copy of the registers, so the caller sees the results of the first
    // call.
    Ctx second = c;
    second.r[3] = 0;
    s.hudPass.store(true);
    callOriginal(second, "fn_8003E7B0");
    s.hudPass.store(false);
    drawPlayer2Meter(c, true);
}

void flashlight(Ctx& c) {
    State& s = state();
    // Saved and put back rather than cleared, so a nested message returns to the outer one's
    // owner.
    const u32 before = s.flashlightOwner;
    if (isMainRam(c.r[4])) s.flashlightOwner = rd32(c.r[4] + 4);
    callOriginal(c, "fn_800850B4");
    s.flashlightOwner = before;
}

bool suctionOn() { return active() && !bisect(0x100); }

void objectPulledIn(Ctx& c) {
    State& s = state();
    // An object player 2 pulled lately is handled with the depth raised, so the lookups inside the
    // call find player 2.
    const bool asP2 = suctionOn() && isMainRam(c.r[3]) && pulledRecently(s, rd32(c.r[3] + 4));
    if (asP2) ++s.suctionDepth;
    callOriginal(c, "fn_800C60B0");
    if (asP2) --s.suctionDepth;
}

u32 suctionNozzleSlot() { return at<0x803D8B40>() + 224; }

void suctionTest(Ctx& c) {
    State& s = state();
    const u32 object = c.r[4];
    const u32 p1 = s.players[0].load(), p2 = s.players[1].load();
    bool asP2 = false;
    // Decides at the outermost call only; nested calls keep that choice through suctionDepth.
    if (suctionOn() && s.suctionDepth == 0 && p2 && isMainRam(object)) {
        const u32 b = rd32(object + kBody);
        if (isMainRam(b)) {
            const float a1 = aim(p1, b, 800.0f), a2 = aim(p2, b, 800.0f);
            // Player 2 takes the object by aiming above 0.7 and better than player 1: 0.9 beats
            // 0.8, while a tie stays with player 1. A recent pull is kept on a weaker aim, such as
            // 0.3, as long as player 1 is at 0.7 or below.
            asP2 = (a2 > 0.7f && a2 > a1) || (a1 <= 0.7f && pulledRecently(s, object) && a2 > 0.0f);
        }
    }
    const bool asPlayer2 = suctionOn() && (asP2 || s.suctionDepth > 0);
    // The game's nozzle pointer is exchanged for player 2's record during the call, once that
    // record has been allocated.
    const bool swap = asPlayer2 && s.nozzleRecord != 0;
    const u32 slot = suctionNozzleSlot();
    const u32 saved = rd32(slot);
    if (swap) wr32(slot, s.nozzleRecord);
    if (asP2) ++s.suctionDepth;
    callOriginal(c, "fn_80143174");
    if (asP2) --s.suctionDepth;
    if (swap) wr32(slot, saved);
    // A nonzero result renews the pull, which keeps the weaker-aim rule above going.
    if (asPlayer2 && c.r[3] != 0 && isMainRam(object)) notePulled(s, object);
}

void suctionUpdate(Ctx& c) {
    callOriginal(c, "fn_80145534");
    State& s = state();
    if (!suctionOn() || !s.players[1].load()) return;
    const u32 source = rd32(suctionNozzleSlot());
    if (!s.nozzleRecord) s.nozzleRecord = hleAlloc(96, 32);
    // Copied once, so later updates build on player 2's own record instead of resetting it to the
    // game's.
    if (!s.nozzleCopied && isMainRam(source)) {
        for (u32 i = 0; i < 96; i += 4) wr32(s.nozzleRecord + i, rd32(source + i));
        s.nozzleCopied = true;
    }
    const double k = static_cast<double>(rdf(c.r[2] - 20976));
    ++s.suctionDepth;
    // A second update, after the game's own, works on player 2's record with the depth raised so
    // that lookups inside it find player 2.
    callGuest(c, at<0x8012BF4C>(), {s.nozzleRecord}, {k});
    --s.suctionDepth;
}

void suctionPlayerLookup(Ctx& c) {
    if (suctionOn() && state().suctionDepth > 0 && c.r[3] == 0) c.r[3] = 1;
    callOriginal(c, "fn_800AC164");
}

void suctionViewLookup(Ctx& c) {
    // Needs two views: with one, index 1 has no view of its own on screen, so the lookup stays at
    // 0.
    if (suctionOn() && state().suctionDepth > 0 && views() >= 2 && c.r[4] == 0) c.r[4] = 1;
    callOriginal(c, "fn_8001CEAC");
}

struct Registrar {
    // Runs during static initialization, through the file's one instance.
    Registrar() {
        hleRegister("fn_80011150", viewLayout);
        hleRegister("fn_80020654", cameraFromViews);
        hleRegister("fn_8003E7B0", hudAfterView);
        hleRegister("fn_800850B4", flashlight);
        hleRegister("fn_800C60B0", objectPulledIn);
        hleRegister("fn_80143174", suctionTest);
        hleRegister("fn_80145534", suctionUpdate);
        hleRegister("fn_800AC164", suctionPlayerLookup);
        hleRegister("fn_8001CEAC", suctionViewLookup);
    }
} s_registrar;

}  // namespace
}  // namespace recomp::coop
