// Hooks on the game's movie player: keep the stream-sync check from saying
// "ready" while a movie is starting, and log how often its picture changes.
#include <atomic>

#include "src/recomp/console/audio/dsp/audio_log.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/os/movie_hooks.h"

namespace recomp::os {
namespace {

// Wraps four movie functions so that StreamSyncCheckReady answers 0 from the start of
// Jac_HVQM_Init until a Jac_GetPicture call has returned. With audio logging on, the picture hook
// also counts changes in the returned value, and Jac_HVQM_ForceStop logs the total and clears the
// state for the next movie.
std::atomic<bool> s_starting{false};
u32 s_lastPicture = 0;
u32 s_changes = 0;
s64 s_firstChange = 0;

// The first change only starts the clock, so the rate counts intervals: 300 changes in 10 s give
// 299 / 10 = 29.9/s. Callers make sure s_changes is not 0, which would wrap the subtraction.
void logStats(const char* suffix) {
    const double secs = static_cast<double>(hostNanos() - s_firstChange) / 1e9;
    const double rate = secs > 0 ? static_cast<double>(s_changes - 1) / secs : 0.0;
    logf("[hvqm] %u picture changes in %.2f s (%.3f/s)%s", s_changes, secs, rate, suffix);
}

void hook_Jac_HVQM_Init(Ctx& c) {
    // Set before the original runs, so a check made during it already gets 0.
    s_starting = true;
    callOriginal(c, "Jac_HVQM_Init");
}

void hook_Jac_GetPicture(Ctx& c) {
    callOriginal(c, "Jac_GetPicture");
    // Must stay above the logging test: the ready check depends on it with logging off too.
    s_starting = false;
    if (!audio::logEnabled()) return;
    const u32 pic = c.r[3];
    if (pic == 0 || pic == s_lastPicture) return;
    s_lastPicture = pic;
    if (++s_changes == 1) s_firstChange = hostNanos();
    if (s_changes % 300 == 0) logStats("");
}

void hook_Jac_HVQM_ForceStop(Ctx& c) {
    if (audio::logEnabled() && s_changes != 0) logStats(", stopped");
    s_lastPicture = 0;
    s_changes = 0;
    s_firstChange = 0;
    s_starting = false;
    callOriginal(c, "Jac_HVQM_ForceStop");
}

void hook_StreamSyncCheckReady(Ctx& c) {
    if (s_starting) {
        c.r[3] = 0;
        return;
    }
    callOriginal(c, "StreamSyncCheckReady");
}

}  // namespace

void registerMovieHooks() {
    hleRegister("Jac_HVQM_Init", hook_Jac_HVQM_Init);
    hleRegister("Jac_GetPicture", hook_Jac_GetPicture);
    hleRegister("Jac_HVQM_ForceStop", hook_Jac_HVQM_ForceStop);
    hleRegister("StreamSyncCheckReady", hook_StreamSyncCheckReady);
}

}  // namespace recomp::os
