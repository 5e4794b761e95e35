// The audio DMA thread against SDL's dummy audio driver, which drains in real
// time, for ten seconds: after warm-up the queue stays near its target and
// never runs dry; the thread then stops and joins.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "src/recomp/console/audio/dma_thread.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/console/core/memory.h"

namespace {

using namespace recomp;

TEST(AudioDmaDevice, QueueHoldsItsTargetForTenSeconds) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("QV_AUDIO");
    ASSERT_NE(allocGuestMemory(), nullptr);
    audio::start(audio::kRate32k);
    ASSERT_TRUE(audio::isOpen()) << "the dummy driver opens";
    audio::ai().dmaStart.store(0x80400000);
    audio::ai().dmaLength.store(560 * 4);
    audio::ai().running.store(true);
    audio::startDmaThread();
    const double p = 560.0 / audio::kRate32k;
    const double target = std::max(0.04, 3 * p);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // warm-up
    const std::uint32_t dryAfterWarmUp = audio::dmaDryRuns();
    double sum = 0, low = 1e9;
    int n = 0;
    for (int i = 0; i < 160; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double q = audio::queuedSeconds();
        sum += q;
        low = std::min(low, q);
        ++n;
    }
    audio::stopDmaThread();
    EXPECT_FALSE(audio::dmaThreadRunning());
    EXPECT_EQ(audio::dmaDryRuns(), dryAfterWarmUp) << "no dry runs after warm-up";
    EXPECT_NEAR(sum / n, target, 2 * p) << "queue average near the target";
    EXPECT_GT(low, 0.0) << "never empty";
    EXPECT_GT(audio::framesSubmitted(), 400u * 560u);
    audio::shutdown();
}

}  // namespace
