/*
 * Passes control between the host's main thread and the guest main thread, frame by frame. In
 * lockstep, hostStep sets s_run and waits until endGameFrame clears it. When more than 30 fps are
 * wanted, the guest instead runs on and records each frame as a tape, while hostStep presents
 * tapes until the guest falls back to lockstep. Graphics work between frames is held in
 * gxGateWait. s_mutex guards the handover and s_cv announces each change; the scheduler's turn is
 * never awaited with s_mutex held, as the turn's holder may itself need that mutex.
 */
#include "src/recomp/console/frame/frame.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/sched/sched.h"
#include "support/environment.h"

namespace recomp::frame {

namespace detail {
std::atomic<bool> g_gateBetween{false};
std::atomic<bool> g_gateOutside{false};
}  // namespace detail

namespace {

// The gate is open only while both flags are false: s_between is set from a frame's end until the
// host starts the next, s_outside while runOutsideGuest runs its function.
std::atomic<bool>& s_between = detail::g_gateBetween;
std::atomic<bool>& s_outside = detail::g_gateOutside;

constexpr double kShutdownBudget = 2.0;

std::mutex s_mutex;  // the frame mutex
std::condition_variable s_cv;
// Guarded by s_mutex.
bool s_run = false;
// Also set when the guest thread could not be started or an exit was requested; hostStep then
// returns false.
bool s_finished = false;
bool s_exiting = false;
// A one-time request from hostStep: endGameFrame clears it and sets s_taping, which lasts until
// interpolation is no longer wanted.
bool s_startTapes = false;
bool s_taping = false;
bool s_exitRequested = false;
// Counts the frames the host has let start. A gate that wakes after its frame
// already ended again still sees that the frame came and does not wait on.
u64 s_frameStarts = 0;
// Main-thread only.
bool s_interpolating = false;
// Also read without the mutex.
std::atomic<bool> s_interpWanted{false};
std::atomic<bool> s_paused{false};
std::atomic<bool> s_interpolatingFlag{false};

std::atomic<u32> s_gameFrames{0};
std::atomic<u32> s_presents{0};
std::atomic<double> s_speed{1.0};

// The features' hooks, set at start-up.
void (*s_graphicsFrameEnd)() = nullptr;
Tapes s_tapes;
bool (*s_frameSkip)() = nullptr;
bool (*s_lockstepHold)() = nullptr;

void beginTape() {
    if (s_tapes.begin) s_tapes.begin();
}
void endTape(u32 retraces) {
    if (s_tapes.end) s_tapes.end(retraces);
}
void presentTape(bool alone) {
    if (s_tapes.present) s_tapes.present(alone);
}
void resetTapes() {
    if (s_tapes.reset) s_tapes.reset();
}

std::mutex s_rateMutex;
s64 s_rateQueried = 0;
bool s_rateEverQueried = false;
float s_rate = 0.0f;
float s_loggedRate = -1.0f;
// Stands in when no query is set: it reports failure, so displayRefreshRate keeps its last rate.
bool noRefresh(float&) { return false; }
std::atomic<RefreshQuery> s_refreshQuery{noRefresh};
std::atomic<void (*)()> s_gateWaitHook{nullptr};

u32 noCount() { return 0; }
void noCheck() {}
std::atomic<u32 (*)()> s_retraceCount{noCount};
std::atomic<u32 (*)()> s_frameRetraceCount{noCount};
std::atomic<void (*)()> s_checkLowMemory{noCheck};

struct StallSetting {
    u32 frame = 0;
    int seconds = 40;
};

// Parsed once from "frame,seconds": "600,5" stalls for 5 s at frame 600, "600" for the default 40
// s. Frame 0 or an unset variable means no stall.
const StallSetting& stallSetting() {
    static const StallSetting s = [] {
        StallSetting r;
        if (const char* v = support::envText("QV_TEST_GUEST_STALL")) {
            r.frame = static_cast<u32>(std::strtoul(v, nullptr, 10));
            if (const char* comma = std::strchr(v, ',')) r.seconds = std::atoi(comma + 1);
        }
        return r;
    }();
    return s;
}

// The first 60 presents stay in lockstep whatever the target rate, and a feature's hold can keep
// it there longer.
bool interpolationWanted() {
    if (targetFps() <= 30 || s_presents.load() < 60) return false;
    return !(s_lockstepHold && s_lockstepHold());
}

// Runs one guest frame while the host waits. The wait ends when the guest clears s_run, either at
// its frame's end or because it is over; the latter gives false.
bool runLockstepFrame() {
    std::unique_lock<std::mutex> lock(s_mutex);
    if (s_finished) return false;
    s_run = true;
    ++s_frameStarts;
    s_between.store(false);
    s_cv.notify_all();
    s_cv.wait(lock, [] { return !s_run; });
    return !s_finished;
}

[[noreturn]] void exitGuest(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    throw sched::ThreadExit{};
}

}  // namespace

void start(void (*boot)()) {
    const bool started = sched::startHostThread(
        [boot] {
            host::applyThreadPolicy(HostThreadKind::Guest);
            bool go;
            {
                std::unique_lock<std::mutex> lock(s_mutex);
                s_cv.wait(lock, [] { return s_run || s_exiting; });
                // The thread sleeps until the first hostStep, so boot runs as part of the first
                // frame. If shutdown comes sooner, boot is never called.
                go = !s_exiting;
            }
            if (go) {
                try {
                    boot();
                } catch (const sched::ThreadExit&) {}
            }
            std::lock_guard<std::mutex> lock(s_mutex);
            s_finished = true;
            // Releases a host that waits in runLockstepFrame for a frame this thread will no
            // longer end.
            s_run = false;
            s_cv.notify_all();
        },
        "guest main");
    if (started) return;
    // Without its thread the game can never run: the host steps see it over
    // instead of waiting for a frame that never ends.
    logf("[frame] could not start the guest main thread");
    std::lock_guard<std::mutex> lock(s_mutex);
    s_finished = true;
    s_cv.notify_all();
}

bool hostStep() {
    const bool w = interpolationWanted();
    if (s_interpolating) {
        // The guest reads this at its next frame end to choose between another tape and lockstep.
        s_interpWanted.store(w);
        bool run;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            if (s_finished) return false;
            run = s_run;
        }
        if (run) {
            presentTape(false);
        } else {
            // A cleared s_run means the guest has stopped taping and waits in endGameFrame. The
            // last tape is presented alone, and the next step is a lockstep frame again.
            presentTape(true);
            resetTapes();
            s_interpolating = false;
            s_interpolatingFlag.store(false);
        }
        return true;
    }
    const bool r = runLockstepFrame();
    if (!(w && r)) return r;
    // The guest is parked in endGameFrame here. It is released into its next frame with the
    // request to tape, and this time the host does not wait for it.
    std::lock_guard<std::mutex> lock(s_mutex);
    s_interpWanted.store(true);
    s_startTapes = true;
    s_run = true;
    ++s_frameStarts;
    s_between.store(false);
    s_cv.notify_all();
    s_interpolating = true;
    s_interpolatingFlag.store(true);
    return true;
}

void endGameFrame(Ctx& c, u32 frameBuffer, bool black) {
    closeDirectPipe();  // past the frame's end the pipe's stores wait at the gate
    (void)c;
    (void)frameBuffer;
    (void)black;
    host::sampleCore();
    const StallSetting& stall = stallSetting();
    const u32 f = s_gameFrames.fetch_add(1) + 1;
    if (stall.frame && f == stall.frame) {
        logf("[test] game thread stalls for %d s at frame %u (QV_TEST_GUEST_STALL)", stall.seconds, f);
        std::this_thread::sleep_for(std::chrono::seconds(stall.seconds));
    }
    s_checkLowMemory.load()();
    if (s_graphicsFrameEnd) s_graphicsFrameEnd();
    host::guestFrameEnded();
    // A skipped frame is not counted as a present and does not hand control to the host; the guest
    // runs straight on.
    if (s_frameSkip && s_frameSkip()) return;

    const u32 p = s_presents.fetch_add(1) + 1;
    if (p == 600) host::markPlaying();
    if (p < 60 || p % 30 == 0 || p == 600) logf("[frame] %u presents, %u retraces", p, s_retraceCount.load()());

    bool taping;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        taping = s_taping;
    }
    if (taping) {
        endTape(s_frameRetraceCount.load()());
        bool exiting;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            exiting = s_exiting;
        }
        if (exiting) throw sched::ThreadExit{};
        // While interpolation is wanted the guest goes on to its next tape without waiting for the
        // host. Otherwise the handover below clears s_run, which hostStep takes as the end of
        // taping.
        if (s_interpWanted.load()) {
            beginTape();
            return;
        }
        std::lock_guard<std::mutex> lock(s_mutex);
        s_taping = false;
    }

    bool gaveTurn = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // s_run and the gate change under one lock, so gxGateWait cannot see the frame over with
        // the gate still open and then miss the wake-up.
        s_run = false;
        s_between.store(true);
        s_cv.notify_all();
        gaveTurn = sched::interruptsEnabled();
    }
    if (gaveTurn) sched::releaseTurn();
    bool startTapes;
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        s_cv.wait(lock, [] { return s_exiting || s_run; });
        if (s_exiting) {
            lock.unlock();
            // The turn stays given up: the thread ends here.
            throw sched::ThreadExit{};
        }
        startTapes = s_startTapes;
        if (startTapes) {
            s_startTapes = false;
            s_taping = true;
        }
    }
    if (gaveTurn) sched::reacquireTurn();
    if (startTapes) beginTape();
}

// Holds a caller until a frame runs and no outside work is going on. The first test takes no lock,
// which keeps the open gate cheap; a closed gate is checked again under s_mutex.
void gxGateWait() {
    for (;;) {
        if (!s_between.load() && !s_outside.load()) return;
        u64 seen;
        {
            std::unique_lock<std::mutex> lock(s_mutex);
            if (s_run && !s_outside.load()) return;
            if (s_exiting) return;
            seen = s_frameStarts;
        }
        const bool gaveTurn = sched::interruptsEnabled();
        if (gaveTurn) sched::releaseTurn();
        if (void (*hook)() = s_gateWaitHook.load()) hook();
        {
            std::unique_lock<std::mutex> lock(s_mutex);
            // If the count was 41 and frame 42 has come and gone before this thread wakes, s_run
            // is false but the changed count still ends the wait.
            while (s_outside.load() || !(s_run || s_frameStarts != seen)) {
                if (s_exiting) exitGuest(lock);
                s_cv.wait(lock);
            }
            if (s_exiting) exitGuest(lock);
        }
        // A caller that kept the turn passes now. One that gave it up goes round again, since the
        // gate may have closed while it waited to get the turn back.
        if (!gaveTurn) return;
        sched::reacquireTurn();
    }
}

// A missing service becomes a function that does nothing, so endGameFrame can call all three
// without a test.
void setFrameServices(const FrameServices& services) {
    s_retraceCount.store(services.retraceCount ? services.retraceCount : noCount);
    s_frameRetraceCount.store(services.frameRetraceCount ? services.frameRetraceCount : noCount);
    s_checkLowMemory.store(services.checkLowMemory ? services.checkLowMemory : noCheck);
}

void setGraphicsFrameEnd(void (*end)()) { s_graphicsFrameEnd = end; }
void setTapes(const Tapes& tapes) { s_tapes = tapes; }
void setFrameSkip(bool (*skip)()) { s_frameSkip = skip; }
void setLockstepHold(bool (*hold)()) { s_lockstepHold = hold; }

void setGateWaitHookForTest(void (*hook)()) { s_gateWaitHook.store(hook); }

// Runs fn on the calling thread with the gate closed. s_outside changes under s_mutex so that a
// waiting gate cannot miss the notification. The turn is given up meanwhile only if interrupts
// were enabled.
void runOutsideGuest(void (*fn)()) {
    closeDirectPipe();  // the pipe's stores wait at the gate meanwhile
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_outside.store(true);
    }
    const bool gaveTurn = sched::interruptsEnabled();
    if (gaveTurn) sched::releaseTurn();
    fn();
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_outside.store(false);
        s_cv.notify_all();
    }
    if (gaveTurn) sched::reacquireTurn();
}

void shutdown() {
    // One deadline covers both waits: if the main thread takes 0.5 s to end, the scheduler's
    // threads have 1.5 s left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kShutdownBudget);
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_exiting = true;
        s_cv.notify_all();
    }
    sched::requestShutdown();
    bool finished;
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        finished = s_cv.wait_until(lock, deadline, [] { return s_finished; });
    }
    const double left =
        std::max(0.0, std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count());
    // The game's main thread counts too: it is not one of the scheduler's.
    const bool ended = sched::waitForThreads(left);
    if (!ended || !finished) logf("[frame] guest threads still running at exit");
}

void requestExit() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_exitRequested = true;
    s_finished = true;
    // Lets a host blocked in runLockstepFrame return false at once.
    s_run = false;
    s_cv.notify_all();
}

bool exitRequested() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_exitRequested;
}

// A pause asked for in lockstep is dropped, not remembered for later.
void setPaused(bool p) { s_paused.store(p && s_interpolatingFlag.load()); }
bool paused() { return s_paused.load(); }
bool interpolating() { return s_interpolatingFlag.load(); }
u32 gameFrames() { return s_gameFrames.load(); }
u32 presents() { return s_presents.load(); }
void setGameFramesForTest(u32 frames) { s_gameFrames.store(frames); }

void setSpeedFactor(double factor) { s_speed.store(factor); }
double speedFactor() { return s_speed.load(std::memory_order_relaxed); }

void setRefreshQuery(RefreshQuery query) { s_refreshQuery.store(query ? query : noRefresh); }

float displayRefreshRate() {
    std::lock_guard<std::mutex> lock(s_rateMutex);
    const s64 now = hostNanos();
    // Asks the display at most every 0.5 s (in nanoseconds). A failed query or a rate of 0 keeps
    // the last good rate, and 0 is returned until there is one.
    if (!s_rateEverQueried || now - s_rateQueried >= 500000000) {
        s_rateEverQueried = true;
        s_rateQueried = now;
        float hz = 0.0f;
        if (s_refreshQuery.load()(hz) && hz > 0.0f) s_rate = hz;
        if (s_rate != s_loggedRate && s_rate > 0.0f) {
            s_loggedRate = s_rate;
            logf("[frame] display refresh rate %.2f Hz", s_rate);
        }
    }
    return s_rate;
}

int targetFps() {
    const VideoPace v = host::videoPace();
    int fps;
    if (v.unlimitedFps) fps = 320;
    else if (v.matchDisplayRefresh) {
        const float r = displayRefreshRate();
        fps = r > 0.0f ? static_cast<int>(std::lround(r)) : 60;
    } else fps = v.targetFps;
    // A 59.94 Hz display gives 60 and a 24 Hz one is raised to 30, which interpolationWanted
    // treats as lockstep. An unknown rate counts as 60.
    return std::clamp(fps, 30, 320);
}

// Clears the handover state and the counters, so interpolation again needs 60 presents. Installed
// hooks, services and tapes stay, as does the last known refresh rate.
void resetForTest() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_run = s_finished = s_exiting = s_startTapes = s_taping = s_exitRequested = false;
    s_frameStarts = 0;
    s_interpolating = false;
    s_between.store(false);
    s_interpWanted.store(false);
    s_outside.store(false);
    s_paused.store(false);
    s_interpolatingFlag.store(false);
    s_gameFrames.store(0);
    s_presents.store(0);
    // The next rate query goes to the display at once.
    std::lock_guard<std::mutex> rateLock(s_rateMutex);
    s_rateEverQueried = false;
}

}  // namespace recomp::frame
