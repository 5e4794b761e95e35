// The virtual clock on a source the test drives.
#include "prism/platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Tests the virtual clock mostly on a hand-driven source: fake_source returns g_now, so a test
// moves time by adding nanoseconds and can expect exact results. Installing a source restarts the
// clock, which gives each fixture test a fresh zero, full speed and no pauses. The tick conversion
// is checked on its own with plain numbers, and the last two tests run on the default source,
// where only the order of readings can be checked.
uint64_t g_now = 0;
uint64_t fake_source() { return g_now; }

class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the source is installed, and not zero, so that a first reading of 0 shows
        // that the clock counts from the moment of installation.
        g_now = 1000000000;
        prism::platform::clock::set_source(fake_source);
    }
    void TearDown() override { prism::platform::clock::set_source(nullptr); }
};

TEST_F(VirtualClock, StartsAtZeroAndFollowsTheSource) {
    EXPECT_EQ(prism::platform::clock::now(), 0);
    g_now += 5000;
    EXPECT_EQ(prism::platform::clock::now(), 5000);
    EXPECT_EQ(prism::platform::clock::scale(), 1.0f);
}

TEST_F(VirtualClock, ScaleAcceptsOnlyZeroAndPositiveFiniteValuesUpTo16) {
    struct Case {
        float in;
        float expected;
    } cases[] = {
        {-1.0f, 1.0f},
        {std::numeric_limits<float>::infinity(), 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {-std::numeric_limits<float>::infinity(), 1.0f},
        {100.0f, 16.0f},
        {0.5f, 0.5f},
        {-0.0f, 0.0f},
        {0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Back to 1 before each case, so a rejected value shows up as 1 and not as the scale left
        // by the case before. Negative and non-finite inputs are ignored, while 100 is clamped to
        // 16.
        prism::platform::clock::set_scale(1.0f);
        prism::platform::clock::set_scale(c.in);
        EXPECT_EQ(prism::platform::clock::scale(), c.expected) << c.in;
    }
}

TEST_F(VirtualClock, ScaleChangesRebaseSoTimeNeverJumps) {
    g_now += 1000;
    prism::platform::clock::set_scale(2.0f);
    EXPECT_EQ(prism::platform::clock::now(), 1000);
    g_now += 1000;
    // 1000 at normal speed plus 1000 at double speed. Applying the new scale to all the time since
    // the start would give 4000.
    EXPECT_EQ(prism::platform::clock::now(), 3000);
    prism::platform::clock::set_scale(0.0f);  // stands still without a pause bit
    g_now += 1000000;
    EXPECT_EQ(prism::platform::clock::now(), 3000);
    EXPECT_EQ(prism::platform::clock::paused_bits(), 0u);
    prism::platform::clock::set_scale(1.0f);
    g_now += 10;
    // The million nanoseconds that passed at scale 0 are not made up later: 3000 + 10.
    EXPECT_EQ(prism::platform::clock::now(), 3010);
}

TEST_F(VirtualClock, PauseReasonsAreBitsNotCounts) {
    g_now += 100;
    prism::platform::clock::set_paused(1, true);
    // Setting the same reason twice must need only one clear, which a counter would get wrong.
    prism::platform::clock::set_paused(1, true);
    g_now += 1000;
    EXPECT_EQ(prism::platform::clock::now(), 100);
    prism::platform::clock::set_paused(2, true);
    prism::platform::clock::set_paused(1, false);  // one clear resumes reason 1...
    g_now += 1000;
    EXPECT_EQ(prism::platform::clock::now(), 100);  // ...but reason 2 still holds it
    EXPECT_EQ(prism::platform::clock::paused_bits(), 2u);
    prism::platform::clock::set_paused(2, false);
    g_now += 50;
    // 100 + 50: the 2000 nanoseconds spent paused are left out.
    EXPECT_EQ(prism::platform::clock::now(), 150);
    prism::platform::clock::set_paused(2, false);  // clearing a clear bit changes nothing
    EXPECT_EQ(prism::platform::clock::now(), 150);
}

TEST_F(VirtualClock, ANewSourceStartsOver) {
    g_now += 777;
    prism::platform::clock::set_scale(3.0f);
    prism::platform::clock::set_paused(1, true);
    // Even the same function counts as a new source and resets time, scale and pause bits.
    prism::platform::clock::set_source(fake_source);
    EXPECT_EQ(prism::platform::clock::now(), 0);
    EXPECT_EQ(prism::platform::clock::scale(), 1.0f);
    EXPECT_EQ(prism::platform::clock::paused_bits(), 0u);
}

TEST(ClockTicks, CounterFrequencies) {
    // 24 MHz: 41 2/3 ns a tick; 10 MHz: 100 ns; others by division with remainder.
    EXPECT_EQ(prism::platform::clock::ticks_to_ns(24000000, 24000000), 1000000000u);
    EXPECT_EQ(prism::platform::clock::ticks_to_ns(3, 24000000), 125u);
    EXPECT_EQ(prism::platform::clock::ticks_to_ns(10000000, 10000000), 1000000000u);
    EXPECT_EQ(prism::platform::clock::ticks_to_ns(1234567, 1000000000), 1234567u);
    // Three whole seconds and one tick over: 1000000000 / 3579545 is 279.36, rounded down to 279.
    EXPECT_EQ(prism::platform::clock::ticks_to_ns(3579545 * 3 + 1, 3579545), 3000000000u + 279u);
    // A huge count at a high frequency does not overflow in the remainder step.
    EXPECT_EQ(prism::platform::clock::ticks_to_ns(59999999999ull, 30000000000ull), 1999999999u);
}

TEST(ClockConcurrency, NeverRunsBackwardsWhileOtherThreadsPauseAndRescale) {
    prism::platform::clock::set_source(nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            int64_t last = prism::platform::clock::now();
            while (!stop.load()) {
                const int64_t t = prism::platform::clock::now();
                // Each reader compares only with its own previous reading. Equal readings are
                // fine, as the clock may be paused or at scale 0.
                if (t < last) backwards.fetch_add(1);
                last = t;
                std::this_thread::yield();
            }
        });
    }
    const float scales[] = {0.5f, 1.0f, 2.0f, 0.0f, 16.0f};
    for (int i = 0; i < 2000; ++i) {
        prism::platform::clock::set_scale(scales[i % 5]);
        // Works in rounds of four: set bit 1, set bit 2, clear bit 1, clear bit 2. As 2000 is a
        // multiple of four, both bits end up clear.
        prism::platform::clock::set_paused(1u << (i % 2), (i / 2) % 2 == 0);
    }
    // The readers loop until they see this, so it must come before the joins.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(backwards.load(), 0);
    // Drops the scale of 16 left by the last round, so later tests start from a fresh clock.
    prism::platform::clock::set_source(nullptr);
}

TEST(ClockDefaultSource, MovesWithRealTime) {
    // Installing the source also ensures normal speed and no pause, without which the clock might
    // not move.
    prism::platform::clock::set_source(nullptr);
    const int64_t a = prism::platform::clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(prism::platform::clock::now(), a);
}

}  // namespace
