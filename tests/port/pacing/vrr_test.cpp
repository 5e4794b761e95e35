// Variable-refresh detection from the intervals between vertical blanks, and
// the switches as the environment gives them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/port/pacing/fake_display.h"

namespace pacing_test {
namespace {

// Vertical blanks at the given intervals (ms), one after the other.
void blanks(FakeDisplay& d, std::initializer_list<double> pattern, int count) {
    // The whole pattern is repeated `count` times, so the number of blanks is `count` times the
    // pattern's length. The first blank noted on a fresh display has no predecessor, which leaves
    // one interval fewer than blanks.
    for (int i = 0; i < count; ++i)
        for (double ms : pattern) {
            // The pacer's clock counts nanoseconds, so 22.22 ms moves it by about 22,222,222. The
            // clock moves before the blank is noted, so each pattern entry is the gap in front of
            // its blank.
            d.clock += static_cast<s64>(ms * 1e6);
            d.pacer->noteVblank(d.clock);
        }
}

TEST(PacingVrr, FortyFiveFramesOnA144HzModeAreDetectedOnce) {
    FakeDisplay d;
    d.rate = 144;
    // One refresh at 144 Hz lasts 6.94 ms, so 22.22 ms is 3.2 refreshes and fits no whole
    // multiple.
    blanks(d, {1000.0 / 45}, 120);  // 119 intervals
    d.pacer->detectVrr(144);
    EXPECT_FALSE(d.pacer->vrrDetected());
    // One more blank completes the 120th interval, the number the expected log line reports.
    blanks(d, {1000.0 / 45}, 1);
    d.pacer->detectVrr(144);
    EXPECT_TRUE(d.pacer->vrrDetected());
    // Further intervals of the same kind must not log again: the size check below would see a
    // second line.
    blanks(d, {1000.0 / 45}, 30);
    d.pacer->detectVrr(144);
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0],
              "[pacing] variable refresh rate detected (120 of 120 refresh intervals off the 144.00 Hz grid)");
    // Automatic: variable refresh now paces the grid below the top rate.
    EXPECT_TRUE(d.pacer->vrrActive());
    // Setting 2 takes precedence over the detection. No blank and no call to detectVrr() comes in
    // between, so the setting alone changes the answer.
    d.settings.vrr = 2;
    EXPECT_FALSE(d.pacer->vrrActive());
    // A changed display rate clears the detection; it may come again.
    d.pacer->detectVrr(0);
    EXPECT_FALSE(d.pacer->vrrDetected());
    // No blanks were added after the rate was cleared, so the intervals already noted are enough
    // to detect again at once. This second detection writes its own line, hence two lines in
    // total.
    d.pacer->detectVrr(144);
    EXPECT_TRUE(d.pacer->vrrDetected());
    EXPECT_EQ(d.lines.size(), 2u);
}

TEST(PacingVrr, FixedRefreshWithMissedBlanksAndNoiseIsNotDetected) {
    FakeDisplay d;
    // 60 Hz with a missed blank now and then (k = 2), 0.5 ms of noise and
    // a long gap that is not counted.
    blanks(d, {16.9, 16.4, 33.6, 16.7, 16.5, 16.8, 120.0, 16.6}, 60);
    // A refresh at 60 Hz lasts 16.67 ms. The worst short interval, 16.4 ms, is 0.27 ms off, and
    // 33.6 ms is 0.27 ms off two refreshes, so a tolerance tighter than that would break this
    // test.
    d.pacer->detectVrr(60);
    EXPECT_FALSE(d.pacer->vrrDetected());
    // A rate of 0 gives no grid to compare with, so the same intervals must not count as variable
    // refresh.
    d.pacer->detectVrr(0);
    EXPECT_FALSE(d.pacer->vrrDetected());
}

TEST(PacingVrr, FewerThanAHundredCountedIntervalsDecideNothing) {
    FakeDisplay d;
    // 150 intervals, 60 of them over 60 ms (not counted): 90 counted.
    blanks(d, {22.2, 22.2, 22.2, 70.0, 70.0}, 30);
    // The 22.2 ms intervals are as far off the 144 Hz grid as those in the first test, so it is
    // the number of counted intervals that holds the detection back.
    d.pacer->detectVrr(144);
    EXPECT_FALSE(d.pacer->vrrDetected());
}

TEST(PacingSwitches, ReadFromTheEnvironment) {
    // The rows pin how odd values are read. The divisor is clamped to 1 through 4, even for a
    // number too large for 32 bits. A stall needs all three of its parts, so "2.5,40" leaves it
    // off. "yes" does not switch Gamescope on, and "on" does not keep present timing on.
    struct Case {
        const char* name;
        const char* value;  // null: unset
        // A plain function pointer is enough because the lambdas capture nothing; a check that
        // needed a capture would not convert.
        bool (*check)(const PacingSwitches&);
    } cases[] = {
        {"QV_GAMESCOPE", "1", [](const PacingSwitches& s) { return s.gamescope; }},
        {"QV_GAMESCOPE", "yes", [](const PacingSwitches& s) { return !s.gamescope; }},
        {"QV_PRESENT_TIMING", nullptr, [](const PacingSwitches& s) { return s.presentTiming; }},
        {"QV_PRESENT_TIMING", "0", [](const PacingSwitches& s) { return !s.presentTiming; }},
        {"QV_PRESENT_TIMING", "on", [](const PacingSwitches& s) { return !s.presentTiming; }},
        {"QV_PACING_DIVISOR", "3", [](const PacingSwitches& s) { return s.divisor == 3; }},
        {"QV_PACING_DIVISOR", "-5", [](const PacingSwitches& s) { return s.divisor == 1; }},
        {"QV_PACING_DIVISOR", "99999999999", [](const PacingSwitches& s) { return s.divisor == 4; }},
        {"QV_PACING_STALL", "2.5,40,1",
         [](const PacingSwitches& s) { return s.stallStart == 2.5 && s.stallMs == 40 && s.stallWindow == 1; }},
        {"QV_PACING_STALL", "2.5,40", [](const PacingSwitches& s) { return s.stallMs == 0; }},
        {"QV_PACING_GRACE", "0", [](const PacingSwitches& s) { return !s.grace; }},
        {"QV_PACING_FLOOR_RELEASE", "0", [](const PacingSwitches& s) { return !s.floorRelease; }},
        {"QV_PRESENT_HOLD", "0", [](const PacingSwitches& s) { return !s.presentHold; }},
        {"QV_KEEP_WARM_CAP", "0.5", [](const PacingSwitches& s) { return s.keepWarmCap == 0.5; }},
        {"QV_NO_VBLANK", "", [](const PacingSwitches& s) { return s.noVblank; }},
        {"QV_PERF_LOG", nullptr, [](const PacingSwitches& s) { return s.perfPeriod == 60; }},
        {"QV_PERF_LOG", "0", [](const PacingSwitches& s) { return s.perfPeriod == 0; }},
        {"QV_PACING_LOG", "/tmp/p.log", [](const PacingSwitches& s) { return s.logPath == "/tmp/p.log"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "=" << (c.value ? c.value : "(unset)"));
        // The variable is removed for a null value so that one inherited from the shell cannot
        // stand in for the default under test.
        if (c.value) setenv(c.name, c.value, 1);
        else unsetenv(c.name);
        EXPECT_TRUE(c.check(PacingSwitches::fromEnvironment()));
        // Several rows share a name and others expect defaults, so no row may leave its value
        // behind.
        unsetenv(c.name);
    }
    // Unset, Gamescope is told from its desktop name.
    unsetenv("QV_GAMESCOPE");
    // This one is cleared too, so that a run inside a Gamescope session still leaves the desktop
    // name as the deciding hint.
    unsetenv("GAMESCOPE_WAYLAND_DISPLAY");
    setenv("XDG_CURRENT_DESKTOP", "gamescope", 1);
    EXPECT_TRUE(PacingSwitches::fromEnvironment().gamescope);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    EXPECT_FALSE(PacingSwitches::fromEnvironment().gamescope);
    unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(PacingSwitches, GamescopeForcesVsyncUnlessToldNot) {
    for (bool forced : {true, false}) {
        PacingSwitches sw = FakeDisplay::quiet();
        sw.gamescope = true;
        sw.gamescopeVsync = forced;
        FakeDisplay d(sw);
        // With the setting off, a true result can come only from the forcing switch.
        d.settings.vsync = false;
        EXPECT_EQ(d.pacer->vsyncEffective(), forced);
    }
}

}  // namespace
}  // namespace pacing_test
