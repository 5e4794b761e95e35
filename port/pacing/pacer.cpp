// The wait before each frame: the mode, the period and the schedule, the
// status text, and the vertical-blank thread with variable-refresh detection.
#include "port/pacing/pacer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

namespace port::pacing {

namespace {

// Decides when each frame may start. waitBeforeFrame takes in finished timings, picks a mode and a
// period from the settings, the display rate and the floor, waits, and then updates the floor and
// the status text from the actual start. A second thread waits for vertical blanks and publishes
// their count, time and intervals under mutex_, signalling cv_. The vblank wait and the
// variable-refresh detection read those values, and without recent blanks the timer grid takes
// over.
constexpr s64 kSecond = 1000000000;
constexpr s64 kVblankStale = 200000000;
constexpr s64 kVblankGiveUp = 2000000;
constexpr size_t kIntervalRing = 360;

s64 toNanos(double seconds) { return static_cast<s64>(seconds * 1e9); }

}  // namespace

// lastState_ holds these numbers, and the waits compare it with the literals 2 and 3, so they must
// change together. Unlimited and lockstep share 0, which makes the next grid or vblank frame start
// a new schedule.
int modeState(Mode m) {
    switch (m) {
        case Mode::Fifo:
            return 1;
        case Mode::Vblank:
            return 2;
        case Mode::Grid:
            return 3;
        default:
            return 0;
    }
}

Pacer::Pacer(PacingServices services, PacingSwitches switches) : svc_(std::move(services)), sw_(std::move(switches)) {
    programStart_ = svc_.now();
    // If the file can't be opened, log_ is null and frame logging stays off.
    if (!sw_.logPath.empty()) log_ = std::fopen(sw_.logPath.c_str(), "w");
    if (log_) {
        std::fputs(
            "# F frame mode target_ms need_ms period_ms | enter sched woke started opened ended submit present done "
            "(ms since start) | cost_ms cpu_ms gpu_ms | tape newest_tape newest_age_ms alpha stalled warm_units "
            "replay_ms menu_ms hold_ms endframe_ms\n"
            "# mode: G grid, V vblank, F fifo (swap chain paces), U unlimited, L lockstep (not interpolating)\n"
            "# enter=beforeFrame entered, sched=scheduled start, woke=after the schedule wait, started=after the GPU "
            "wait, opened=after prism_begin_frame, ended=after prism_end_frame\n"
            "# S second presents fps_present fps_done max_iv_ms(present/done) over1.5x(present/done) cost_avg/max "
            "need_avg period_avg wait_sched_avg wait_gpu_avg begin_avg cpu_avg stalls modes\n",
            log_);
        std::fflush(log_);
    }
}

Pacer::~Pacer() {
    // The thread uses this object's members, so it must be joined before anything is torn down.
    stopVblankThread();
    if (log_) std::fclose(log_);
}

// Text beyond 511 characters is cut off.
void Pacer::logLine(const char* fmt, ...) {
    char line[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    svc_.log(line);
}

// ---- what the menu and the replay read -----------------------------------------------

s64 Pacer::presentTime() const {
    // In the scheduled modes this is the planned start, so a late wake-up doesn't disturb the time
    // handed out.
    return (!interpolatingNow_ || rec_.mode == static_cast<char>(Mode::Fifo)) ? svc_.now() : frameStart_;
}

float Pacer::measuredFps() const {
    if (starts_.size() < 2) return 0.0f;
    const double span = static_cast<double>(starts_.back() - starts_.front()) / 1e9;
    // Two stamps of the same instant measure nothing.
    if (span <= 0) return 0.0f;
    return static_cast<float>(static_cast<double>(starts_.size() - 1) / span);
}

bool Pacer::vrrActive() const {
    const int v = svc_.settings().vrr;
    // 1 forces variable refresh on, 0 leaves it to detection, and other values turn it off.
    return v == 1 || (v == 0 && vrrDetected_);
}

bool Pacer::vsyncEffective() const { return svc_.settings().vsync || (sw_.gamescope && sw_.gamescopeVsync); }

bool Pacer::keepWarmWanted() const { return sw_.presentTiming && svc_.settings().gpuKeepWarm; }

int Pacer::pacingDivisor(double targetPeriod, double refreshPeriod) const {
    double d = 1;
    if (refreshPeriod > 0 && std::isfinite(targetPeriod / refreshPeriod))
        d = std::ceil(targetPeriod / refreshPeriod - 0.02);
    d = std::max({d, 1.0, static_cast<double>(sw_.divisor)});
    return static_cast<int>(std::min(d, 4.0));
}

// 0 means that no fixed fraction of the refresh rate applies.
float Pacer::pacedRate(int shownFps) const {
    const float r = svc_.displayRate();
    if (!vsyncEffective() || !(r > 0) || shownFps <= 0 || vrrActive()) return 0.0f;
    return r / static_cast<float>(pacingDivisor(1.0 / shownFps, 1.0 / r));
}

// Keeps one second of starts. The loop ends at the latest when one stamp is left, as its distance
// to itself is 0.
void Pacer::pushStart(s64 ns) {
    starts_.push_back(ns);
    while (starts_.back() - starts_.front() > kSecond) starts_.pop_front();
}

// ---- the wait ----------------------------------------------------------------------------

void Pacer::waitBeforeFrame() {
    if (!priorityRaised_) {
        priorityRaised_ = true;
        svc_.raisePriority();
    }
    svc_.upkeep();
    takePresentTimings();
    perfSummary();
    if (svc_.memoryReport) svc_.memoryReport();
    updateVblankMonitor();

    const s64 now = svc_.now();
    // Saved before frameStart_ is overwritten, because the vblank wait counts its period from the
    // previous start.
    const s64 previousStart = frameStart_;
    frameStart_ = now;
    interpolatingNow_ = svc_.interpolating();
    // A fresh record drops the previous frame's stamps, so endFrame must have stored that frame by
    // now.
    rec_ = FrameRecord{};
    rec_.enter = rec_.sched = rec_.woke = rec_.started = now;

    if (!interpolatingNow_) {
        rec_.mode = static_cast<char>(Mode::Lockstep);
        lastState_ = 0;
        deadline_ = now;
        status_.clear();
        // Lockstep assumes 29.97 frames per second, or 33.4 ms.
        rec_.target = 1001.0 / 30000.0;
        return;
    }
    const int fps = std::max(svc_.targetFps(), 1);
    rec_.target = 1.0 / fps;
    const float r = svc_.displayRate();
    // Runs before vrrActive is asked, so a detection already applies to this frame.
    detectVrr(r);
    const PacingSettings settings = svc_.settings();
    if (settings.unlimitedFps) {
        rec_.mode = static_cast<char>(Mode::Unlimited);
        lastState_ = 0;
        deadline_ = now;
        pushStart(now);
        char text[128];
        std::snprintf(text, sizeof text, "%.0f fps (unlimited%s)", measuredFps(), vsyncEffective() ? ", VSync on" : "");
        status_ = text;
        // A target of 0 disables the checks for intervals over 1.5 times the target.
        rec_.target = 0;
        return;
    }

    const bool vrr = vrrActive();
    const double fl = floor_;
    const bool vsync = vsyncEffective();
    const double m = 1.0 / fps;
    double t = m, p = std::max(fl, m);
    Mode mode = Mode::Grid;
    if (r > 0 && vsync) {
        // On a 60 Hz display the limit is 57 Hz, so a 60 fps target becomes 17.5 ms; on 144 Hz it
        // is 139.7 Hz.
        if (vrr) {
            // Below the display's top rate by 3 % and 3 Hz, never under 30 Hz.
            t = std::max(1.0 / std::max(r - std::max(0.03 * r, 3.0), 30.0), m);
            p = std::max(fl, t);
        } else {
            const double v = 1.0 / r;
            const int w = pacingDivisor(m, v);
            // The floor can raise the divisor. At 60 Hz a floor of 20.6 ms gives 1.24 refreshes,
            // rounded up to 2, so the game runs at 30 fps. t keeps the divisor without the floor,
            // as that is the period the floor decays towards.
            const double d = std::min(std::max({std::ceil(std::max(fl, m) / v - 0.02), 1.0, double(w)}), 4.0);
            divisor_ = static_cast<u32>(d);
            p = divisor_ * v;
            t = w * v;
            if (divisor_ == 1) mode = Mode::Fifo;
            else if (vblankLive()) mode = Mode::Vblank;
        }
    }

    period_ = p;
    if (mode == Mode::Grid) {
        // Counting from the last deadline, not from the wake-up, keeps small delays from adding
        // up. At a 16.7 ms period, a frame 5 ms late starts at once and the grid stays; one more
        // than 8.3 ms late restarts it.
        const s64 base = lastState_ == 3 ? deadline_ : now;
        deadline_ = base + toNanos(p);
        // More than half a period late: the grid restarts rather than racing.
        if (deadline_ < now - toNanos(p / 2)) deadline_ = now;
        else if (deadline_ > now) svc_.sleepUntil(deadline_);
        frameStart_ = deadline_;
    } else if (mode == Mode::Vblank) {
        waitVblank(p, now, previousStart);
    }

    // The stamps follow the order of the waits, so the log can tell schedule time from GPU time.
    rec_.sched = frameStart_;
    rec_.woke = svc_.now();
    rec_.need = fl;
    rec_.period = period_;
    rec_.mode = static_cast<char>(mode);
    const int previous = lastState_;
    lastState_ = modeState(mode);

    // Fifo is left to the swap chain. Below 2 counted frames there is no earlier one to wait for.
    if (mode == Mode::Vblank || mode == Mode::Grid) {
        const u64 frames = svc_.frameCount();
        if (frames >= 2) frameAheadLimit(frames - 1);
    }
    const s64 started = svc_.now();
    pushStart(started);
    rec_.started = started;
    // An interval across a mode change mixes two periods, so it is marked as not comparable. The
    // status is composed afterwards and shows the new floor.
    updateFloor(started, period_, t, lastState_ == previous);
    composeStatus(mode, r, m, vrr, vsync);
}

void Pacer::composeStatus(Mode mode, double rate, double minPeriod, bool vrr, bool vsync) {
    const float measured = measuredFps();
    char suffix[96] = "";
    // The reason appears once the floor is more than 2 % over the wanted period. The GPU is named
    // when its median reaches 90 % of the cost: 18 of 20 ms names it, 17 does not. Without enough
    // samples neither is named.
    if (floor_ > 1.02 * minPeriod) {
        const int fps = svc_.targetFps();
        const double cost = median(costs_), gpu = median(gpus_);
        if (gpu > 0 && gpu >= 0.9 * cost)
            std::snprintf(suffix, sizeof suffix, " (PC too slow for %d: GPU %.1f ms per frame)", fps, gpu * 1000);
        else if (cost > 0)
            std::snprintf(suffix, sizeof suffix, " (PC too slow for %d: CPU %.1f ms per frame)", fps, cost * 1000);
        else std::snprintf(suffix, sizeof suffix, " (PC too slow for %d)", fps);
    }
    char text[128];
    if (mode == Mode::Vblank)
        std::snprintf(text, sizeof text, "%.0f fps = %.0f Hz / %u%s", measured, rate, divisor_, suffix);
    else if (mode == Mode::Fifo) std::snprintf(text, sizeof text, "%.0f fps (%.0f Hz)", measured, rate);
    else if (vrr && vsync) std::snprintf(text, sizeof text, "%.0f fps (variable refresh)%s", measured, suffix);
    else std::snprintf(text, sizeof text, "%.0f fps%s", measured, suffix);
    status_ = text;
}

void Pacer::waitVblank(double p, s64 now, s64 previousStart) {
    std::unique_lock<std::mutex> lock(mutex_);
    u64 n = vblanks_;
    // The old base is kept only if the last frame also waited for blanks and is at most two past
    // its goal. With base 100 and divisor 2, the goal is 102 and counts up to 104 continue; 105
    // starts again from the current count.
    if (!(lastState_ == 2 && vblankBase_ <= n && n <= vblankBase_ + divisor_ + 2)) vblankBase_ = n;
    const u64 goal = vblankBase_ + divisor_;
    const s64 dst = (lastState_ == 2 ? previousStart : now) + toNanos(p);
    // The last stretch is slept precisely, without the mutex.
    const s64 giveUp = dst - kVblankGiveUp;
    while (n < goal) {
        if (svc_.now() >= giveUp) {
            // The mutex is released for the sleep so that the other thread can still record a
            // blank, and the count is then read again.
            lock.unlock();
            svc_.sleepUntil(dst);
            lock.lock();
            n = vblanks_;
            break;
        }
        svc_.waitUntil(cv_, lock, giveUp);
        n = vblanks_;
    }
    vblankBase_ = n;
    // If the goal was missed, the timer's estimate stands in, so a lost blank can't stall the
    // frame.
    frameStart_ = n >= goal ? latestVblank_ : dst;
}

// ---- the vertical-blank thread -------------------------------------------------------------

void Pacer::updateVblankMonitor() {
    if (sw_.noVblank) return;
    const s64 now = svc_.now();
    // The monitor name is polled at most twice a second.
    if (monitorEverPolled_ && now - monitorPolled_ < kSecond / 2) return;
    monitorEverPolled_ = true;
    monitorPolled_ = now;
    const std::string name = svc_.monitorName();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (name == monitor_) return;
        monitor_ = name;
    }
    // Set after the name is stored, so a thread that sees the flag also finds the new name.
    monitorChanged_.store(true);
    if (!threadStarted_.exchange(true)) thread_ = std::thread([this] { vblankThread(); });
}

void Pacer::vblankThread() {
    svc_.timerThreadPolicy();
    std::unique_ptr<VblankSource> source = svc_.vblankSource ? svc_.vblankSource() : nullptr;
    // Without a source the count stays 0, vblankLive stays false and the grid is used instead.
    if (!source) return;
    // Pauses that stopping cuts short.
    auto pause = [this](int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
    };
    bool open = false;
    while (!stop_.load()) {
        if (open && monitorChanged_.exchange(false)) {
            source->close();
            open = false;
        }
        if (!open) {
            std::string name;
            // Cleared before the name is read. A change that lands in between sets it again and
            // costs one more reopening instead of being lost.
            monitorChanged_.store(false);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                name = monitor_.substr(0, 31);
                // Intervals from the old display must not reach the detection, and the zero stamp
                // keeps the first new blank from forming one. The count runs on.
                intervals_.clear();
                latestVblank_ = 0;
            }
            if (name.empty() || !source->open(name)) {
                pause(200);
                continue;
            }
            open = true;
        }
        // A failed wait closes the source, and the loop opens it again after the pause.
        if (!source->wait()) {
            pause(50);
            source->close();
            open = false;
            continue;
        }
        noteVblank(svc_.now());
    }
    if (open) source->close();
}

void Pacer::noteVblank(s64 ns) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (latestVblank_ != 0) {
            intervals_.push_back(static_cast<double>(ns - latestVblank_) / 1e6);
            // 360 intervals are six seconds at 60 Hz.
            if (intervals_.size() > kIntervalRing) intervals_.pop_front();
        }
        latestVblank_ = ns;
        ++vblanks_;
    }
    cv_.notify_all();
}

void Pacer::stopVblankThread() {
    {
        // Setting the flag under the mutex keeps a pausing thread from missing the signal between
        // its check and its sleep. A thread inside the source's wait leaves only when that
        // returns.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

u64 Pacer::vblankCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return vblanks_;
}

bool Pacer::vblankLive() {
    const s64 now = svc_.now();
    std::lock_guard<std::mutex> lock(mutex_);
    // No blank for 200 ms counts as a dead source, and the frame falls back to the grid.
    return vblanks_ > 0 && now - latestVblank_ < kVblankStale;
}

void Pacer::detectVrr(float rate) {
    if (rate != rateSeen_ || std::isnan(rate)) {
        vrrDetected_ = false;
        rateSeen_ = rate;
    }
    // Once detected, the result holds until the reported rate changes.
    if (!(rate > 0) || vrrDetected_) return;
    u32 counted = 0, off = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (intervals_.size() < 120) return;
        const double e = 1000.0 / rate;
        for (double h : intervals_) {
            if (h > 60) continue;
            ++counted;
            // Compared with the nearest whole number of refreshes, so skipped blanks don't count
            // as irregular. At 60 Hz, 33 ms is 0.3 ms from two refreshes and passes, while 20 ms
            // is 3.3 ms from one and counts as off.
            const double k = std::max(std::round(h / e), 1.0);
            if (std::fabs(h - k * e) > 0.8) ++off;
        }
    }
    // More than a tenth must be off: 13 of 120 intervals are enough, 12 are not.
    if (counted >= 100 && off * 10 > counted) {
        vrrDetected_ = true;
        logLine("[pacing] variable refresh rate detected (%u of %u refresh intervals off the %.2f Hz grid)", off,
                counted, static_cast<double>(rate));
    }
}

}  // namespace port::pacing
