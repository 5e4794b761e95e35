// The enhanced passes' GPU timing averages: which samples count, what a
// broken pair adds, and the lines after 240 counted runs.
#include "prism/enhanced/gpu_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace prism::enhanced {
namespace {

// Times are in nanoseconds and each sample holds three begin/end pairs, so 100 to 1'000'100 is
// 1.000 ms. A broken pair contributes 0 while the sample still counts, which pulls the average
// down instead of skewing it upwards.
TEST(GpuTiming, LightShadowSamplesCountEvenWhenAPairIsBroken) {
    struct Case {
        const char* what;
        // With half the samples odd, 2 ms in those and a backwards pair in the even ones averages
        // (120 * 2 + 120 * 0) / 240 = 1.000.
        uint64_t odd[6], even[6];  // alternating samples
        std::string line;
    };
    const Case cases[] = {
        {"three pairs of 1, 2 and 0.5 ms",
         {100, 1'000'100, 0, 2'000'000, 7, 500'007},
         {100, 1'000'100, 0, 2'000'000, 7, 500'007},
         "light shadows GPU (per mask, ms): depth pre-pass 1.000, shadow-map atlas 2.000, mask 0.500, total 3.500"},
        {"an end before its begin adds 0 but counts",
         {0, 2'000'000, 0, 0, 0, 0},
         {2'000'000, 0, 0, 0, 0, 0},
         "light shadows GPU (per mask, ms): depth pre-pass 1.000, shadow-map atlas 0.000, mask 0.000, total 1.000"},
        {"pairs a second or more apart add 0",
         {0, 4'000'000, 0, 1'000'000'000, 0, 0},
         {0, 4'000'000, 0, 1'000'000'000, 0, 0},
         "light shadows GPU (per mask, ms): depth pre-pass 4.000, shadow-map atlas 0.000, mask 0.000, total 4.000"},
    };
    for (const Case& c : cases) {
        TimingAverages a;
        for (uint32_t i = 0; i + 1 < kTimingSamples; ++i)
            EXPECT_EQ(add_shadow_sample(a, i % 2 ? c.odd : c.even), "") << c.what << " sample " << i;
        // The sample that completes the count returns the line. It passes c.odd to keep the
        // alternation even, as the loop stopped one short.
        EXPECT_EQ(add_shadow_sample(a, c.odd), c.line) << c.what;
        EXPECT_EQ(a.count, 0u) << c.what << ": the sums start again";
    }
}

TEST(GpuTiming, FlashlightSamplesWithABrokenPairDoNotCount) {
    const uint64_t good[2] = {1000, 501'000}, backwards[2] = {5, 5}, far[2] = {0, 2'000'000'000};
    TimingAverages a;
    uint32_t lines = 0;
    std::string last;
    // Of 720 calls only the 240 good ones may count. If broken pairs counted too, three lines
    // would come, averaging 0.167 instead of 0.500.
    for (uint32_t i = 0; i < kTimingSamples; ++i) {
        EXPECT_EQ(add_flashlight_sample(a, backwards, true), "");
        EXPECT_EQ(add_flashlight_sample(a, far, true), "");
        last = add_flashlight_sample(a, good, i % 2 == 0);
        lines += !last.empty();
    }
    EXPECT_EQ(lines, 1u) << "one line per 240 counted samples";
    // The last good sample passes false, so the beam label does not depend on that sample alone.
    EXPECT_EQ(last, "flashlight GPU (ms per frame): 0.500 (volumetric beam)");
}

}  // namespace
}  // namespace prism::enhanced
