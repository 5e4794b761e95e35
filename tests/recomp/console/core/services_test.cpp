// The host clock conversion and the switches of neighbouring services that
// the core reads.

#include <gtest/gtest.h>

#include <cstdlib>

#include "src/recomp/console/audio/dsp/audio_log.h"
#include "src/recomp/console/core/host_clock.h"
#include "tests/recomp/test_support.h"

using namespace recomp;

TEST(HostClock, CounterToNanoseconds) {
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
        EXPECT_EQ(counterToNanos(k.counter, k.frequency), k.ns) << k.counter << " @ " << k.frequency;
    const std::int64_t a = hostNanos();
    const std::int64_t b = hostNanos();
    EXPECT_LE(a, b);
}

TEST(AudioLogSwitch, SetAndNotStartingWithZero) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    } cases[] = {{nullptr, false}, {"", false},   {"0", false}, {"0yes", false},
                 {"1", true},      {"yes", true}, {" 0", true}};
    for (const auto& k : cases) {
        auto r = rtest::runChild([&] {
            if (k.value) setenv("QV_AUDIO_LOG", k.value, 1);
            else unsetenv("QV_AUDIO_LOG");
            std::printf("%d", audio::logEnabled() ? 1 : 0);
        });
        EXPECT_EQ(r.out, k.on ? "1" : "0") << (k.value ? k.value : "(unset)");
    }
}
