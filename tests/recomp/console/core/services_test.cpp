// The switches of neighbouring services that the core reads.

#include <gtest/gtest.h>

#include <cstdlib>

#include "src/recomp/console/audio/dsp/audio_log.h"
#include "src/recomp/console/core/host_clock.h"
#include "tests/recomp/test_support.h"

using namespace recomp;

// The first character decides: "0yes" is off, and " 0" is on because it starts with a space.
TEST(AudioLogSwitch, SetAndNotStartingWithZero) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    } cases[] = {{nullptr, false}, {"", false},   {"0", false}, {"0yes", false},
                 {"1", true},      {"yes", true}, {" 0", true}};
    for (const auto& k : cases) {
        // A child for each value, so neither the environment nor a remembered answer reaches the
        // next case.
        auto r = rtest::runChild([&] {
            if (k.value) setenv("QV_AUDIO_LOG", k.value, 1);
            else unsetenv("QV_AUDIO_LOG");
            std::printf("%d", audio::logEnabled() ? 1 : 0);
        });
        EXPECT_EQ(r.out, k.on ? "1" : "0") << (k.value ? k.value : "(unset)");
    }
}
