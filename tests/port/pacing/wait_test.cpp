// The wait before each frame on a virtual clock: the mode and period chosen
// from the settings and the display, the timer grid, the vertical-blank
// cadence, the status text and the rate the menu offers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/port/pacing/fake_display.h"

namespace pacing_test {
namespace {

constexpr s64 kMs = 1'000'000;

TEST(PacingWait, ModeAndPeriodFromSettingsAndDisplay) {
    struct Case {
        const char* name;
        bool interpolating;
        int fps;
        float rate;
        bool vsync, unlimited;
        int vrr, divisorSwitch;
        bool vblanks;  // a live vertical-blank thread
        char mode;
        double period;  // s; for L and U the record's target instead
        u32 divisor;
    } cases[] = {
        {"lockstep", false, 60, 60, true, false, 0, 1, true, 'L', 1001.0 / 30000.0, 1},
        {"unlimited", true, 60, 60, true, true, 0, 1, true, 'U', 0, 1},
        {"60 on 60 Hz", true, 60, 60, true, false, 0, 1, true, 'F', 1.0 / 60, 1},
        {"59 on 60 Hz is one refresh", true, 59, 60, true, false, 0, 1, true, 'F', 1.0 / 60, 1},
        {"45 on 60 Hz, vertical blanks", true, 45, 60, true, false, 0, 1, true, 'V', 2.0 / 60, 2},
        {"45 on 60 Hz, no vertical blanks", true, 45, 60, true, false, 0, 1, false, 'G', 2.0 / 60, 2},
        {"40 on 240 Hz: divisor capped at 4", true, 40, 240, true, false, 0, 1, false, 'G', 4.0 / 240, 4},
        {"divisor switch 3 on 60 Hz", true, 60, 60, true, false, 0, 3, true, 'V', 3.0 / 60, 3},
        {"VSync off", true, 60, 144, false, false, 0, 1, true, 'G', 1.0 / 60, 1},
        {"refresh rate unknown", true, 50, 0, true, false, 0, 1, false, 'G', 1.0 / 50, 1},
        {"VRR on 144 Hz, target 144", true, 144, 144, true, false, 1, 1, true, 'G', 1.0 / 139.68, 1},
        {"VRR on 60 Hz, target 120", true, 120, 60, true, false, 1, 1, true, 'G', 1.0 / 57, 1},
        {"VRR off by setting 2", true, 60, 60, true, false, 2, 1, true, 'F', 1.0 / 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacingSwitches sw = FakeDisplay::quiet();
        sw.divisor = c.divisorSwitch;
        FakeDisplay d(sw);
        d.interpolating = c.interpolating;
        d.fps = c.fps;
        d.rate = c.rate;
        d.settings.vsync = c.vsync;
        d.settings.unlimitedFps = c.unlimited;
        d.settings.vrr = c.vrr;
        if (c.vblanks) {
            d.vblankNs = static_cast<s64>(1e9 / c.rate);
            d.nextVblank = d.clock + 1;
            d.advance(50 * kMs);
        }
        for (int i = 0; i < 3; ++i) d.frame();
        const FrameRecord& r = d.pacer->current();
        EXPECT_EQ(r.mode, c.mode);
        if (c.mode == 'L' || c.mode == 'U') {
            EXPECT_NEAR(r.target, c.period, 1e-9);
        } else {
            EXPECT_NEAR(r.period, c.period, 1e-9);
            EXPECT_NEAR(r.target, 1.0 / c.fps, 1e-12);
        }
        if (c.mode == 'V' || (c.mode == 'G' && c.vsync && c.rate > 0 && c.vrr != 1)) {
            EXPECT_EQ(d.pacer->divisor(), c.divisor);
        }
        if (c.mode == 'L') {
            EXPECT_EQ(d.pacer->statusText(), "");
        }
        // Only the timer grid and vertical blanks wait.
        if (c.mode == 'L' || c.mode == 'U' || c.mode == 'F') {
            EXPECT_TRUE(d.sleeps.empty());
        }
    }
}

TEST(PacingWait, TimerGridKeepsItsPointsAndRestartsWhenMoreThanHalfAPeriodLate) {
    PacingSwitches sw = FakeDisplay::quiet();
    sw.presentHold = false;
    FakeDisplay d(sw);
    d.settings.vsync = false;
    const s64 p = static_cast<s64>(1e9 / 60);
    d.frame();
    const s64 grid = d.pacer->current().sched;
    for (int k = 1; k <= 5; ++k) {
        d.frame(3 * kMs);
        EXPECT_EQ(d.pacer->current().sched, grid + k * p);
        EXPECT_EQ(d.pacer->current().woke, grid + k * p);
    }
    // 0.4 periods late: the grid holds and the frame starts at once.
    d.runTo(grid + 6 * p + 4 * p / 10);
    const size_t sleeps = d.sleeps.size();
    d.frame();
    EXPECT_EQ(d.pacer->current().sched, grid + 6 * p);
    EXPECT_EQ(d.sleeps.size(), sleeps);
    // 0.6 periods late: the grid restarts at the frame's entry.
    d.runTo(grid + 7 * p + 6 * p / 10);
    const s64 entered = d.clock;
    d.frame();
    EXPECT_EQ(d.pacer->current().sched, entered);
    d.frame();
    EXPECT_EQ(d.pacer->current().sched, entered + p);
    EXPECT_EQ(d.pacer->presentTime(), entered + p);
}

TEST(PacingWait, VerticalBlanksPaceEveryDthAndFallBackToTheGridWhenTheyStop) {
    FakeDisplay d;
    d.fps = 45;  // two refreshes of 60 Hz a frame
    d.vblankNs = static_cast<s64>(1e9 / 60);
    d.nextVblank = d.clock + 3 * kMs;
    const s64 firstBlank = d.nextVblank;
    d.advance(40 * kMs);
    std::vector<s64> starts;
    for (int i = 0; i < 8; ++i) {
        d.frame(4 * kMs);
        ASSERT_EQ(d.pacer->current().mode, 'V');
        starts.push_back(d.pacer->current().sched);
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i] - starts[i - 1], 2 * d.vblankNs);
        // Each start is a vertical blank's time.
        EXPECT_EQ((starts[i] - firstBlank) % d.vblankNs, 0);
    }
    EXPECT_EQ(d.pacer->statusText().substr(d.pacer->statusText().find('=')), "= 60 Hz / 2");
    // The thread goes quiet: 200 ms after the last blank the grid takes over.
    d.vblankNs = 0;
    d.advance(250 * kMs);
    d.frame();
    EXPECT_EQ(d.pacer->current().mode, 'G');
    EXPECT_NEAR(d.pacer->current().period, 2.0 / 60, 1e-12);
}

TEST(PacingWait, ModeSwitchRestartsTheScheduleAndSkipsTheFloorUpdate) {
    PacingSwitches sw = FakeDisplay::quiet();
    sw.presentHold = false;
    FakeDisplay d(sw);
    d.fps = 45;
    d.frame();
    d.frame();
    ASSERT_EQ(d.pacer->current().mode, 'G');
    // Vertical blanks appear after a long gap: the switching frame's interval
    // would be a hitch if it were judged.
    d.vblankNs = static_cast<s64>(1e9 / 60);
    d.nextVblank = d.clock + 300 * kMs;
    d.advance(310 * kMs);
    d.frame();
    EXPECT_EQ(d.pacer->current().mode, 'V');
    EXPECT_EQ(d.pacer->hitches(), 0u);
    d.frame();
    d.vblankNs = 0;
    d.advance(400 * kMs);
    const s64 entered = d.clock;
    d.frame();
    EXPECT_EQ(d.pacer->current().mode, 'G');
    EXPECT_EQ(d.pacer->hitches(), 0u);
    // The grid begins afresh one period after the entry.
    EXPECT_EQ(d.pacer->current().sched, entered + static_cast<s64>(2.0 / 60 * 1e9));
    // The same long gap within one mode is a hitch.
    d.advance(400 * kMs);
    d.frame();
    EXPECT_EQ(d.pacer->hitches(), 1u);
}

// Before its wait, each frame reports the focus, takes the present timings
// and then runs the periodic memory report.
TEST(PacingWait, UpkeepRunsInItsOrderOnceAFrame) {
    FakeDisplay d;
    d.frame();
    d.frame();
    const std::vector<std::string> once{"focus", "timings", "memory"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(d.upkeepSteps, twice);
}

TEST(PacingWait, StatusTextPerMode) {
    struct Case {
        const char* name;
        int fps;
        float rate;
        bool vsync, unlimited;
        int vrr;
        const char* text;
    } cases[] = {
        {"fifo", 60, 60, true, false, 0, "60 fps (60 Hz)"},
        {"grid", 50, 60, false, false, 0, "50 fps"},
        {"variable refresh", 100, 144, true, false, 1, "100 fps (variable refresh)"},
        {"unlimited", 60, 60, true, true, 0, "60 fps (unlimited, VSync on)"},
        {"unlimited without VSync", 60, 60, false, true, 0, "60 fps (unlimited)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplay d;
        d.fps = c.fps;
        d.rate = c.rate;
        d.settings = PacingSettings{c.unlimited, c.vsync, c.vrr, true};
        // Frames arrive at the target rate whoever paces them.
        const s64 p = static_cast<s64>(1e9 / c.fps);
        for (int i = 0; i < 2 * c.fps; ++i) {
            const s64 next = d.clock + p;
            d.frame(kMs);
            d.runTo(next);
        }
        EXPECT_EQ(d.pacer->statusText(), c.text);
    }
}

TEST(PacingWait, PacedRateOffersWholeDivisorsOfTheRefresh) {
    struct Case {
        float rate;
        bool vsync;
        int vrr, shown;
        float paced;
    } cases[] = {
        {60, true, 0, 45, 30}, {60, true, 0, 60, 60},  {144, true, 0, 72, 72}, {240, true, 0, 40, 60},
        {60, false, 0, 60, 0}, {144, true, 1, 60, 0},  {0, true, 0, 60, 0},    {60, true, 0, 0, 0},
        {60, true, 0, 59, 60}, {165, true, 0, 60, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, shown " << c.shown);
        FakeDisplay d;
        d.rate = c.rate;
        d.settings.vsync = c.vsync;
        d.settings.vrr = c.vrr;
        EXPECT_FLOAT_EQ(d.pacer->pacedRate(c.shown), c.paced);
    }
}

TEST(PacingWait, MeasuredRateOverTheLastSecond) {
    FakeDisplay d;
    d.interpolating = true;
    d.settings.unlimitedFps = true;
    EXPECT_EQ(d.pacer->measuredFps(), 0.0f);
    d.frame(0);
    EXPECT_EQ(d.pacer->measuredFps(), 0.0f);
    // Two stamps of one instant measure nothing (no division by zero).
    d.frame(0);
    EXPECT_EQ(d.pacer->measuredFps(), 0.0f);
    for (int i = 0; i < 300; ++i) d.frame(5 * kMs);
    EXPECT_NEAR(d.pacer->measuredFps(), 200.0, 0.5);
    // Only the last second counts.
    for (int i = 0; i < 150; ++i) d.frame(10 * kMs);
    EXPECT_NEAR(d.pacer->measuredFps(), 100.0, 0.5);
}

}  // namespace
}  // namespace pacing_test
