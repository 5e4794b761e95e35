// The run's pacer over the program's services: the steady clock and the
// precise sleep, the frame hand-off's state, the settings, the renderer's
// frame counts, completions and present timings, and the window's monitor.
#include "port/pacing/pacing.h"

#include <atomic>
#include <cstdio>

#include "port/base/settings.h"
#include "port/cpu/cpu.h"
#include "port/diagnostics/memory_report.h"
#include "port/pacing/pacer.h"
#include "port/pacing/precise_sleep.h"
#include "prism/prism.h"
#include "prism/sdl/sdl3.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/present.h"
#include "src/recomp/game/interp/replay_hooks.h"
#include "support/clock.h"
#include "support/thread_services.h"

namespace port::pacing {

namespace {

::SDL_Window* window() { return static_cast<::SDL_Window*>(prism_get_sdl_window()); }

// The pacer's contract wants every member set, and calling an empty std::function throws
// std::bad_function_call, so a member added to PacingServices needs its entry here too.
PacingServices programServices() {
    PacingServices s;
    s.now = support::steadyNanos;
    s.sleepUntil = preciseSleepUntil;
    // Raising needs a right the user may lack; pacing works without it.
    s.raisePriority = [] { support::setThreadPriority(2); };
    s.timerThreadPolicy = [] { cpu::applyThreadPolicy(cpu::ThreadKind::Timer); };
    s.upkeep = [] {
        ::SDL_Window* w = window();
        // The comparison yields 1 or 0, so -1 keeps "no window" apart from "window without the
        // input focus".
        cpu::reportFocus(w ? ((prism::sdl::SDL_GetWindowFlags(w) & prism::sdl::SDL_WINDOW_INPUT_FOCUS) != 0) : -1);
    };
    s.memoryReport = mem::report;
    s.interpolating = recomp::frame::interpolating;
    s.targetFps = recomp::frame::targetFps;
    s.displayRate = recomp::frame::displayRefreshRate;
    s.settings = [] {
        const Settings& all = settings();
        // Filled by position: the order must follow PacingSettings. Two of its bools exchanged
        // would still compile and silently swap their settings.
        return PacingSettings{all.video.unlimited_fps, all.video.vsync, all.video.vrr, all.rendering.gpu_keep_warm};
    };
    s.gameFrames = recomp::frame::gameFrames;
    s.frameCount = prism_frame_count;
    s.waitFrameCompleted = prism_wait_frame_completed;
    s.framesUnreported = prism_frames_unreported;
    // The array is passed on unconverted, so PresentTimingRecord must keep the layout the renderer
    // writes, in field order as well as in its 32 bytes.
    s.popPresentTimings = [](PresentTimingRecord* out, size_t n) { return prism_pop_present_timings(out, n); };
    s.setPresentTiming = prism_set_present_timing;
    s.setGpuKeepWarm = prism_set_gpu_keep_warm;
    s.lastPresent = [] {
        const recomp::interp::PresentInfo info = recomp::interp::lastPresentInfo();
        // Also by position: the shown sequence becomes tape, and late becomes stalled.
        return PresentSnapshot{info.shownSequence, info.newestSequence, info.alpha, info.newestCaptureSeconds,
                               info.late};
    };
    s.logPresent = [](u64 frame, s64 submit, s64 present, s64 done) {
        recomp::interp::logFrameTimes(frame, submit, present, done);
    };
    s.monitorName = [] { return monitorDeviceName(window()); };
    s.vblankSource = systemVblankSource;
    s.log = [](const char* line) { recomp::logf("%s", line); };
    s.waitUntil = [](std::condition_variable& cv, std::unique_lock<std::mutex>& lock, s64 until) {
        // The raw count becomes a steady_clock time, which holds only while support::steadyNanos
        // counts from that clock's epoch. There is no predicate, so a notification or a spurious
        // wake can return before `until`, and the caller must check its condition again. The lock
        // is released during the wait and held again on return.
        cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
    };
    return s;
}

// Made on first use and kept to the end of the process: the menu may still
// ask at exit. shutdown ends its thread.
std::atomic<Pacer*> g_pacer{nullptr};

// The local static runs the initialiser once. g_pacer is stored before the present-time source is
// registered, so the callback finds a pacer from its first call. The callback reads g_pacer and
// does not call pacer(), which would enter the static's initialiser again if it ran during
// registration.
Pacer& pacer() {
    static Pacer* const p = [] {
        auto* made = new Pacer(programServices(), PacingSwitches::fromEnvironment());
        g_pacer.store(made);
        recomp::interp::setPresentTimeSource([] { return g_pacer.load()->presentTime(); });
        return made;
    }();
    return *p;
}

}  // namespace

void waitBeforeFrame() { pacer().waitBeforeFrame(); }
void markGuestStart() { pacer().markGuestStart(); }
void markGuestEnd() { pacer().markGuestEnd(); }
void presentHold() { pacer().presentHold(); }
void endFrame() { pacer().endFrame(); }
void shutdown() {
    // Reads g_pacer and not pacer(), so shutting down a run that never paced does not build a
    // pacer just to stop it. The object itself stays, and later queries still have something to
    // ask.
    if (Pacer* p = g_pacer.load()) p->stopVblankThread();
}

float pacedRate(int targetFps) { return pacer().pacedRate(targetFps); }
bool underGamescope() { return pacer().underGamescope(); }
// Returns a copy, where Pacer::statusText gives a reference to its own member.
std::string statusText() { return pacer().statusText(); }
float measuredFps() { return pacer().measuredFps(); }
bool vrrActive() { return pacer().vrrActive(); }
bool vsyncEffective() { return pacer().vsyncEffective(); }
long long presentTime() { return pacer().presentTime(); }
bool presentTimingEnabled() { return pacer().presentTimingEnabled(); }
bool keepWarmWanted() { return pacer().keepWarmWanted(); }
int pacingDivisor(double targetPeriod, double refreshPeriod) {
    return pacer().pacingDivisor(targetPeriod, refreshPeriod);
}

}  // namespace port::pacing
