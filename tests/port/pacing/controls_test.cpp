// The controls that keep paced frames steady, on a virtual clock: the
// adaptive floor, the frame-ahead limit, GPU keep-warm and the present hold.
#include <gtest/gtest.h>

#include "tests/port/pacing/fake_display.h"

namespace pacing_test {
namespace {

constexpr s64 kMs = 1'000'000;
constexpr double kP = 1.0 / 60;

// Frame stamps handed straight to the floor, the period being the floor in
// force or the target's, as the wait computes it.
struct FloorDriver {
    FakeDisplay d;
    s64 at;
    explicit FloorDriver(PacingSwitches sw = FakeDisplay::quiet()) : d(sw), at(d.clock) {
        d.pacer->updateFloor(at, kP, kP, true);
    }
    void interval(s64 ns) {
        at += ns;
        d.clock = at;
        d.pacer->updateFloor(at, std::max(d.pacer->floor(), kP), kP, true);
    }
};

TEST(PacingFloor, HalfOfTwentyFramesLateRaisesTheFloor) {
    FloorDriver f;
    for (int i = 0; i < 19; ++i) f.interval(i % 2 ? 20 * kMs : 16'666'667);
    EXPECT_EQ(f.d.pacer->floor(), 0);
    f.interval(20 * kMs);
    ASSERT_EQ(f.d.lines.size(), 1u);
    EXPECT_EQ(f.d.lines[0],
              "[pacing] frame rate not sustained (10 of 20 frames late in 1 s, 0 by >25%; 18.3 ms achieved vs 16.7 "
              "ms): limited to 53.0 fps");
    EXPECT_NEAR(f.d.pacer->floor(), 1.03 * 0.0183333, 1e-6);
    EXPECT_EQ(f.d.pacer->slowdowns(), 1u);
}

TEST(PacingFloor, VeryLateFramesRaiseItSoonerToAtLeastFivePercentAboveThePeriod) {
    FloorDriver f;
    // Fifteen frames, four of them more than 25 % late.
    for (int i = 0; i < 11; ++i) f.interval(16'666'667);
    for (int i = 0; i < 3; ++i) f.interval(21 * kMs);
    EXPECT_EQ(f.d.pacer->floor(), 0);
    f.interval(21 * kMs);
    EXPECT_EQ(f.d.pacer->slowdowns(), 1u);
    EXPECT_GE(f.d.pacer->floor(), 1.05 * kP);
}

TEST(PacingFloor, AHitchGivesASecondOfGraceInsteadOfARaise) {
    FloorDriver f;
    for (int i = 0; i < 10; ++i) f.interval(16'666'667);
    // Not a hitch yet: 3.5 periods is within max(period + 50 ms, 3 periods).
    f.interval(58'333'333);
    EXPECT_EQ(f.d.pacer->hitches(), 0u);
    f.interval(70 * kMs);
    EXPECT_EQ(f.d.pacer->hitches(), 1u);
    EXPECT_EQ(f.d.pacer->floor(), 0);
    // Late frames inside the second of grace are not judged...
    for (int i = 0; i < 40; ++i) f.interval(20 * kMs);
    EXPECT_EQ(f.d.pacer->slowdowns(), 0u);
    // ...after it they are: ten more in it, then twenty judged.
    for (int i = 0; i < 28; ++i) f.interval(20 * kMs);
    EXPECT_EQ(f.d.pacer->slowdowns(), 0u);
    f.interval(20 * kMs);
    EXPECT_EQ(f.d.pacer->slowdowns(), 1u);

    PacingSwitches sw = FakeDisplay::quiet();
    sw.grace = false;
    FloorDriver g(sw);
    g.interval(70 * kMs);
    for (int i = 0; i < 20; ++i) g.interval(20 * kMs);
    EXPECT_EQ(g.d.pacer->slowdowns(), 1u);
}

// Through whole frames: a stretch of slow host steps raises the floor, then
// fast ones. With the early release the floor goes at once; without it the
// floor holds within 3 % for 10 s and then sinks 2 % a frame to nothing.
TEST(PacingFloor, RaisedFloorHoldsReleasesAndDecays) {
    for (bool release : {true, false}) {
        SCOPED_TRACE(release ? "with early release" : "without early release");
        PacingSwitches sw = FakeDisplay::quiet();
        sw.presentHold = false;
        sw.floorRelease = release;
        FakeDisplay d(sw);
        d.settings.vsync = false;
        d.gpuNs = 2 * kMs;
        while (d.pacer->slowdowns() == 0 && d.framesBegun < 200) d.frame(20 * kMs);
        ASSERT_EQ(d.pacer->slowdowns(), 1u);
        const double raised = d.pacer->floor();
        const s64 raisedAt = d.clock;
        EXPECT_NEAR(raised, 1.03 * 0.020, 0.0005);
        d.frame(20 * kMs);
        EXPECT_EQ(d.pacer->statusText().substr(d.pacer->statusText().find(' ')),
                  " fps (PC too slow for 60: CPU 20.0 ms per frame)");

        std::vector<double> floors;
        while (d.clock - raisedAt < 12'000 * kMs) {
            d.frame(2 * kMs);
            floors.push_back(d.pacer->floor());
            if (d.clock - raisedAt < 9'900 * kMs && !release) {
                ASSERT_GE(floors.back(), 0.97 * raised - 1e-12);
            }
        }
        EXPECT_EQ(d.pacer->floor(), 0);
        EXPECT_EQ(d.pacer->slowdowns(), 1u);
        // Once sinking, 2 % a frame until it switches off at the base period.
        size_t sinking = 0;  // frames after the raise until the floor sinks below its hold
        while (floors[sinking] >= 0.97 * raised - 1e-12) ++sinking;
        ASSERT_GT(sinking, 0u);
        for (size_t i = sinking; floors[i] != 0; ++i) EXPECT_NEAR(floors[i], floors[i - 1] * 0.98, 1e-12);
        if (release) {
            EXPECT_TRUE(d.logged("[pacing] frames cost 2.0 ms again (target 16.7 ms): the rate climbs back from"));
            EXPECT_LT(sinking, 150u);  // about a second: well inside the 10 s hold
        } else {
            EXPECT_FALSE(d.logged("[pacing] frames cost"));
            EXPECT_GT(sinking, 400u);
        }
    }
}

TEST(PacingFrameAhead, EightMissesTurnTheLimitOffAndThirtyReportsBackOn) {
    FakeDisplay d;
    bool reported = false;
    d.completed = [&](u64, u64) { return reported; };
    for (int i = 0; i < 8; ++i) d.pacer->frameAheadLimit(10 + i);
    EXPECT_FALSE(d.pacer->frameAheadOn());
    EXPECT_EQ(d.completionTimeouts, std::vector<u64>(8, 50'000'000));
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0],
              "[pacing] 8 frames in a row were not reported finished by the GPU within 50 ms (a slow GPU, or present "
              "timing not working: 12 frames never reported): frames are paced by the timer alone, without the "
              "frame-ahead limit");
    // Off: only asked, never waited for; a miss starts the count again.
    d.completionTimeouts.clear();
    reported = true;
    for (int i = 0; i < 29; ++i) d.pacer->frameAheadLimit(20 + i);
    reported = false;
    d.pacer->frameAheadLimit(50);
    reported = true;
    for (int i = 0; i < 29; ++i) d.pacer->frameAheadLimit(60 + i);
    EXPECT_FALSE(d.pacer->frameAheadOn());
    EXPECT_EQ(d.completionTimeouts, std::vector<u64>(59, 0));
    d.pacer->frameAheadLimit(90);
    EXPECT_TRUE(d.pacer->frameAheadOn());
    EXPECT_EQ(d.lines.back(), "[pacing] GPU frame completions are reported again: frame-ahead limit back on");
    d.pacer->frameAheadLimit(91);
    EXPECT_EQ(d.completionTimeouts.back(), 50'000'000u);
}

TEST(PacingFrameAhead, TimedFramesWaitForAllButTheLastFrame) {
    FakeDisplay d;
    d.settings.vsync = false;
    std::vector<u64> asked;
    d.completed = [&](u64 frame, u64) {
        asked.push_back(frame);
        return true;
    };
    for (int i = 0; i < 4; ++i) d.frame();
    EXPECT_EQ(asked, (std::vector<u64>{1, 2}));
    // Vertical-blank-free FIFO frames never wait.
    d.settings.vsync = true;
    d.frame();
    d.frame();
    EXPECT_EQ(asked.size(), 2u);
}

TEST(PacingKeepWarm, UnitsGrowWhileTheGpuIdlesAndShrinkOrStopWhenItIsBusy) {
    FakeDisplay d;
    // The heavy frames set the estimate; their time is within the band.
    for (int i = 0; i < 3; ++i) d.pacer->steerKeepWarm(0.006, kP);
    EXPECT_TRUE(d.keepWarm.empty());
    for (int i = 0; i < 6; ++i) d.pacer->steerKeepWarm(0.002, kP);
    EXPECT_EQ(d.keepWarm, (std::vector<u32>{2, 3, 4, 5, 7, 9}));
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0], "[pacing] GPU keep-warm running (1 starts since the last line; 2 units, heavy 6.0 ms)");
    for (int i = 0; i < 60; ++i) d.pacer->steerKeepWarm(0.002, kP);
    EXPECT_EQ(d.pacer->warmUnits(), 400u);
    d.pacer->steerKeepWarm(0.008, kP);  // above 1.15 x the estimate
    EXPECT_EQ(d.pacer->warmUnits(), 350u);
    d.pacer->steerKeepWarm(0.0065, kP);  // within the band: unchanged
    EXPECT_EQ(d.pacer->warmUnits(), 350u);
    d.pacer->steerKeepWarm(0.010, kP);  // above 1.6 x
    EXPECT_EQ(d.pacer->warmUnits(), 0u);
    // A restart within a minute counts without a line.
    d.pacer->steerKeepWarm(0.002, kP);
    EXPECT_EQ(d.pacer->warmUnits(), 2u);
    EXPECT_EQ(d.lines.size(), 1u);
    // Unwanted (the setting off): back to none.
    d.settings.gpuKeepWarm = false;
    d.pacer->steerKeepWarm(0.002, kP);
    EXPECT_EQ(d.keepWarm.back(), 0u);
}

TEST(PacingKeepWarm, NoEstimateAboveThreeMillisecondsNoKeepWarm) {
    FakeDisplay d;
    for (int i = 0; i < 20; ++i) d.pacer->steerKeepWarm(0.002, kP);
    EXPECT_TRUE(d.keepWarm.empty());
    // A GPU near its budget gets none either.
    for (int i = 0; i < 5; ++i) d.pacer->steerKeepWarm(0.0155, kP);
    EXPECT_TRUE(d.keepWarm.empty());
}

TEST(PacingHold, PresentsWaitForTheNinetiethPercentileOfRecentReadyTimes) {
    PacingSwitches sw = FakeDisplay::quiet();
    FakeDisplay d(sw);
    d.settings.vsync = false;
    // Ready 8 to 12 ms after the start; the 90th percentile of 16 is 12 ms.
    const s64 ready[16] = {8, 9, 10, 11, 12, 8, 9, 10, 11, 12, 8, 9, 10, 12, 12, 12};
    for (s64 r : ready) {
        d.frame(r * kMs);
        EXPECT_EQ(d.pacer->current().hold, 0);  // fewer than 16 ready times
    }
    EXPECT_EQ(d.pacer->readyTimes(), 16u);
    d.frame(8 * kMs);
    EXPECT_NEAR(d.pacer->current().hold, 0.004, 1e-9);
    EXPECT_NEAR(static_cast<double>(d.sleeps.back()), 4e6, 1);
    d.frame(13 * kMs);
    EXPECT_EQ(d.pacer->current().hold, 0);
    // A frame more than four periods late neither holds nor counts.
    d.frame(80 * kMs);
    EXPECT_EQ(d.pacer->readyTimes(), 0u);
}

TEST(PacingHold, OnlyInterpolatedTimerFramesAreHeld) {
    struct Case {
        const char* name;
        bool vsync, interpolating, holdSwitch;
    } cases[] = {
        {"FIFO", true, true, true},
        {"lockstep", false, false, true},
        {"switched off", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacingSwitches sw = FakeDisplay::quiet();
        sw.presentHold = c.holdSwitch;
        FakeDisplay d(sw);
        d.settings.vsync = c.vsync;
        d.interpolating = c.interpolating;
        for (int i = 0; i < 30; ++i) d.frame((i % 5 + 4) * kMs);
        EXPECT_EQ(d.pacer->readyTimes(), 0u);
        EXPECT_EQ(d.pacer->current().hold, 0);
        EXPECT_NE(d.pacer->current().holdStart, 0);
    }
}

TEST(PacingHold, TestStallSleepsBeforeTheHoldInsideItsWindow) {
    PacingSwitches sw = FakeDisplay::quiet();
    sw.stallStart = 1;
    sw.stallMs = 30;
    sw.stallWindow = 0.5;
    FakeDisplay d(sw);
    d.pacer->presentHold();
    EXPECT_TRUE(d.sleeps.empty());
    d.advance(1200 * kMs);
    d.pacer->presentHold();
    ASSERT_EQ(d.sleeps.size(), 1u);
    EXPECT_NEAR(static_cast<double>(d.sleeps[0]), 30e6, 1);
    d.advance(400 * kMs);
    d.pacer->presentHold();
    EXPECT_EQ(d.sleeps.size(), 1u);
}

}  // namespace
}  // namespace pacing_test
