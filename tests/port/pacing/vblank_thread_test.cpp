// The vertical-blank thread on the real clock with a ticking source of its
// own: it opens the window's monitor, counts and stamps blanks, follows the
// window to another monitor, recovers from failed waits, wakes the main
// thread's vertical-blank wait and stops when asked. Also the precise sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "port/pacing/pacer.h"
#include "port/pacing/precise_sleep.h"
#include "support/clock.h"

namespace {

using namespace port::pacing;
using namespace std::chrono_literals;

struct SourceLog {
    std::mutex mutex;
    std::vector<std::string> opened;
    int closes = 0;
    std::atomic<int> failWaits{0};
};

// Blanks every `period` of real time.
class TickingSource final : public VblankSource {
public:
    TickingSource(SourceLog& log, std::chrono::nanoseconds period) : log_(log), period_(period) {}
    bool open(const std::string& monitor) override {
        std::lock_guard<std::mutex> lock(log_.mutex);
        log_.opened.push_back(monitor);
        next_ = std::chrono::steady_clock::now() + period_;
        return monitor != "unplugged";
    }
    bool wait() override {
        if (log_.failWaits.load() > 0) {
            --log_.failWaits;
            return false;
        }
        std::this_thread::sleep_until(next_);
        // Like a display's, a blank that passed while nobody waited is gone:
        // a late waiter gets the next one, never a burst of old ones.
        const auto now = std::chrono::steady_clock::now();
        do next_ += period_;
        while (next_ <= now);
        return true;
    }
    void close() override {
        std::lock_guard<std::mutex> lock(log_.mutex);
        ++log_.closes;
    }

private:
    SourceLog& log_;
    std::chrono::nanoseconds period_;
    std::chrono::steady_clock::time_point next_;
};

struct RealDisplay {
    SourceLog source;
    std::mutex nameMutex;
    std::string monitor = "\\\\.\\DISPLAY1";
    std::atomic<u64> framesBegun{0};
    std::unique_ptr<Pacer> pacer;

    RealDisplay() {
        PacingServices s;
        s.now = support::steadyNanos;
        s.sleepUntil = preciseSleepUntil;
        s.raisePriority = [] {};
        s.timerThreadPolicy = [] {};
        s.upkeep = [] {};
        s.interpolating = [] { return true; };
        s.targetFps = [] { return 120; };
        s.displayRate = [] { return 240.0f; };
        s.settings = [] { return PacingSettings{}; };
        s.gameFrames = [] { return 0u; };
        s.frameCount = [this] { return framesBegun.load(); };
        s.waitFrameCompleted = [](u64, u64) { return true; };
        s.framesUnreported = [] { return u64(0); };
        s.popPresentTimings = [](PresentTimingRecord*, size_t) { return size_t(0); };
        s.setPresentTiming = [](bool) {};
        s.setGpuKeepWarm = [](u32) {};
        s.lastPresent = [] { return PresentSnapshot{}; };
        s.logPresent = [](u64, s64, s64, s64) {};
        s.monitorName = [this] {
            std::lock_guard<std::mutex> lock(nameMutex);
            return monitor;
        };
        s.vblankSource = [this] { return std::make_unique<TickingSource>(source, 4'166'667ns); };
        s.log = [](const char*) {};
        s.waitUntil = [](std::condition_variable& cv, std::unique_lock<std::mutex>& lock, s64 until) {
            cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
        };
        PacingSwitches sw;
        sw.perfPeriod = 0;
        pacer = std::make_unique<Pacer>(std::move(s), sw);
    }
    void setMonitor(const std::string& name) {
        std::lock_guard<std::mutex> lock(nameMutex);
        monitor = name;
    }
    // Polls the monitor (at most twice a second) until `done` or 3 s.
    template <class F>
    bool until(F done) {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end) {
            pacer->updateVblankMonitor();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::vector<std::string> opened() {
        std::lock_guard<std::mutex> lock(source.mutex);
        return source.opened;
    }
};

TEST(PacingVblankThread, CountsBlanksFollowsTheMonitorAndPacesEverySecondBlank) {
    RealDisplay d;
    ASSERT_TRUE(d.until([&] { return d.pacer->vblankCount() >= 5; }));
    EXPECT_TRUE(d.pacer->vblankLive());
    EXPECT_EQ(d.opened(), std::vector<std::string>{"\\\\.\\DISPLAY1"});

    // 120 fps on 240 Hz: every second blank.
    std::vector<s64> starts;
    for (int i = 0; i < 12; ++i) {
        d.pacer->waitBeforeFrame();
        ++d.framesBegun;
        ASSERT_EQ(d.pacer->current().mode, 'V');
        starts.push_back(d.pacer->current().sched);
        EXPECT_LE(d.pacer->current().sched, d.pacer->current().woke);
    }
    // Each start is a counted blank, every second one: at least two source
    // periods apart (more only when the machine is slow).
    const double average = static_cast<double>(starts.back() - starts[1]) / 10 / 1e6;
    EXPECT_GT(average, 6.0);
    EXPECT_LT(average, 25.0);

    // The window moves to another monitor: the source is reopened on it.
    d.setMonitor("\\\\.\\DISPLAY2");
    ASSERT_TRUE(d.until([&] { return d.opened().size() == 2; }));
    EXPECT_EQ(d.opened().back(), "\\\\.\\DISPLAY2");
    const u64 before = d.pacer->vblankCount();
    ASSERT_TRUE(d.until([&] { return d.pacer->vblankCount() > before + 3; }));

    // A failed wait closes the source and opens it again.
    d.source.failWaits = 1;
    ASSERT_TRUE(d.until([&] { return d.opened().size() == 3; }));
    // A monitor that cannot be opened is retried while the blanks go stale.
    d.setMonitor("unplugged");
    ASSERT_TRUE(d.until([&] { return d.opened().size() >= 5; }));
    EXPECT_FALSE(d.pacer->vblankLive());
    d.pacer->waitBeforeFrame();
    EXPECT_EQ(d.pacer->current().mode, 'G');

    const auto t0 = std::chrono::steady_clock::now();
    d.pacer->stopVblankThread();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

TEST(PacingVblankThread, NeverStartsWithoutAMonitor) {
    RealDisplay d;
    d.setMonitor("");
    d.pacer->updateVblankMonitor();
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(d.opened().empty());
    EXPECT_EQ(d.pacer->vblankCount(), 0u);
}

TEST(PacingPreciseSleep, NeverReturnsBeforeTheDeadline) {
    for (s64 ahead : {s64(-1'000'000), s64(0), s64(50'000), s64(400'000), s64(2'000'000)}) {
        const s64 deadline = support::steadyNanos() + ahead;
        preciseSleepUntil(deadline);
        EXPECT_GE(support::steadyNanos(), deadline) << ahead;
    }
}

}  // namespace
