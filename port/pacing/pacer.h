#pragma once
// The frame pacing of the host main loop: when each display frame begins
// (lockstep, unlimited, every vertical blank, every Dth vertical blank or a
// timer grid), when it is shown (the present hold), how the period adapts to
// a slow PC (the adaptive floor), how far the CPU may run ahead of the GPU,
// the GPU keep-warm pass, the vertical-blank thread with variable-refresh
// detection, the frame history fed by the renderer's present timings, the
// pacing log and the "[perf]" summary.
//
// One Pacer serves the run (pacing.h); tests make their own over a virtual
// clock and fake renderer services. Everything but the vertical-blank thread
// runs on the main thread; the thread shares the vertical-blank state under
// the pacer's mutex.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "port/pacing/vblank_source.h"

namespace port::pacing {

using s64 = std::int64_t;
using u64 = std::uint64_t;
using u32 = std::uint32_t;

// The five modes: letter and the state number kept between frames.
enum class Mode : char { Lockstep = 'L', Unlimited = 'U', Fifo = 'F', Vblank = 'V', Grid = 'G' };
int modeState(Mode m);

// One display frame's stamps (steady ns) and pacing data (seconds).
struct FrameRecord {
    u64 frame = 0;
    s64 costStart = 0, ended = 0;
    double done = 0;
    s64 enter = 0, sched = 0, woke = 0, started = 0, opened = 0;
    double need = 0, period = 0, target = 0;
    char mode = '-';
    u64 tape = 0, newestTape = 0;
    float alpha = 1.0f;
    double newestCapture = 0;
    std::uint8_t stalled = 0;
    double gpu = 0;
    u32 warmUnits = 0;
    double hold = 0;
    s64 guestEnd = 0, holdStart = 0;
};

// The renderer's record of one frame (steady ns; done 0: never finished).
struct PresentTimingRecord {
    u64 frame = 0, submit = 0, present = 0, done = 0;
};
static_assert(sizeof(PresentTimingRecord) == 32);

// The last interpolated present as the pacing reads it.
struct PresentSnapshot {
    u64 tape = 0, newestTape = 0;
    float alpha = 1.0f;
    double newestCapture = 0;
    std::uint8_t stalled = 0;
};

// The settings read each frame.
struct PacingSettings {
    bool unlimitedFps = false;
    bool vsync = true;
    int vrr = 0;  // 0 automatic, 1 on, others off
    bool gpuKeepWarm = true;
};

// The environment switches, read once.
struct PacingSwitches {
    bool gamescope = false;
    bool gamescopeVsync = true;
    bool presentTiming = true;
    int divisor = 1;
    bool presentHold = true;
    double stallStart = 0, stallMs = 0, stallWindow = 0;
    bool grace = true;
    bool floorRelease = true;
    double keepWarmCap = 0.9;
    bool noVblank = false;
    std::string logPath;
    double perfPeriod = 60;

    static PacingSwitches fromEnvironment();
};

// What the pacer calls outside itself. Every member must be set; tests give
// fakes (pacing.cpp gives the program's).
struct PacingServices {
    std::function<s64()> now;                      // steady clock, ns
    std::function<void(s64 deadline)> sleepUntil;  // the precise sleep
    std::function<void()> raisePriority;
    std::function<void()> timerThreadPolicy;  // run first by the vertical-blank thread
    std::function<void()> upkeep;             // the CPU focus report, once a frame
    std::function<void()> memoryReport;       // the periodic memory report, once a frame
    std::function<bool()> interpolating;
    std::function<int()> targetFps;
    std::function<float()> displayRate;  // Hz, 0 or less unknown
    std::function<PacingSettings()> settings;
    std::function<u32()> gameFrames;
    std::function<u64()> frameCount;  // frames the renderer has begun
    std::function<bool(u64 frame, u64 timeoutNs)> waitFrameCompleted;
    std::function<u64()> framesUnreported;
    std::function<size_t(PresentTimingRecord* out, size_t n)> popPresentTimings;
    std::function<void(bool)> setPresentTiming;
    std::function<void(u32)> setGpuKeepWarm;
    std::function<PresentSnapshot()> lastPresent;
    std::function<void(u64 frame, s64 submit, s64 present, s64 done)> logPresent;  // the interp judder log
    std::function<std::string()> monitorName;                                      // the window's monitor, empty: none
    std::function<std::unique_ptr<VblankSource>()> vblankSource;                   // null: the system has none
    std::function<void(const char* line)> log;
    // Blocks on `cv` with `lock` held until it is woken or `until` (steady
    // ns) has come; a virtual clock replaces it.
    std::function<void(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, s64 until)> waitUntil;
};

class Pacer {
public:
    Pacer(PacingServices services, PacingSwitches switches);
    ~Pacer();
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    // The main loop's steps of a frame.
    void waitBeforeFrame();
    void markGuestStart();
    void markGuestEnd();
    void presentHold();
    void endFrame();

    const std::string& statusText() const { return status_; }
    s64 presentTime() const;
    float measuredFps() const;
    bool vrrActive() const;
    bool vsyncEffective() const;
    bool underGamescope() const { return sw_.gamescope; }
    bool presentTimingEnabled() const { return sw_.presentTiming; }
    bool keepWarmWanted() const;
    int pacingDivisor(double targetPeriod, double refreshPeriod) const;
    float pacedRate(int shownFps) const;

    // The pieces waitBeforeFrame calls; public for tests.
    void updateFloor(s64 started, double p, double t, bool same);
    void frameAheadLimit(u64 n);
    void steerKeepWarm(double gpu, double target);
    void setKeepWarm(u32 units);
    void takePresentTimings();
    void perfSummary();
    void updateVblankMonitor();
    void detectVrr(float rate);
    bool vblankLive();
    // One vertical blank at `ns`, as the thread reports it.
    void noteVblank(s64 ns);
    // Ends the vertical-blank thread and waits for it.
    void stopVblankThread();

    const FrameRecord& current() const { return rec_; }
    const std::deque<FrameRecord>& history() const { return history_; }
    double floor() const { return floor_; }
    u32 warmUnits() const { return warmUnits_; }
    bool frameAheadOn() const { return !aheadOff_; }
    u32 divisor() const { return divisor_; }
    double effectivePeriod() const { return period_; }
    u32 hitches() const { return hitches_; }
    u32 slowdowns() const { return slowdowns_; }
    bool vrrDetected() const { return vrrDetected_; }
    u64 vblankCount();
    size_t readyTimes() const { return ready_.size(); }
    bool logOpen() const { return log_ != nullptr; }

private:
    struct Late {
        s64 time;
        double interval;
        bool late, veryLate;
    };

    void logLine(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void pushStart(s64 ns);
    void composeStatus(Mode mode, double rate, double minPeriod, bool vrr, bool vsync);
    void waitVblank(double p, s64 now, s64 previousStart);
    void vblankThread();
    void logFrame(const FrameRecord& e, const PresentTimingRecord& t, double cost, double cpu, double gpu);
    void addPerfSample(const FrameRecord& e, const PresentTimingRecord& t, double cpu, double worker, double gpu);
    double msSinceStart(s64 ns) const;
    double secondsSinceStart(s64 ns) const;

    PacingServices svc_;
    PacingSwitches sw_;
    s64 programStart_ = 0;
    bool priorityRaised_ = false;

    // The wait.
    s64 frameStart_ = 0, deadline_ = 0;
    int lastState_ = 0;
    bool interpolatingNow_ = false;
    double period_ = 0;
    u32 divisor_ = 1;
    u64 vblankBase_ = 0;
    std::deque<s64> starts_;
    std::string status_;
    FrameRecord rec_;

    // Present hold.
    std::deque<double> ready_;
    // Adaptive floor.
    double floor_ = 0, holdMin_ = 0;
    s64 holdUntil_ = 0, decayStart_ = 0, graceUntil_ = 0, prevStamp_ = 0;
    std::deque<Late> lateness_;
    u32 hitches_ = 0, slowdowns_ = 0;
    // Frame-ahead limit.
    bool aheadOff_ = false;
    u32 misses_ = 0, reports_ = 0;
    // Keep-warm.
    u32 warmUnits_ = 0, warmStarts_ = 0;
    double heavy_ = 0;
    s64 warmLogged_ = 0;
    bool warmEverLogged_ = false;

    // The vertical-blank state, under mutex_.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string monitor_;
    u64 vblanks_ = 0;
    s64 latestVblank_ = 0;
    std::deque<double> intervals_;
    std::atomic<bool> threadStarted_{false}, monitorChanged_{false}, stop_{false};
    std::thread thread_;
    s64 monitorPolled_ = 0;
    bool monitorEverPolled_ = false;
    float rateSeen_ = 0;
    bool vrrDetected_ = false;

    // History and present timings.
    std::deque<FrameRecord> history_;
    double lastDone_ = 0;
    std::deque<double> costs_, needs_, gpus_;
    bool timingOn_ = false;

    // The "[perf]" summary.
    std::vector<float> perfHost_, perfWorker_, perfGpu_;
    u32 presents_ = 0, over15_ = 0;
    double firstPresent_ = 0, lastPresent_ = 0, prevPresent_ = 0;
    bool perfStarted_ = false;
    s64 perfStart_ = 0;
    u32 perfGames_ = 0, perfSlowdowns_ = 0, perfHitches_ = 0;

    // The pacing log and its second.
    std::FILE* log_ = nullptr;
    struct Second {
        bool open = false;
        double start = 0;
        u32 frames = 0, stalled = 0;
        u32 presents = 0, dones = 0;
        double firstPresent = 0, lastPresent = 0, prevPresent = 0;
        double firstDone = 0, lastDone = 0, prevDone = 0;
        double maxPresentIv = 0, maxDoneIv = 0;
        u32 overPresent = 0, overDone = 0;
        double cost = 0, need = 0, period = 0, waitSched = 0, waitGpu = 0, begin = 0, cpu = 0, maxCost = 0;
        std::string modes;
        double target = 0;
    } sec_;

public:
    // The median of a sample queue (0 below 8 samples).
    static double median(const std::deque<double>& samples);
    const std::deque<double>& costSamples() const { return costs_; }
    const std::deque<double>& needSamples() const { return needs_; }
    const std::deque<double>& gpuSamples() const { return gpus_; }
};

}  // namespace port::pacing
