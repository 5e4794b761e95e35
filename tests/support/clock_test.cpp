// The steady clock: the counter conversion, and values that are
// std::chrono::steady_clock's own (callers turn them into its time points).
#include "support/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(SteadyClock, CounterToNanoseconds) {
    struct Case {
        std::int64_t counter, frequency, ns;
    } cases[] = {
        {24000000, 24000000, 1000000000},                     // 24 MHz: c x 41 + c x 2 / 3
        {3, 24000000, 125},                                   // 123 + 2
        {10000000, 10000000, 1000000000},                     // 10 MHz: c x 100
        {4500000, 3000000, 1500000000},                       // any other frequency
        {1000000000000000LL, 3579545, 279365114840014582LL},  // no overflow on long uptimes
        {5, 1000000000, 5},
    };
    for (const auto& k : cases)
        EXPECT_EQ(support::counterToNanos(k.counter, k.frequency), k.ns) << k.counter << " @ " << k.frequency;
    const std::int64_t a = support::steadyNanos();
    const std::int64_t b = support::steadyNanos();
    EXPECT_LE(a, b);
}

TEST(SteadyClock, ReadsTheStandardSteadyClock) {
    const auto ns = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    for (int i = 0; i < 100; ++i) {
        const std::int64_t before = ns();
        const std::int64_t now = support::steadyNanos();
        const std::int64_t after = ns();
        ASSERT_LE(before, now);
        ASSERT_LE(now, after);
    }
}

}  // namespace
