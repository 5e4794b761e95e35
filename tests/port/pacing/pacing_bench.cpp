// Frame pacing on this machine: how close to the timer grid frames start
// (1,000 frames, a short sleeping host step each), and the pacing code's own
// cost per frame on a virtual clock (sleeps and host steps move it, so the
// pacing's queues hold what they hold at 60 fps). Run by hand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

#include "port/pacing/pacer.h"
#include "port/pacing/precise_sleep.h"
#include "support/clock.h"
#include "tests/port/pacing/fake_display.h"

namespace {

using namespace port::pacing;

struct Rig {
    u64 frames = 0;
    int fps = 60;
    std::deque<PresentTimingRecord> pending;
    std::unique_ptr<Pacer> pacer;

    bool virtualClock;
    s64 clock = 1'000'000'000;

    s64 now() const { return virtualClock ? clock : support::steadyNanos(); }

    Rig(bool realClock, const char* logPath) : virtualClock(!realClock) {
        PacingServices s;
        s.now = [this] { return now(); };
        if (realClock) s.sleepUntil = preciseSleepUntil;
        else s.sleepUntil = [this](s64 t) { clock = std::max(clock, t); };
        s.raisePriority = [] {};
        s.timerThreadPolicy = [] {};
        s.upkeep = [] {};
        s.interpolating = [] { return true; };
        s.targetFps = [this] { return fps; };
        s.displayRate = [] { return 60.0f; };
        s.settings = [] { return PacingSettings{false, false, 0, true}; };
        s.gameFrames = [] { return 0u; };
        s.frameCount = [this] { return frames; };
        s.waitFrameCompleted = [](u64, u64) { return true; };
        s.framesUnreported = [] { return u64(0); };
        s.popPresentTimings = [this](PresentTimingRecord* out, size_t n) {
            return pacing_test::popRecords(pending, out, n);
        };
        s.setPresentTiming = [](bool) {};
        s.setGpuKeepWarm = [](u32) {};
        s.lastPresent = [] { return PresentSnapshot{}; };
        s.logPresent = [](u64, s64, s64, s64) {};
        s.monitorName = [] { return std::string(); };
        s.vblankSource = [] { return nullptr; };
        s.log = [](const char*) {};
        s.waitUntil = [](std::condition_variable&, std::unique_lock<std::mutex>&, s64) {};
        PacingSwitches sw;
        sw.noVblank = true;
        if (logPath) sw.logPath = logPath;
        pacer = std::make_unique<Pacer>(std::move(s), sw);
    }

    // One frame; the renderer reports it done 2 ms after its end.
    void frame(std::chrono::microseconds work) {
        pacer->waitBeforeFrame();
        ++frames;
        pacer->markGuestStart();
        if (virtualClock) clock += work.count() * 1000;
        else if (work.count()) std::this_thread::sleep_for(work);
        pacer->markGuestEnd();
        pacer->presentHold();
        pacer->endFrame();
        const u64 end = static_cast<u64>(now());
        pending.push_back({frames, end, end + 2'000'000, end + 2'000'000});
    }
};

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// Lateness of each frame's wake-up against its grid point, in microseconds.
void BM_GridFrameStartJitter(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    std::vector<double> late;
    for (auto _ : state) {
        Rig rig(true, nullptr);
        rig.fps = fps;
        late.clear();
        for (int i = 0; i < 1010; ++i) {
            rig.frame(std::chrono::microseconds(2000));
            const FrameRecord& r = rig.pacer->current();
            if (i >= 10) late.push_back(static_cast<double>(r.woke - r.sched) / 1e3);
        }
    }
    state.counters["median_us"] = percentile(late, 0.5);
    state.counters["p99_us"] = percentile(late, 0.99);
    state.counters["max_us"] = percentile(late, 1.0);
    state.counters["frames"] = static_cast<double>(late.size());
}
BENCHMARK(BM_GridFrameStartJitter)->Arg(60)->Arg(144)->Iterations(1)->Unit(benchmark::kMillisecond);

// The pacing's own work per frame: every step of a 60 fps grid frame and
// the intake of one present-timing record (arg 1: the pacing log on).
void BM_PacingCostPerFrame(benchmark::State& state) {
    Rig rig(false, state.range(0) ? "/dev/null" : nullptr);
    for (int i = 0; i < 200; ++i) rig.frame(std::chrono::microseconds(4000));
    for (auto _ : state) rig.frame(std::chrono::microseconds(4000));
}
BENCHMARK(BM_PacingCostPerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
