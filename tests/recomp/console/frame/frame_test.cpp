// The frame hand-off: a scripted host loop drives a guest game loop that ends
// its frames with VISetNextFrameBuffer; lockstep counts, the switch to
// interpolation, the GX gate, shutdown within its budget, the fps target.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "port/app/runtime_hooks.h"
#include "port/base/settings.h"
#include "src/recomp/console/sched/host_thread.h"
#include "src/recomp/game/viewer/viewer.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace {

// The shell's settings, run log and recovery reach the runtime as in the
// program, and so does the model viewer's lockstep hold.
const bool kRuntimeConnected = (port::connectRuntime(), recomp::viewer::connectConsole(), true);

using namespace th;

constexpr u32 kBootRecord = 0x80100000;
std::atomic<int> g_framesToRun{0};
std::atomic<int> g_guestFrames{0};
std::atomic<int> g_stuckMs{0};

// Raised by the game thread once it is stuck in frame 3's host work.
std::mutex g_stuckMutex;
std::condition_variable g_stuckCv;
bool g_stuck = false;

// The guest's main loop: wait for a retrace, draw, switch the frame buffer.
void gameLoop(Ctx& c) {
    for (int i = 0; i < g_framesToRun.load(); ++i) {
        call(c, "VIWaitForRetrace");
        frame::gxGate();
        ++g_guestFrames;
        if (g_stuckMs.load() && i == 2) {
            {
                std::lock_guard<std::mutex> lock(g_stuckMutex);
                g_stuck = true;
                g_stuckCv.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(g_stuckMs.load()));  // the stuck host work
        }
        call(c, "VISetNextFrameBuffer", 0x80600000);
    }
}

// Boot body for frame::start: a boot thread without the game's symbols.
void boot() {
    Ctx b;
    b.r[1] = 0x80F00000 - 8;
    GuestThread* t = sched::registerBootThread(kBootRecord, b);
    Ctx& c = *sched::threadCtx(t);
    sched::setTemplateCtx(c, 0x80FF0000 - 8);
    vi::startRetraceThread();
    gameLoop(c);
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        freshMemory();
        // Low memory as OSInit leaves it, so the per-frame guard stays quiet.
        wr32(0x80000028, 0x01800000);
        wr32(0x800000F0, 0x01800000);
        wr32(0x800000F8, 162000000);
        wr32(0x800000FC, 486000000);
        g_guestFrames = 0;
        g_stuckMs = 0;
        g_stuck = false;
        auto& v = port::settings().video;
        v.target_fps = 30;
        v.unlimited_fps = false;
        v.match_display_refresh = false;
        viewer::setOpen(false);
    }
    void TearDown() override {
        frame::shutdown();
        vi::stopRetraceThread();
        resetWorld();
        port::settings().video.target_fps = 30;
    }
};

TEST_F(Frame, LockstepRunsExactlyOneGameFramePerHostStep) {
    g_framesToRun = 20;
    testing::internal::CaptureStdout();
    frame::start(boot);
    for (int step = 1; step <= 20; ++step) {
        ASSERT_TRUE(frame::hostStep());
        EXPECT_EQ(frame::gameFrames(), static_cast<u32>(step));
        EXPECT_EQ(frame::presents(), static_cast<u32>(step));
        EXPECT_EQ(g_guestFrames.load(), step);
        EXPECT_GE(vi::retraceCount(), static_cast<u32>(step));
    }
    EXPECT_FALSE(frame::hostStep());  // the loop ended: the game is over
    EXPECT_FALSE(frame::hostStep());
    const std::string out = testing::internal::GetCapturedStdout();
    int lines = 0;
    for (auto p = out.find("[frame] "); p != std::string::npos; p = out.find("[frame] ", p + 1)) ++lines;
    EXPECT_EQ(lines, 20);
    EXPECT_NE(out.find("[frame] 1 presents, "), std::string::npos);
    EXPECT_NE(out.find("[frame] 20 presents, "), std::string::npos);
    EXPECT_FALSE(frame::interpolating());
}

TEST_F(Frame, AtSixtyFpsInterpolationStartsAfterTheSixtiethPresent) {
    port::settings().video.target_fps = 60;
    g_framesToRun = 70;
    testing::internal::CaptureStdout();
    frame::start(boot);
    for (int step = 1; step <= 60; ++step) {
        ASSERT_TRUE(frame::hostStep());
        EXPECT_FALSE(frame::interpolating()) << step;
    }
    ASSERT_TRUE(frame::hostStep());  // frame 61, then the switch
    EXPECT_TRUE(frame::interpolating());
    EXPECT_EQ(frame::gameFrames(), 61u);
    // A pause holds the retraces, so a game waiting for one sleeps until it
    // ends. A retrace the timer had already posted may still land, and the
    // game may finish the frame it is in and the one that retrace starts;
    // beyond that, nine retraces' time must pass with nothing moving.
    frame::setPaused(true);
    EXPECT_TRUE(frame::paused());
    const u32 retraces = vi::retraceCount();
    const int frames = g_guestFrames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the window watched, not a wait for an event
    EXPECT_LE(vi::retraceCount(), retraces + 1);
    EXPECT_LE(g_guestFrames.load(), frames + 2);
    frame::setPaused(false);
    // The game now runs free to its end, which the host step reports; host
    // steps present from tapes meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (frame::hostStep() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(frame::hostStep()) << "the game did not reach its end";
    EXPECT_EQ(g_guestFrames.load(), 70);
    testing::internal::GetCapturedStdout();
}

TEST(FramePause, OnlyHoldsWhileInterpolating) {
    frame::resetForTest();
    frame::setPaused(true);
    EXPECT_FALSE(frame::paused());
}

TEST_F(Frame, WithTheViewerOpenTheGameStaysInLockstep) {
    port::settings().video.target_fps = 60;
    viewer::setOpen(true);
    g_framesToRun = 65;
    testing::internal::CaptureStdout();
    frame::start(boot);
    for (int step = 1; step <= 65; ++step) ASSERT_TRUE(frame::hostStep());
    EXPECT_FALSE(frame::interpolating());
    EXPECT_EQ(frame::gameFrames(), 65u);
    testing::internal::GetCapturedStdout();
}

TEST_F(Frame, GxGateHoldsCallsBetweenFrames) {
    g_framesToRun = 5;
    testing::internal::CaptureStdout();
    frame::start(boot);
    ASSERT_TRUE(frame::hostStep());  // the game now waits at its frame end
    // The gate reports through its hook once it has decided to hold the
    // call; only then is the hold checked, so no sleep has to guess when.
    static std::atomic<bool> s_holding;
    s_holding = false;
    frame::setGateWaitHookForTest([] { s_holding = true; });
    std::atomic<bool> passed{false};
    std::thread gx([&] {
        frame::gxGate();
        passed = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!s_holding.load() && !passed.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(s_holding.load()) << "the gate did not hold the call";
    EXPECT_FALSE(passed.load());
    ASSERT_TRUE(frame::hostStep());
    gx.join();
    frame::setGateWaitHookForTest(nullptr);
    EXPECT_TRUE(passed.load());
    testing::internal::GetCapturedStdout();
}

// The gate is made to wake only after the frame it waited for has come and
// gone again: it must still pass, not wait for a frame nobody will run.
std::mutex g_lateMutex;
std::condition_variable g_lateCv;
bool g_gateWaiting = false;
bool g_releaseGate = false;

TEST_F(Frame, GxGateThatWakesAfterItsFrameEndedStillPasses) {
    g_framesToRun = 5;
    g_gateWaiting = g_releaseGate = false;
    testing::internal::CaptureStdout();
    frame::start(boot);
    ASSERT_TRUE(frame::hostStep());  // between frames 1 and 2
    frame::setGateWaitHookForTest([] {
        std::unique_lock<std::mutex> lock(g_lateMutex);
        g_gateWaiting = true;
        g_lateCv.notify_all();
        g_lateCv.wait(lock, [] { return g_releaseGate; });
    });
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool passed = false;
    std::thread gx([&] {
        frame::gxGate();
        std::lock_guard<std::mutex> lock(doneMutex);
        passed = true;
        doneCv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(g_lateMutex);
        g_lateCv.wait(lock, [] { return g_gateWaiting; });
    }
    ASSERT_TRUE(frame::hostStep());  // frame 2 runs to its end while the gate sleeps
    {
        std::lock_guard<std::mutex> lock(g_lateMutex);
        g_releaseGate = true;
        g_lateCv.notify_all();
    }
    bool inTime;
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        inTime = doneCv.wait_for(lock, std::chrono::seconds(10), [&] { return passed; });
    }
    if (!inTime) frame::hostStep();  // let a stuck gate go, so the failure does not hang
    gx.join();
    frame::setGateWaitHookForTest(nullptr);
    EXPECT_TRUE(inTime) << "the gate missed the frame it waited for";
    testing::internal::GetCapturedStdout();
}

TEST_F(Frame, ShutdownEndsAWaitingGameAtOnce) {
    g_framesToRun = 1000;
    frame::start(boot);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(frame::hostStep());
    const auto t0 = std::chrono::steady_clock::now();
    frame::shutdown();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(secs, 1.0);
    EXPECT_EQ(out.find("still running"), std::string::npos);
    EXPECT_FALSE(frame::hostStep());
}

TEST_F(Frame, ShutdownReturnsWithinItsBudgetWhenAThreadIsStuck) {
    g_framesToRun = 1000;
    g_stuckMs = 3500;  // frame 3 hangs in host work
    frame::start(boot);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(frame::hostStep());
    ASSERT_TRUE(frame::hostStep());
    std::thread host([] { frame::hostStep(); });  // frame 3 never ends in time
    bool stuck;
    {
        std::unique_lock<std::mutex> lock(g_stuckMutex);
        stuck = g_stuckCv.wait_for(lock, std::chrono::seconds(10), [] { return g_stuck; });
    }
    EXPECT_TRUE(stuck) << "frame 3 never started";
    const auto t0 = std::chrono::steady_clock::now();
    frame::shutdown();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GT(secs, 1.8);
    EXPECT_LT(secs, 3.0);
    EXPECT_NE(out.find("[frame] guest threads still running at exit"), std::string::npos);
    host.join();  // the stuck frame ends later; its thread then ends
}

TEST_F(Frame, AGuestMainThreadThatCannotStartEndsTheGameInsteadOfHanging) {
    g_framesToRun = 5;
    testing::internal::CaptureStdout();
    sched::setGuestStackSize(std::size_t(1) << 50);  // no system can give this
    frame::start(boot);
    sched::setGuestStackSize(sched::kGuestHostStack);
    EXPECT_FALSE(frame::hostStep());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[frame] could not start the guest main thread"), std::string::npos);
    EXPECT_EQ(g_guestFrames.load(), 0);
}

TEST_F(Frame, TargetFpsFromTheVideoSettings) {
    auto& v = port::settings().video;
    struct Case {
        bool unlimited, match;
        int target;
        float display;
        bool displayKnown;
        int want;
    };
    const Case cases[] = {
        {true, false, 60, 0, false, 320},   {false, false, 30, 0, false, 30},   {false, false, 500, 0, false, 320},
        {false, false, 10, 0, false, 30},   {false, false, 144, 0, false, 144}, {false, true, 30, 143.6f, true, 144},
        {false, true, 30, 59.5f, true, 60}, {false, true, 30, 0, false, 60},    {false, true, 30, 500.0f, true, 320},
    };
    static float s_rate;
    static bool s_known;
    frame::setRefreshQuery([](float& hz) {
        hz = s_rate;
        return s_known;
    });
    for (const Case& k : cases) {
        v.unlimited_fps = k.unlimited;
        v.match_display_refresh = k.match;
        v.target_fps = k.target;
        s_rate = k.display;
        s_known = k.displayKnown;
        frame::resetForTest();  // the display is asked again at once, not after the half-second throttle
        EXPECT_EQ(frame::targetFps(), k.want) << k.target << " " << k.display;
    }
    frame::setRefreshQuery(nullptr);
}

TEST(FrameRefresh, RateIsQueriedAtMostEveryHalfSecond) {
    static std::atomic<int> queries{0};
    frame::setRefreshQuery([](float& hz) {
        ++queries;
        hz = 75.0f;
        return true;
    });
    frame::resetForTest();
    testing::internal::CaptureStdout();
    queries = 0;
    for (int i = 0; i < 50; ++i) EXPECT_FLOAT_EQ(frame::displayRefreshRate(), 75.0f);
    EXPECT_EQ(queries.load(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[frame] display refresh rate 75.00 Hz"), std::string::npos);
    frame::setRefreshQuery(nullptr);
}

TEST(FrameStall, TestSwitchStallsTheGameThreadAtTheGivenFrame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QV_TEST_GUEST_STALL", "2,1", 1);
            freshMemory();
            g_framesToRun = 3;
            testing::internal::CaptureStdout();
            frame::start(boot);
            const auto t0 = std::chrono::steady_clock::now();
            int steps = 0;
            while (frame::hostStep() && steps < 10) ++steps;
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const std::string out = testing::internal::GetCapturedStdout();
            const bool logged =
                out.find("[test] game thread stalls for 1 s at frame 2 (QV_TEST_GUEST_STALL)\n") != std::string::npos;
            std::fprintf(stderr, "steps %d logged %d slow %d\n", steps, logged ? 1 : 0, secs >= 0.95 ? 1 : 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "steps 3 logged 1 slow 1");
}

}  // namespace
