/*
 * Makes the game see a lightning strike during chosen room updates. onRoomUpdate counts each
 * update and, when forcedAt picks it, saves the guest threshold word, overwrites it and sets a
 * flag; endRoomUpdate clears the flag and writes the word back. Between the two, the hook on
 * fn_8002D7C8 replaces a zero result. Both sides share one State with a single saved word, so
 * forced updates must not nest.
 */
#include "src/recomp/game/gameplay/lightning.h"

#include <cstdio>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "support/environment.h"

namespace recomp::lightning {
namespace {

constexpr u32 kThreshold = 0x804D9B30;  // high word of the game's threshold double
// As the high word of a double this is about -2^1017: finite, and far below zero whatever the low
// word holds.
constexpr u32 kForcedThreshold = 0xFF800000;

struct State {
    Schedule schedule;
    s64 calls = 0;
    bool forced = false;
    u32 saved = 0;
};
State& state() {
    static State s{parseSchedule(support::envText("QV_LIGHTNING")), 0, false, 0};
    return s;
}

// The room's lightning field: a room without lightning reads the forced
// value while a strike is forced.
void roomLightning(Ctx& c) {
    callOriginal(c, "fn_8002D7C8");
    const State& s = state();
    if (s.forced && c.r[3] == 0 && s.schedule.value > 0) c.r[3] = static_cast<u32>(s.schedule.value);
}
const HleRegistrar s_hook("fn_8002D7C8", roomLightning);

}  // namespace

Schedule parseSchedule(const char* text) {
    Schedule s;
    if (!text) return s;
    long v[3] = {s.first, s.period, s.value};
    std::sscanf(text, "%ld,%ld,%ld", &v[0], &v[1], &v[2]);
    s.first = static_cast<s32>(v[0]), s.period = static_cast<s32>(v[1]), s.value = static_cast<s32>(v[2]);
    return s;
}

bool forcedAt(const Schedule& s, s64 n) {
    if (s.first < 0) return false;
    if (n == s.first) return true;
    // The period test comes first, so a period of 0 never reaches the modulo. With 100,50 the
    // calls 100, 150 and 200 are forced and 120 is not (20 % 50).
    return s.period >= 1 && n > s.first && (n - s.first) % s.period == 0;
}

bool onRoomUpdate() {
    State& s = state();
    const s64 n = s.calls++;
    if (!forcedAt(s.schedule, n)) return false;
    const u32 at = ver::translateUsAddress(kThreshold);
    if (!at) return false;
    s.saved = rd32(at);
    wr32(at, kForcedThreshold);
    s.forced = true;
    logf("[lightning] forcing a strike at room-update call %lld", static_cast<long long>(n));
    return true;
}

void endRoomUpdate(bool forced) {
    if (!forced) return;
    State& s = state();
    s.forced = false;
    if (const u32 at = ver::translateUsAddress(kThreshold)) wr32(at, s.saved);
}

void resetForTest(const Schedule& schedule) {
    State& s = state();
    s = State{schedule, 0, false, 0};
}

}  // namespace recomp::lightning
