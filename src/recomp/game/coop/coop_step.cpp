// The per-frame co-op step around the game's update of the game-scene views
// and cameras (fn_800112F8): player 2 set aside during events, revive,
// progress, room follow, ghost dealing, the online exchange and the
// diagnostic switches.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/coop/guest.h"
#include "src/recomp/game/coop/internal.h"
#include "src/recomp/game/coop/switches.h"
#include "src/recomp/game/options/boss.h"

namespace recomp::coop {
namespace {

using namespace actor;

// Wraps the game's view and camera update in two halves: stepBefore fetches the player actors,
// settles whether player 2 is set aside, then merges progress and exchanges online state;
// stepAfter gives player 2 a camera and follows room changes once the game has run. Both work on
// one shared State, whose player addresses, saved flag bits and previous room carry decisions from
// frame to frame. Actors are guest addresses, with 0 for a missing player. Setting aside acts on
// changes: park saves the bits it alters and giveBack depends on them. Bisect bits switch off
// single parts.
u32 frameNo() { return frame::gameFrames(); }

bool onlineEnabled() { return onlineLink().enabled && onlineLink().enabled(); }
// Gives -1 when the link has no index function, a value that matches neither player.
int onlineIndex() { return onlineLink().localPlayerIndex ? onlineLink().localPlayerIndex() : -1; }
bool partnerRecord(PlayerState& out) { return onlineLink().partnerState && onlineLink().partnerState(out); }

// ---- set aside ------------------------------------------------------------

bool eventHasPlayer1(u32 p1) {
    // An event counts as holding player 1 when the play scene is current, the event block word is
    // set, and either a transition runs or the player's 0x10 bit is up. The event block alone is
    // not enough.
    if (rd32(at<addr::kCurScene>()) != at<addr::kGamePlayScene>()) return false;
    if (rd32(at<addr::kEventBlock>()) == 0) return false;
    return rd32(at<addr::kTransition>()) != 0 || (rd32(p1 + kFlags) & kEventHold) != 0;
}

bool setAsideWanted(u32 p1, u32 p2) {
    if (!p1 || !p2 || bisect(0x1)) return false;
    // Online, index 0 keeps player 2 aside until a partner record is available, whatever the
    // events do. Index 1 has no such wait and goes straight to the event tests.
    if (onlineEnabled() && onlineIndex() == 0) {
        PlayerState partner;
        if (!partnerRecord(partner)) return true;
    }
    if (eventHasPlayer1(p1)) return true;
    // The link can ask for the hold even when no event on this side has player 1.
    return onlineLink().eventHoldsPlayers && onlineLink().eventHoldsPlayers();
}

void park(State& s, u32 p2) {
    const u32 flags = rd32(p2 + kFlags);
    // Remembers which park bits were already up, so that giveBack clears just the ones added here.
    // Flags 0x0010 save 0x10 and become 0x4890; giveBack then clears 0x4880 and leaves 0x0010.
    s.parkedBefore = flags & kParkBits;
    wr32(p2 + kFlags, flags | kParkBits);
    for (int i = 0; i < 3; ++i) {
        const u32 held = rd32(p2 + kHeld + 4 * i);
        // Starts as hidden so that giveBack skips a slot with no usable object; a real object
        // replaces this with its own bit.
        s.heldHiddenBefore[i] = true;
        if (!isMainRam(held)) continue;
        const u32 f = rd32(held + kFlags);
        s.heldHiddenBefore[i] = (f & kHeldHidden) != 0;
        wr32(held + kFlags, f | kHeldHidden);
    }
}

void giveBack(State& s, u32 p1, u32 p2) {
    const u32 clear = kParkBits & ~s.parkedBefore;
    wr32(p2 + kFlags, rd32(p2 + kFlags) & ~clear);
    for (int i = 0; i < 3; ++i) {
        const u32 held = rd32(p2 + kHeld + 4 * i);
        if (!isMainRam(held) || s.heldHiddenBefore[i]) continue;
        wr32(held + kFlags, rd32(held + kFlags) & ~kHeldHidden);
    }
    // Player 2's own position is given up: it returns beside player 1, wherever the event ended.
    movePlayer2ToPlayer1(p1, p2);
}

void keepNear(u32 p1, u32 p2) {
    const Vec3 a = position(p1), b = position(p2);
    const float dx = b.x - a.x, dz = b.z - a.z;
    // Moves player 2 when it is over 100 units away on the ground (squared, 10000) or over 200 in
    // height. It lands 90 units along x, inside the limit, so a standing player 1 does not cause
    // another move next frame.
    if (dx * dx + dz * dz > 10000.0f || std::fabs(b.y - a.y) > 200.0f) setPosition(p2, {a.x + 90.0f, a.y, a.z});
}

// ---- revive and progress ---------------------------------------------------

void setHealthInGame(Ctx& c, u32 actor, s32 hp) { callGuest(c, at<0x800B9488>(), {actor, static_cast<u32>(hp)}); }

// Catches a player 2 already at zero health; reviveDowned acts earlier, while the change is still
// in the registers, and for either player. Player 1 needs at least 2 to share. With 7, half is 3:
// player 2 gets 3 and player 1 keeps 4, the odd point staying with the giver.
void reviveCheck(Ctx& c, u32 p1, u32 p2) {
    const s32 d = health(p1);
    if (health(p2) >= 1 || d <= 1) return;
    const s32 half = d / 2;
    setHealthInGame(c, p1, d - half);
    setHealthInGame(c, p2, half);
    logf("[coop] player 2 revived with %d health from player 1 (%d left)", half, d - half);
}

void mergeProgress(u32 p1, u32 p2) {
    // Captured ghosts: p2's go to the end of p1's list while it has room;
    // any that do not fit stay with p2 for a later frame.
    const u32 n1 = rd32(p1 + kCapturedCount), n2 = rd32(p2 + kCapturedCount);
    // A count above 64 is outside the list and skips the merge, which also keeps 64 - n1 from
    // wrapping. With n1 = 60 and n2 = 10, four entries move, player 1 reaches 64, and player 2's
    // other six slide down to slot 0.
    if (n1 <= 64 && n2 > 0 && n2 <= 64) {
        const u32 moved = std::min(n2, 64 - n1);
        if (moved > 0) {
            for (u32 i = 0; i < moved; ++i) wr32(p1 + kCaptured + 4 * (n1 + i), rd32(p2 + kCaptured + 4 * i));
            // The shift overlaps within one list. Going upwards reads each entry before a later
            // write lands on it.
            for (u32 i = moved; i < n2; ++i) wr32(p2 + kCaptured + 4 * (i - moved), rd32(p2 + kCaptured + 4 * i));
            wr32(p1 + kCapturedCount, n1 + moved);
            wr32(p2 + kCapturedCount, n2 - moved);
            logf("[coop] player 2's %u captured ghost(s) added to player 1's (%u)", moved, n1 + moved);
        }
    }
    for (u32 i = 0; i < 12; ++i) {
        const u32 off = kTreasure + 4 * i;
        const s32 add = static_cast<s32>(rd32(p2 + off));
        if (add <= 0) continue;
        const s32 total = static_cast<s32>(rd32(p1 + off)) + add;
        wr32(p1 + off, static_cast<u32>(total));
        // Cleared once added, because this runs every step and a counter left standing would be
        // added again.
        wr32(p2 + off, 0);
        logf("[coop] player 2's treasure +%X (%d) added to player 1's (%d)", off, add, total);
    }
    const u32 r1 = rd32(p1 + kRecord), r2 = rd32(p2 + kRecord);
    if (isMainRam(r1) && isMainRam(r2)) {
        for (u32 off = 212; off <= 359; ++off) {
            const u32 a = rd8(r1 + off), b = rd8(r2 + off);
            // Player 2's bits are not cleared, so this test limits writes and log lines to bits
            // player 1 lacks. With a = 0x05 and b = 0x06 the new bit is 0x02 and the byte becomes
            // 0x07.
            if ((b & ~a) == 0) continue;
            wr8(r1 + off, a | b);
            logf("[coop] player 2's record bits %02X at +%X added to player 1's", b & ~a, off);
        }
    }
    const u32 c1 = rd32(p1 + kCapture), c2 = rd32(p2 + kCapture);
    if (isMainRam(c1) && isMainRam(c2)) {
        const u32 a = rd32(c1 + 428), b = rd32(c2 + 428);
        if (b & ~a) {
            wr32(c1 + 428, a | b);
            logf("[coop] player 2's captured ghost types %08X added to player 1's (%08X)", b & ~a, a | b);
        }
    }
}

// ---- online exchange -------------------------------------------------------

void onlineExchange(State& s, u32 p1, u32 p2, bool setAside) {
    const int me = onlineIndex();
    // Index 0 publishes player 1 and index 1 player 2; the other actor follows the partner's
    // record. Any other index exchanges nothing.
    if (me != 0 && me != 1) return;
    const u32 local = me == 0 ? p1 : p2;
    const u32 other = me == 0 ? p2 : p1;
    PlayerState rec;
    rec.frame = frameNo();
    rec.map = static_cast<u16>(rd32(at<addr::kCurMapNo>()) & 0xFFFF);
    rec.room = static_cast<u8>(rd8(local + kRoom));
    const Vec3 pos = position(local);
    rec.pos[0] = pos.x;
    rec.pos[1] = pos.y;
    rec.pos[2] = pos.z;
    // With x as the first argument, angle 0 faces +z. The snap below turns it back with sine for x
    // and cosine for z.
    rec.facing = std::atan2(rdf(local + kFacingX), rdf(local + kFacingZ));
    // The move is the change since the last exchange. If the local actor's address has changed,
    // the old position does not belong to it, so the record keeps its default move of zero and the
    // partner does not extrapolate a jump.
    if (local == s.lastLocalActor) {
        rec.move[0] = pos.x - s.lastLocalPos[0];
        rec.move[1] = pos.y - s.lastLocalPos[1];
        rec.move[2] = pos.z - s.lastLocalPos[2];
    }
    s.lastLocalActor = local;
    s.lastLocalPos[0] = pos.x;
    s.lastLocalPos[1] = pos.y;
    s.lastLocalPos[2] = pos.z;
    rec.health = static_cast<s16>(health(local));
    rec.viewYaw = rds16(local + kYaw);
    float pitch = rdf(local + kPitch);
    // The negated test also turns a NaN pitch into 0. After both clamps the result fits a byte:
    // 0.5 gives 127.5, which rounds to 128.
    if (!(pitch >= 0.0f)) pitch = 0.0f;
    if (pitch > 1.0f) pitch = 1.0f;
    rec.viewPitch = static_cast<u8>(std::lround(pitch * 255.0f));
    // Published ahead of the set-aside return, so records keep going out while player 2 is held
    // here.
    if (onlineLink().publishLocalState) onlineLink().publishLocalState(rec);
    if (setAside) return;

    PlayerState partner;
    if (!partnerRecord(partner)) {
        setRemoteView(s, 0, 0, 0.5f);
        return;
    }
    if (partner.map != rec.map) {
        // Parks the other actor once, on the first step the maps differ; saving again would record
        // the bits set here as if they had been up before. The return leaves its position alone,
        // as the partner's coordinates belong to another map.
        if (!s.partnerParked) {
            const u32 f = rd32(other + kFlags);
            s.partnerParkedBefore = f & 0x4080u;
            wr32(other + kFlags, f | 0x4080u);
            s.partnerParked = true;
        }
        return;
    }
    if (s.partnerParked) {
        // Clears those of the two bits that were down before. If 0x0080 was already up, only
        // 0x4000 is cleared.
        wr32(other + kFlags, rd32(other + kFlags) & ~(0x4080u & ~s.partnerParkedBefore));
        s.partnerParked = false;
    }
    setRemoteView(s, other, partner.viewYaw, static_cast<float>(partner.viewPitch) / 255.0f);
    // Carries the partner's last move forward, capped at 10 polls so that a stalled record cannot
    // send the actor ever further. A move of 2 units and a count of 4 aim 8 units ahead; without a
    // poll counter the reported position is used as it is.
    const float k = static_cast<float>(std::min<u32>(onlineLink().pollCount ? onlineLink().pollCount() : 0, 10));
    const Vec3 target{partner.pos[0] + partner.move[0] * k, partner.pos[1] + partner.move[1] * k,
                      partner.pos[2] + partner.move[2] * k};
    const Vec3 cur = position(other);
    const float dx = target.x - cur.x, dy = target.y - cur.y, dz = target.z - cur.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // A gap over 300 units (squared, 90000) is crossed in one jump. A smaller one closes by a
    // quarter each step: with a still target, 100 units become 75, then about 56.
    if (d2 > 90000.0f) {
        setPosition(other, target);
        wrf(other + kFacingX, std::sin(partner.facing));
        wrf(other + kFacingZ, std::cos(partner.facing));
        logf("[online] other player snapped %.0f units (guest frame %u)", std::sqrt(d2), frameNo());
    } else {
        setPosition(other, {cur.x + dx * 0.25f, cur.y + dy * 0.25f, cur.z + dz * 0.25f});
    }
}

// ---- diagnostics -----------------------------------------------------------

void dump(State& s, u32 p1, u32 p2) {
    if (s.steps % 300 != 0) return;
    const u32 room1 = p1 ? rd8(p1 + kRoom) : 0, room2 = p2 ? rd8(p2 + kRoom) : 0;
    logf("[coop] guest frame %u, %zu ghosts known, rooms %u/%u, views %u", frameNo(), s.ghosts.size(), room1, room2,
         rd32(at<kViewCount>()));
    for (u32 g : s.ghosts) {
        const Vec3 p = position(g);
        // A ghost without a usable body record is logged with alpha 0 instead of being read
        // through that pointer.
        const u32 b = rd32(g + kBody);
        logf("[coop]   ghost %08X ai %X pos %.0f,%.0f,%.0f hp %d alpha %u room %u", g, rd32(g + kDealing), p.x, p.y,
             p.z, health(g), isMainRam(b) ? rd8(b + body::kActive) : 0u, rd8(g + kRoom));
    }
    const u32 ps[2] = {p1, p2};
    for (int i = 0; i < 2; ++i) {
        const u32 a = ps[i];
        if (!a) continue;
        const Vec3 p = position(a);
        logf(
            "[coop] P%d %08X pos %.0f,%.0f,%.0f hp %d flags %04X mode %u elem %u 40 %08X 7D4 %08X 7D8 %08X 7E0 %08X "
            "7E4 %08X 7A4 %08X 7A8 %08X 7AC %08X",
            i + 1, a, p.x, p.y, p.z, health(a), rd16(a + kPlayerFlags), rd8(a + kDebugByte), rd32(a + kCapturedCount),
            rd32(a + 0x40), rd32(a + 0x7D4), rd32(a + 0x7D8), rd32(a + 0x7E0), rd32(a + 0x7E4), rd32(a + 0x7A4),
            rd32(a + 0x7A8), rd32(a + 0x7AC));
    }
}

void diff(State& s, const Switches& sw) {
    if (s.steps % 300 != 0) return;
    // Rounds up to whole words: a length of 10 compares 3.
    const u32 words = (sw.diffLength + 3) / 4;
    // A copy of another size, as on the first sample, is filled as the baseline and logs nothing;
    // changes show from the next sample, 300 steps on.
    if (s.diffCopy.size() != words) {
        s.diffCopy.assign(words, 0);
        for (u32 i = 0; i < words; ++i) s.diffCopy[i] = rd32(sw.diffAddress + 4 * i);
        return;
    }
    u32 logged = 0;
    for (u32 i = 0; i < words; ++i) {
        const u32 now = rd32(sw.diffAddress + 4 * i);
        if (now == s.diffCopy[i]) continue;
        // Logging stops after 40 lines a sample, but the copy is still updated below, so changes
        // left out do not come up as new next time.
        if (logged++ < 40) logf("[coop] diff %08X: %08X -> %08X", sw.diffAddress + 4 * i, s.diffCopy[i], now);
        s.diffCopy[i] = now;
    }
}

void ghostTest(Ctx& c, State& s, const Switches& sw, u32 p1, u32 p2) {
    const u32 f = frameNo();
    // The window is half open: frame ghostFirst is in, ghostLast is out.
    if (!sw.ghostTest || f < sw.ghostFirst || f >= sw.ghostLast) return;
    const u32 target = sw.ghostTargetP1 ? p1 : p2;
    if (!target) return;
    for (u32 g : s.ghosts) {
        const u32 b = rd32(g + kBody);
        // Takes the first ghost with a counted, active body and stops there. Placing it again on
        // each frame of the window holds it ahead of the target.
        if (!isMainRam(b) || !ghostCounts(b) || rd8(b + body::kActive) == 0) continue;
        const Vec3 p = position(target);
        const float fx = rdf(target + kFacingX), fz = rdf(target + kFacingZ);
        setPosition(g, {p.x + 220.0f * fx, p.y + 100.0f, p.z + 220.0f * fz});
        if (sw.ghostHp0) wr16(g + kHealth, 0);
        static u32 times = 0;
        if (times++ % 60 == 0) logf("[coop] ghost test: ghost %08X in front of P2 (facing %.2f,%.2f)", g, fx, fz);
        break;
    }
    (void)c;
}

}  // namespace

// Stands player 2 two units off at a right angle to player 1's facing, so they do not share one
// point. Facing (0, 1) in x and z gives x - 2 and the same z. Facing is copied as raw words,
// without a float conversion.
void movePlayer2ToPlayer1(u32 p1, u32 p2) {
    const Vec3 a = position(p1);
    setPosition(p2, {a.x - 2.0f * rdf(p1 + kFacingZ), a.y, a.z + 2.0f * rdf(p1 + kFacingX)});
    wr16(p2 + kYaw, rd16(p1 + kYaw));
    wr32(p2 + kFacingX, rd32(p1 + kFacingX));
    wr32(p2 + kFacingY, rd32(p1 + kFacingY));
    wr32(p2 + kFacingZ, rd32(p1 + kFacingZ));
}

// Works on a health change still in the guest registers: r3 is the actor, r4 its new health. When
// a living player would drop to 0 or below and the other has at least 2, half of the other's
// health replaces the value in r4. With 5, the giver keeps 3 and the downed player gets 2.
void reviveDowned(Ctx& c) {
    if (!improvementsOn()) return;
    const u32 actor = c.r[3];
    const s32 newHealth = static_cast<s32>(c.r[4]);
    if (newHealth > 0 || health(actor) <= 0) return;
    const State& s = state();
    const u32 p1 = s.players[0].load(), p2 = s.players[1].load();
    if (!p1 || !p2 || (actor != p1 && actor != p2)) return;
    const u32 other = actor == p1 ? p2 : p1;
    const s32 e = health(other);
    if (e < 2) return;
    const s32 half = e / 2;
    // The giver is left with at least 1, so this call does not itself down a player, and the test
    // on newHealth above would let it pass untouched.
    callGuest(c, at<0x800B9488>(), {other, static_cast<u32>(e - half)});
    c.r[4] = static_cast<u32>(half);
    logf("[coop] player %d was downed: revived with %d health from player %d (%d left)", actor == p1 ? 1 : 2, half,
         other == p1 ? 1 : 2, e - half);
}

void stepBefore(Ctx& c) {
    State& s = state();
    const Switches& sw = switches();
    ++s.steps;
    if (sw.posTrace && s.steps <= 60000 && s.steps % 15 == 0) {
        const u32 p1 = s.players[0].load(), p2 = s.players[1].load();
        const Vec3 a = p1 ? position(p1) : Vec3{}, b = p2 ? position(p2) : Vec3{};
        logf("[pos] f%u map %u room %u p1(%.0f,%.0f,%.0f) p2(%.0f,%.0f,%.0f)", frameNo(), rd32(at<addr::kCurMapNo>()),
             p1 ? rd8(p1 + kRoom) : 0u, a.x, a.y, a.z, b.x, b.y, b.z);
    }
    // Drops the set-aside state without giveBack, so bits saved before the setup are not applied
    // after it. If an event still holds the players, the change test below parks player 2 afresh.
    if (s.freshSetup) {
        s.freshSetup = false;
        s.setAside.store(false);
    }
    // Fetched anew each step ahead of everything that uses them, so later steps and hooks see this
    // frame's actors.
    if (twoPlayerOn()) {
        s.players[0].store(getPlayer(c, 0));
        s.players[1].store(getPlayer(c, 1));
    }
    if (!improvementsOn()) return;
    const u32 p1 = s.players[0].load(), p2 = s.players[1].load();
    const bool aside = setAsideWanted(p1, p2);
    // Acts on the change alone. Parking on every step would save the bits park itself had set, and
    // giveBack would then clear none of them. With bisect bit 0x10 the actors are left alone but
    // the state still flips.
    if (aside != s.setAside.load()) {
        if (p1 && p2 && !bisect(0x10)) {
            if (aside) park(s, p2);
            else giveBack(s, p1, p2);
        }
        s.setAside.store(aside);
        logf("[coop] event %s: player 2 %s (guest frame %u)", aside ? "took control" : "ended",
             aside ? "set aside" : "back with player 1", frameNo());
    }
    if (aside && p1 && p2 && !bisect(0x20)) keepNear(p1, p2);
    if (p1 && p2) {
        if (!bisect(0x40)) mergeProgress(p1, p2);
        if (!bisect(0x80)) dealStep(s, p1, p2);
        if (onlineEnabled()) onlineExchange(s, p1, p2, aside);
        // Skipped while player 2 is set aside; merging and dealing above are not.
        if (!aside) reviveCheck(c, p1, p2);
        const u32 f1 = rd16(p1 + kPlayerFlags), f2 = rd16(p2 + kPlayerFlags);
        // Player 2 takes player 1's flags except bit 0, which stays its own: 0x0006 and 0x0001
        // give 0x0007.
        wr16(p2 + kPlayerFlags, (f1 & ~1u) | (f2 & 1u));
    }
    // Every 15th of the first 60000 steps, so at most 4000 lines.
    if (sw.onlineTrace && onlineEnabled() && s.steps <= 60000 && s.steps % 15 == 0) {
        PlayerState partner;
        const bool have = partnerRecord(partner);
        const Vec3 a = p1 ? position(p1) : Vec3{}, b = p2 ? position(p2) : Vec3{};
        logf("[trace] f%u me=%d p1(%.0f,%.0f,%.0f) p2(%.0f,%.0f,%.0f) remote(%.0f,%.0f,%.0f) hold %d", frameNo(),
             onlineIndex(), a.x, a.y, a.z, b.x, b.y, b.z, have ? partner.pos[0] : 0.0f, have ? partner.pos[1] : 0.0f,
             have ? partner.pos[2] : 0.0f, aside ? 1 : 0);
    }
}

void stepAfter(Ctx& c) {
    State& s = state();
    const Switches& sw = switches();
    const u32 p1 = s.players[0].load(), p2 = s.players[1].load();
    if (twoPlayerOn()) {
        if (sw.diff) diff(s, sw);
        if (sw.dump) dump(s, p1, p2);
    }
    if (improvementsOn()) {
        if (p2 && !bisect(0x4)) {
            const u32 cameras = at<kViewCameras>();
            // With two views player 2 gets the second camera in the table, otherwise it shares the
            // first. The view count is read after the game's update, so it is this frame's.
            wr32(p2 + kCamera, rd32(cameras + (rd32(at<kViewCount>()) >= 2 ? 4 : 0)));
        }
        const s32 room1 = p1 ? static_cast<s32>(rd8(p1 + kRoom)) : -1;
        if (p1 && p2 && !bisect(0x2) && !s.setAside.load()) {
            const s32 room2 = static_cast<s32>(rd8(p2 + kRoom));
            // Follows only when player 1's room has just changed and differs from player 2's.
            // Previous 3, now 5, with player 2 in 3: it moves. If player 2 wandered off alone,
            // room1 equals previousRoom and nobody moves. A previous room of -1 means player 1 was
            // missing, so its arrival is no room change.
            if (room1 != room2 && s.previousRoom >= 0 && room1 != s.previousRoom) {
                movePlayer2ToPlayer1(p1, p2);
                logf("[coop] player 1 entered room %u: player 2 (room %u) follows", room1, room2);
            }
        }
        // Kept up to date while player 2 is set aside too, so a room change during an event is not
        // acted on afterwards; giveBack makes that move.
        s.previousRoom = room1;
    }
    const u32 f = frameNo();
    for (const SetHealth& h : sw.setHealth) {
        // An entry applies on its exact frame, after the game's update.
        if (h.frame != f) continue;
        const u32 actor = h.player == 1 ? p1 : p2;
        if (!actor) continue;
        logf("[coop] QV_COOP_SETHP: player %u health %d -> %u", h.player, health(actor), h.health);
        setHealthInGame(c, actor, static_cast<s32>(h.health));
    }
    ghostTest(c, s, sw, p1, p2);
}

void hle_fn_800112F8(Ctx& c) {
    // State prepared here must be in place before the game's update runs, and stepAfter needs that
    // update's rooms, view count and cameras.
    stepBefore(c);
    callOriginal(c, "fn_800112F8");
    boss::frame(c);
    stepAfter(c);
}

namespace {
// Built during static initialization, which ties the hook to the function name.
const HleRegistrar kStep("fn_800112F8", hle_fn_800112F8);
}

}  // namespace recomp::coop
