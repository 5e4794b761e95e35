// Joining the host's game: the host-game block (built on the host, checked
// and applied on the joining side), the placement at every map start, the
// appear point, and the hooks on the start scenes and the join hold.
#include "src/recomp/game/online/join.h"
#include "src/recomp/console/core/game_addresses.h"

#include <cmath>
#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/online/event_sync.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/online/packet.h"

namespace recomp::online {
namespace {

using addr::kCurMapNo;
using addr::kCurSceneId;
constexpr u32 kScratch = 0x803D3399;
using addr::kStartFlag;

float rdf(u32 a) { return flt(rd32(a)); }
void wrf(u32 a, float v) { wr32(a, bits32(v)); }

bool finiteWithin(float v, float max) { return std::isfinite(v) && std::fabs(v) <= max; }

u16 be16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

}  // namespace

u32 localWorld(const Session& s);

// Allocated on first use and then kept in the session. Building and applying a block share it, so
// its contents last only until the next of either.
u32 progressBuffer(Session& s) {
    if (!s.progressBuffer) s.progressBuffer = hleAlloc(944, 32);
    return s.progressBuffer;
}

void writeScratch(const HostGame& g) {
    for (u32 i = 0; i < 16; ++i) wr8(kScratch + 16 + i, g.scratch[16 + i]);
    for (u32 i = 0; i < 16; ++i) wr8(kScratch + i, g.scratch[i]);
}

// The facing is (sin, cos) in x and z, and player 2's offset (70 cos, -70 sin) is at right angles
// to it. With angle 0 player 2 stands at x + 70 with the same z. Both get the same facing, and a
// player without an actor is skipped.
void placePlayers(Ctx& c, const HostGame& g) {
    const float sn = std::sin(g.angle), cs = std::cos(g.angle);
    for (int n = 0; n < 2; ++n) {
        const u32 actor = coop::getPlayer(c, n);
        if (!actor) continue;
        const float x = n == 0 ? g.pos[0] : g.pos[0] + 70.0f * cs;
        const float z = n == 0 ? g.pos[2] : g.pos[2] - 70.0f * sn;
        wrf(actor + 0x44, x);
        wrf(actor + 0x48, g.pos[1]);
        wrf(actor + 0x4C, z);
        wrf(actor + 0xF48, sn);
        wrf(actor + 0xF50, cs);
    }
}

bool buildHostGame(Session& s, Ctx& c, HostGame& out) {
    // World 0 means that the host has not started a world yet, and readHostGame would reject such
    // a block.
    if (s.hostWorld == 0) return false;
    const u32 scene = rd32(kCurSceneId) & 0xFF;
    if (scene != 2 && (scene < 4 || scene > 7)) return false;
    const u32 p1 = scene == 2 ? coop::getPlayer(c, 0) : 0;
    if (scene == 2 && !p1) return false;
    HostGame g;
    g.world = s.hostWorld;
    g.scene = static_cast<u8>(scene);
    g.umbravale = rd32(addr::kUmbravaleFlag) != 0 ? 1 : 0;
    if (scene == 2) {
        g.map = static_cast<u16>(rd32(kCurMapNo));
        g.room = static_cast<u8>(rd8(p1 + 0xB4));
        g.pos[0] = rdf(p1 + 0x44);
        g.pos[1] = rdf(p1 + 0x48);
        g.pos[2] = rdf(p1 + 0x4C);
        // Recovers the angle from the sine and cosine that placePlayers writes on the other side.
        // The result lies within -pi..pi, which the 3.142 limit in readHostGame lets through.
        g.angle = std::atan2(rdf(p1 + 0xF48), rdf(p1 + 0xF50));
    } else {
        // Start scenes have no player to read, so room, position and angle keep their zeros.
        g.map = 2;
        g.rank = scene == 6 ? static_cast<u8>(rd32(0x804D8100) & 0xFF) : 0;
    }
    const u32 buffer = progressBuffer(s);
    // Cleared first so that bytes fn_80067108 does not write go out as 0 and not as leftovers of
    // an earlier block.
    for (u32 i = 0; i < 944; i += 4) wr32(buffer + i, 0);
    if (scene == 2) coop::callGuest(c, guestSymbol("fn_800AEEA8"), {p1, 59});
    coop::callGuest(c, guestSymbol("fn_80067108"), {buffer});
    for (u32 i = 0; i < 944; ++i) g.progress[i] = static_cast<u8>(rd8(buffer + i));
    for (u32 i = 0; i < 32; ++i) g.scratch[i] = static_cast<u8>(rd8(kScratch + i));
    out = g;
    return true;
}

// Packed field by field at fixed offsets, because the two zero bytes in the struct are not sent:
// angle ends at 26, progress at 970 and scratch at 1002. readHostGame must use the same offsets.
void writeHostGame(const HostGame& g, u8* out) {
    putU32(out + 0, g.world);
    putU16(out + 4, g.map);
    out[6] = g.room;
    out[7] = g.umbravale;
    out[8] = g.scene;
    out[9] = g.rank;
    putF32(out + 10, g.pos[0]);
    putF32(out + 14, g.pos[1]);
    putF32(out + 18, g.pos[2]);
    putF32(out + 22, g.angle);
    std::memcpy(out + 26, g.progress, 944);
    std::memcpy(out + 970, g.scratch, 32);
}

bool readHostGame(const u8* p, u32 length, HostGame& out) {
    // The length must match exactly, so a caller with a longer event payload has to pass 1002 and
    // not the payload's full length.
    if (length != kHostGameWireSize) return false;
    HostGame g;
    g.world = getU32(p);
    g.map = static_cast<u16>(getU16(p + 4));
    g.room = p[6];
    g.umbravale = p[7];
    g.scene = p[8];
    g.rank = p[9];
    g.pos[0] = getF32(p + 10);
    g.pos[1] = getF32(p + 14);
    g.pos[2] = getF32(p + 18);
    g.angle = getF32(p + 22);
    std::memcpy(g.progress, p + 26, 944);
    std::memcpy(g.scratch, p + 970, 32);
    if (g.world == 0 || g.map > 13 || g.room >= 128 || g.umbravale > 1 || g.rank > 7) return false;
    if (g.scene != 2 && (g.scene < 4 || g.scene > 7)) return false;
    // The finite test also turns away NaN, which would otherwise end up in the actors'
    // coordinates.
    for (float v : g.pos)
        if (!finiteWithin(v, 100000.0f)) return false;
    if (!finiteWithin(g.angle, 3.142f)) return false;
    // The progress bytes are in the guest's big-endian order, so the numbers are put together byte
    // by byte. out is written only after the last check, so a rejected block leaves the caller's
    // copy as it was.
    if (be16(g.progress + 564) > 999) return false;
    const u16 v566 = be16(g.progress + 566);
    if (v566 < 1 || v566 > 999) return false;
    if (be32(g.progress + 744) > 64) return false;
    out = g;
    return true;
}

// ---- the joining side's hooks ------------------------------------------------------------

void applyHostProgress(Ctx& c) {
    Session& s = session();
    if (s.role.load() != 1 || !s.entering) return;
    // Event state belongs to the world being left, so it is dropped before the new progress goes
    // in.
    eventLocalReset(s);
    const u32 buffer = progressBuffer(s);
    for (u32 i = 0; i < 944; ++i) wr8(buffer + i, s.enteringGame.progress[i]);
    coop::callGuest(c, guestSymbol("fn_80067050"), {buffer});
    coop::callGuest(c, guestSymbol("fn_80072B84"), {addr::kPlayRecord + 364});
    // Written after the call, so this word ends up equal to the play record's first word whatever
    // the call left there.
    wr32(addr::kPlayRecord + 364, rd32(addr::kPlayRecord));
    // Copies 38 words to the place 364 bytes further on; the two ranges do not overlap. It runs
    // after the guest calls so that it picks up what they left.
    for (u32 i = 0; i < 152; i += 4) wr32(0x803D5F10 + i, rd32(0x803D5DA4 + i));
    wr32(addr::kUmbravaleFlag, s.enteringGame.umbravale);
    wr32(kCurMapNo, s.enteringGame.map);
}

void placeAtHost(Ctx& c) {
    if (recomp::ver::isEuropean()) return;
    Session& s = session();
    s.pendingScene = false;
    // Role 0 is the host: each map start counts as a new world, and the local record is
    // invalidated because it describes the previous one.
    if (s.role.load() == 0) {
        eventLocalReset(s);
        ++s.hostWorld;
        s.localValid = false;
        s.local.world = 0;
        return;
    }
    if (s.role.load() != 1 || !s.entering) return;
    writeScratch(s.enteringGame);
    placePlayers(c, s.enteringGame);
    // With index -1 overrideAppearPosition does nothing until noteAppearPoint names the appear
    // point of this map start.
    s.appearToolData = 0;
    s.appearIndex = -1;
}

void noteAppearPoint(u32 toolData, s32 index) {
    Session& s = session();
    if (s.role.load() != 1 || !s.entering) return;
    s.appearToolData = toolData;
    s.appearIndex = index;
}

void overrideAppearPosition(u32 toolData, s32 index, const char* key, u32 result) {
    Session& s = session();
    if (s.role.load() != 1 || !s.entering || s.appearIndex < 0) return;
    // Only the three position keys of the noted appear point are replaced; a lookup of another
    // entry or key keeps the game's own value at result.
    if (toolData != s.appearToolData || index != s.appearIndex || !key) return;
    const char* keys[3] = {"pos_x", "pos_y", "pos_z"};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(key, keys[i]) == 0) wrf(result, s.enteringGame.pos[i]);
}

namespace {

void startStep(Ctx& c, u32 scene, const char* name) {
    Session& s = session();
    if (enabled()) {
        s.pendingScene = false;
        setPartnerLabel(false, 0, 0);
        if (s.role.load() == 1 && s.entering) {
            // The host's state must be in guest memory before the original start function runs at
            // the end, since that is what sets the scene up.
            applyHostProgress(c);
            writeScratch(s.enteringGame);
            if (scene == 6) wr32(0x804D8100, s.enteringGame.rank);
            // followStep synchronises scene 4 only while this flag is 2, so the joining side sets
            // it here.
            if (scene == 4) wr32(kStartFlag, 2);
        }
        // Scene 4 opens a new world on the host only when the start flag is 2; the other start
        // scenes always do.
        if (s.role.load() == 0 && !(scene == 4 && rd32(kStartFlag) != 2)) {
            eventLocalReset(s);
            ++s.hostWorld;
            s.localValid = false;
            s.local.world = 0;
        }
    }
    callOriginal(c, name);
}

// The original returns the next scene in r3, and returning the current one means staying. Linked
// players are first held until the partner's record shows the same scene and world; after that the
// original runs until it asks to leave.
void followStep(Ctx& c, u32 scene, const char* name) {
    Session& s = session();
    if (!enabled() || (scene == 4 && rd32(kStartFlag) != 2)) {
        callOriginal(c, name);
        return;
    }
    if (s.linked.load() &&
        (!s.partnerValid || s.partnerRecord.scene != scene || s.partnerRecord.world != localWorld(s))) {
        c.r[3] = scene;
        return;
    }
    // Once the original has named another scene, its answer is kept and it is not called again, so
    // waiting for the partner cannot run its exit twice.
    if (!s.pendingScene) {
        callOriginal(c, name);
        if (c.r[3] == scene) return;
        s.pendingSceneId = static_cast<int>(c.r[3]);
        s.pendingScene = true;
    }
    // Without a link the host leaves at once; with one it waits until the partner's record also
    // reports a pending scene. The joining side stays here, as role 1 never satisfies this.
    const bool leave =
        s.role.load() == 0 && (!s.linked.load() || (s.partnerValid && s.partnerRecord.pendingScene == 1));
    c.r[3] = leave ? static_cast<u32>(s.pendingSceneId) : scene;
}

void joinHold(Ctx& c) {
    const Session& s = session();
    if (s.role.load() == 1) {
        // While joining, the original is skipped and 2 is returned in its place.
        if (joining()) {
            c.r[3] = 2;
            return;
        }
        if (rd32(addr::kCameraMode) == 5) wr32(addr::kCameraMode, 0);
    }
    callOriginal(c, "fn_8000BA4C");
}

void start4(Ctx& c) { startStep(c, 4, "fn_8000CE58"); }
void follow4(Ctx& c) { followStep(c, 4, "fn_8000CEF0"); }
void start5(Ctx& c) { startStep(c, 5, "fn_8000CFC8"); }
void follow5(Ctx& c) { followStep(c, 5, "fn_8000CFE8"); }
void start6(Ctx& c) { startStep(c, 6, "fn_8000D1CC"); }
void follow6(Ctx& c) { followStep(c, 6, "fn_8000D624"); }
void start7(Ctx& c) { startStep(c, 7, "fn_8000EF58"); }
void follow7(Ctx& c) { followStep(c, 7, "fn_8000F020"); }

struct Registrar {
    // The static object below runs this at program start. Each name must be the one its hook
    // passes on to callOriginal, or the hook would run another function's original.
    Registrar() {
        hleRegister("fn_8000BA4C", joinHold);
        hleRegister("fn_8000CE58", start4);
        hleRegister("fn_8000CEF0", follow4);
        hleRegister("fn_8000CFC8", start5);
        hleRegister("fn_8000CFE8", follow5);
        hleRegister("fn_8000D1CC", start6);
        hleRegister("fn_8000D624", follow6);
        hleRegister("fn_8000EF58", start7);
        hleRegister("fn_8000F020", follow7);
    }
} s_registrar;

}  // namespace
}  // namespace recomp::online
