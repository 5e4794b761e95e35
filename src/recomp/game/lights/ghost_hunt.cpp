/*
 * Plays the ghost hunt by itself by overwriting parts of the host pad's state. ghostHuntDrive
 * picks the nearest usable ghost from the shared ghost records and moves through three states:
 * wait for the wanted AI state, aim, and pull once the vacuum has hold. It learns of hits only
 * from the frame stamps that the ghost events leave in those records, so event tracing must be
 * running. A second route, sendHuntBeamMessage, skips the pad and calls a guest function with a
 * beam message. Both share one Hunt object and the switches read at first use.
 */
#include "src/recomp/game/lights/ghost_hunt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/ghost_lights.h"
#include "support/environment.h"

namespace recomp::lights {

namespace {

using prism::pad::HostPadStatus;

constexpr u32 kActorTable = 0x803D48A0;  // slot 0: player 1 (unverified against a disc)
constexpr u32 kVacuumMode = 0x1180;      // the player's vacuum mode word
constexpr u16 kRButton = 0x0020;
// The message type for which traceGhostAi stamps beamFrame.
constexpr u32 kInBeamMessage = 2;

// A decimal switch: its default while unset, 0 for text that is no number.
s64 integerSwitch(const char* name, s64 fallback) {
    const char* v = support::envText(name);
    if (!v || !*v) return fallback;
    return support::envInteger(name).value_or(0);
}

struct Env {
    bool on = false;
    u32 aiTarget = 10;
    int player = 0;
    s64 delay = integerSwitch("QV_GHOST_HUNT_DELAY", 0);
    s64 turn = integerSwitch("QV_GHOST_HUNT_TURN", 6);
    s64 rAfter = integerSwitch("QV_GHOST_HUNT_R", 15);
    s64 flip = integerSwitch("QV_GHOST_HUNT_FLIP", 0);
    int cy = int(std::clamp<s64>(integerSwitch("QV_GHOST_HUNT_CY", 100), -128, 127));
    // 0 or a negative divisor would divide by zero or push the wrong way:
    // both count as 1.
    int div = int(std::clamp<s64>(integerSwitch("QV_GHOST_HUNT_DIV", 1), 1, 127));
    std::string beam;
    bool beamOn = false;
    float dmax = float(support::envNumber("QV_GHOST_HUNT_DMAX").value_or(400.0));
    Env() {
        const char* hunt = support::envText("QV_GHOST_HUNT");
        on = hunt && *hunt && hunt[0] != '0';
        // The text is hexadecimal: "A" and "1B" ask for AI states 10 and 27. Values below 2, such
        // as a plain "1", only switch the hunt on and keep the default of 10.
        const u32 t = u32(std::strtoul(hunt && *hunt ? hunt : "1", nullptr, 16));
        aiTarget = t < 2 ? 10 : t;
        player = integerSwitch("QV_GHOST_HUNT_PLAYER", 1) == 2 ? 1 : 0;
        if (const char* b = support::envText("QV_GHOST_HUNT_BEAM")) {
            beam = b;
            beamOn = true;
        }
    }
};
Env& env() {
    static Env e;
    return e;
}

struct Hunt {
    int state = 0;  // 0 wait, 1 aim, 2 pull
    // Frame numbers and counters are compared by unsigned subtraction from the current ghost
    // frame. A stunFrame of 0 means no stun has been seen.
    u32 stateFrame = 0, streak = 0, streakFrame = 0, aimLogFrame = 0, beamHitCount = 0, stunFrame = 0;
    u32 beamTarget = 0, beamTargetFrame = 0;
    u32 buffer = 0, messageFn = 0;
};
Hunt& hunt() {
    static Hunt h;
    return h;
}

u32 (*g_player2)(int) = nullptr;

// Tests the address of the word's last byte, so that the whole word lies in main memory. An
// unreadable mode counts as 0, which keeps the hunt from starting to aim.
u32 vacuumMode(u32 me) { return isGuestPtr(me + kVacuumMode + 3) ? rd32(me + kVacuumMode) : 0; }

// Uses x and z only; a difference in height does not count.
float groundDistance(u32 me, const GhostRecord& r) {
    const float dx = r.worldPos[0] - rdf32(me + 68), dz = r.worldPos[2] - rdf32(me + 76);
    return std::sqrt(dx * dx + dz * dz);
}

// The ghost's bound sub-state object (0 when missing).
u32 subState(u32 thought) {
    if (!isGuestPtr(thought)) return 0;
    const u32 strategy = rd32(thought + 0x800);
    if (!isGuestPtr(strategy)) return 0;
    const u32 sub = rd32(strategy + 0x590);
    return isGuestPtr(sub) ? sub : 0;
}

// Scales one component of the direction to full deflection: 30 of a distance of 50 gives 76.
int stickToward(float v, float e) { return int(std::clamp(127.0f * v / e, -127.0f, 127.0f)); }

s8 stick(int v) { return s8(std::clamp(v, -127, 127)); }

void holdR(HostPadStatus& pad) {
    pad.buttons |= kRButton;
    pad.trigger_r = 255;
}

}  // namespace

int huntPlayer() { return env().player; }
u32 huntAiTarget() { return env().aiTarget; }
void setPlayer2ActorSource(u32 (*source)(int)) { g_player2 = source; }

// Player 2 comes from the installed callback; without one the result is 0, and the hunt does
// nothing.
u32 huntingActor() {
    if (huntPlayer() == 1) return g_player2 ? g_player2(1) : 0;
    return rd32(ver::mapped<kActorTable>());
}

void ghostHuntPadStep(HostPadStatus* status, int count) {
    const int p = huntPlayer();
    if (env().on && p < count) ghostHuntDrive(status[p]);
}

void ghostHuntDrive(HostPadStatus& pad) {
    const Env& e = env();
    if (!e.on || !ghostLightsActive()) return;
    const u32 me = huntingActor();
    const u32 f = ghostFrame();
    if (!isGuestPtr(me) || f < 150) return;
    Hunt& h = hunt();
    const float px = rdf32(me + 68), pz = rdf32(me + 76);

    u32 actor = 0;
    const GhostRecord* rec = nullptr;
    float d = 0;
    for (const auto& [a, r] : ghostRecords()) {
        // A ghost must have been seen within the last two frames and be visible, or be held by the
        // vacuum; the second case keeps a ghost that fades during the pull. The negated comparison
        // also rejects an alpha that is not a number.
        if (r.seenFrame + 2 < f || !(r.alpha >= 0.05f || recentFrame(r.vacuumFrame, 3))) continue;
        const float dd = groundDistance(me, r);
        if (!rec || dd < d) rec = &r, actor = a, d = dd;
    }
    if (!rec) {
        if (h.state != 0) logf("[ghosthunt] f%u no target", f);
        h.state = 0;
        return;
    }
    const u32 ai = ghostAiState(rec->thought) & 0xFFFF;
    // The length is at least 1, so standing right on the ghost does not divide by zero.
    const float dx = rec->worldPos[0] - px, dz = rec->worldPos[2] - pz, len = std::max(d, 1.0f);
    int sx = stickToward(dx, len), sy = -stickToward(dz, len);
    // Bit 1 turns the sideways axis round and bit 2 the other; 3 turns both.
    if (e.flip & 1) sx = -sx;
    if (e.flip & 2) sy = -sy;
    const bool hooked = recentFrame(rec->vacuumFrame, 3) || recentFrame(rec->latchFrame, 3);
    const u32 mode = vacuumMode(me);

    // Pulling holds R and steers straight away from the ghost. Loss of the hook is ignored for the
    // first 31 frames, so that a short gap after the catch does not end the pull.
    if (h.state == 2) {
        holdR(pad);
        pad.substick_y = 100;
        pad.stick_x = stick(-sx);
        pad.stick_y = stick(-sy);
        if (!hooked && f - h.stateFrame >= 31) {
            h.state = 0;
            h.stateFrame = f;
            logf("[ghosthunt] f%u released (hp %d)", f, int(rec->hp));
        }
        return;
    }
    if (h.state == 0) {
        if (f % 60 == 0)
            logf("[ghosthunt] f%u wait: nearest %08X ai %X d %.0f hoovrix mode %u", f, actor, ai, double(d), mode);
        // In two of each ten frames the stick moves away from the ghost at about a third of full
        // deflection, since the divisor is negative.
        if (f % 10 < 2 && d < 700) {
            pad.stick_x = stick(sx / -3);
            pad.stick_y = stick(sy / -3);
        }
        if (ai != e.aiTarget) {
            h.streak = 0;
            h.streakFrame = f;
            return;
        }
        // Counts a game frame once, even when the pad is read several times in it.
        if (f != h.streakFrame) h.streak += 1;
        h.streakFrame = f;
        // Aiming starts only after the wanted AI state has lasted the set delay, with the ghost
        // nearer than 600, at least 21 frames since the last state change, and a vacuum mode other
        // than 0.
        if (s64(h.streak) < e.delay || !(d < 600) || f - h.stateFrame < 21 || mode == 0) return;
        h.state = 1;
        h.stateFrame = f;
        logf("[ghosthunt] f%u target %08X a %.2f d %.0f ai %X: aim", f, actor, double(rec->alpha), double(d), ai);
        return;
    }
    const u32 el = f - h.stateFrame;
    // Turns toward the ghost at half deflection for the first frames of the aim only; after that
    // the stick is left alone unless the ghost is bound.
    if (s64(el) < e.turn) {
        pad.stick_x = stick(sx / 2);
        pad.stick_y = stick(sy / 2);
    }
    if (el > 4 && recentFrame(rec->beamFrame, 2) && f - rec->beamFrame < 2) {
        h.beamHitCount += 1;
        if (h.beamHitCount % 10 == 0) logf("[ghosthunt] f%u beam on target, ai %X", f, ai);
    }
    if (f % 5 == 0 && f != h.aimLogFrame) {
        h.aimLogFrame = f;
        logf("[ghosthunt] f%u aim: ai %X a %.2f d %.0f beam %d", f, ghostAiState(rec->thought), double(rec->alpha),
             double(d), recentFrame(rec->beamFrame, 2) ? 1 : 0);
    }
    const u32 sub = subState(rec->thought);
    bool press, cstick, closing = false;
    // A value of 3 here is what the log line calls bound. Then R and the second stick are held and
    // the player also closes in. For 60 frames after the last such reading both stay held without
    // walking, which bridges short interruptions.
    if (sub && rd16(sub + 14) == 3) {
        h.stunFrame = f;
        press = cstick = closing = true;
    } else if (h.stunFrame != 0 && f - h.stunFrame < 60) {
        press = cstick = true;
    } else {
        // Without a stun, R is pressed only when the beam has hit lately and more than rAfter
        // frames of aiming have passed.
        press = recentFrame(rec->beamFrame, 3) && s64(el) > e.rAfter;
        cstick = false;
    }
    if (press) holdR(pad);
    if (cstick) pad.substick_y = s8(e.cy);
    // Walking stops at a distance of 120. A larger divisor makes the approach slower.
    if (closing && d > 120) {
        pad.stick_x = stick(sx / e.div);
        pad.stick_y = stick(sy / e.div);
    }
    if (closing && f % 5 == 1) logf("[ghosthunt] f%u bound (stunned), closing in d %.0f", f, double(d));
    if (hooked) {
        h.state = 2;
        h.stateFrame = f;
        logf("[ghosthunt] f%u hooked %08X hp %d ai %X: pulling", f, actor, int(rec->hp), ai);
        return;
    }
    // Gives up after 181 frames without a hook. The new stateFrame makes the wait state hold for
    // at least 21 frames before the next try.
    if (el >= 181) {
        h.state = 0;
        h.stateFrame = f;
        logf("[ghosthunt] f%u not hooked (ai %X): wait", f, ai);
    }
}

// Allocated in guest memory and cleared once, then reused for each message, because the guest
// function needs an address it can read.
u32 beamMessageBuffer() {
    Hunt& h = hunt();
    if (h.buffer == 0) {
        h.buffer = hleAlloc(64, 8);
        for (u32 k = 0; k < 64; k += 4) wr32(h.buffer + k, 0);
    }
    return h.buffer;
}

void sendHuntBeamMessage(Ctx& c) {
    const Env& e = env();
    if (!e.beamOn || !ghostLightsActive()) return;
    const u32 me = huntingActor();
    if (!isGuestPtr(me)) return;
    Hunt& h = hunt();
    if (h.messageFn == 0) {
        beamMessageBuffer();
        h.messageFn = guestSymbol("fn_800C0F08");
    }
    const u32 f = ghostFrame();
    for (const auto& [actor, r] : ghostRecords()) {
        if (r.seenFrame != f || !isGuestPtr(r.thought) || !(r.alpha >= 0.05f)) continue;
        const u32 ai = ghostAiState(r.thought) & 0xFFFF;
        bool listed = false;
        // Each character is one hexadecimal digit of its own: "9A" lists states 9 and 10, not 154.
        // A character that is no such digit counts as 0.
        for (const char ch : e.beam) {
            const char one[2] = {ch, 0};
            listed = listed || u32(std::strtoul(one, nullptr, 16)) == ai;
        }
        const float d = groundDistance(me, r);
        if (!listed || !(d >= 100 && d <= e.dmax) || vacuumMode(me) == 0) continue;
        // Noted before the call, so recentBeamTarget already answers true for this ghost while the
        // guest function runs.
        h.beamTarget = actor;
        h.beamTargetFrame = f;
        wr32(h.buffer, kInBeamMessage);
        // The guest call works in the caller's context, so its registers are saved and put back;
        // the interrupted guest code would otherwise go on with changed values.
        const Ctx saved = c;
        const u32 result = callGuest(c, h.messageFn, r.thought, h.buffer, 0, 0);
        c = saved;
        const u32 sub = subState(r.thought);
        logf("[ghosthunt] f%u beam message -> %08X ai %X d %.0f result %u lit %d sub %08X st %X t %u n %u", f, actor,
             ai, double(d), result, int(rd32(r.thought + 0x908)), sub, sub ? u32(rd16(sub + 14)) : 0xFFFFu,
             sub ? rd32(sub + 16) : 0u, sub ? rd32(sub + 20) : 0u);
        // At most one ghost gets a message per call: the first in record order that passes, not
        // the nearest.
        return;
    }
}

bool recentBeamTarget(u32 actor) {
    const Hunt& h = hunt();
    // True in the frame of the message and the two after it: sent in frame 100, it holds for 100
    // to 102.
    return h.beamTarget != 0 && actor == h.beamTarget && ghostFrame() - h.beamTargetFrame < 3;
}

namespace detail {
// Reads the switches again as well, but keeps the callback for player 2.
void resetGhostHuntForTest() {
    hunt() = Hunt{};
    env() = Env{};
}
int huntStateForTest() { return hunt().state; }
}  // namespace detail

}  // namespace recomp::lights
