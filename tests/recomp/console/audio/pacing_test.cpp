// The DMA thread's control law against a scripted device queue on a virtual
// clock: the period factor, the queue target, dry runs and their decay.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/recomp/console/audio/dma_thread.h"

namespace {

using recomp::audio::Pacer;

constexpr double kP = 560.0 / 32028.46975088968;  // one block of 560 frames
constexpr std::int64_t kNs = 1000000000;

std::int64_t ns(double s) { return std::int64_t(s * 1e9); }

TEST(AudioPacing, PeriodFactorFollowsQueueAgainstTarget) {
    struct Case {
        double q;       // queued seconds, also the first smoothed value
        double factor;  // expected stretch of the period
    };
    const double target = std::max(0.04, 3 * kP);
    const Case cases[] = {
        {kP / 2, 0.5},          // below one block: half a period
        {target, 1.0},          // on target
        {target + 0.01, 1.02},  // a little above: slower
        {target + 0.5, 1.05},   // far above: capped
        {kP * 1.01, 0.95},      // far below but above a block: capped
    };
    for (const Case& c : cases) {
        Pacer p;
        const std::int64_t next = p.nextBlock(0, 0, kP, true, c.q);
        EXPECT_NEAR(double(next) / double(ns(kP)), c.factor, 1e-6) << c.q;
    }
    // Never before now.
    Pacer p;
    EXPECT_EQ(p.nextBlock(ns(10), 0, kP, true, 0.2), ns(10));
}

TEST(AudioPacing, WithoutADeviceTheClockFreeRunsAndSnapsBack) {
    Pacer p;
    EXPECT_EQ(p.nextBlock(0, 0, kP, false, 0), ns(kP));
    EXPECT_EQ(p.nextBlock(ns(0.05), ns(0.01), kP, false, 0), ns(0.01) + ns(kP)) << "50 ms late is kept";
    EXPECT_EQ(p.nextBlock(ns(0.2), 0, kP, false, 0), ns(0.2)) << "over 100 ms behind snaps to now";
}

TEST(AudioPacing, DryRunsRaiseTheTargetAfterWarmUpAndDecayAfterThirtySeconds) {
    Pacer p;
    std::int64_t t = ns(1);
    for (int i = 0; i < 20; ++i, t += ns(kP)) p.afterBlock(t, kP, 0.0, 0.0);
    EXPECT_EQ(p.dryRuns(), 0u) << "the first 20 blocks after a start never count";
    for (int i = 0; i < 10; ++i, t += ns(kP)) p.afterBlock(t, kP, 0.0, 0.0);
    EXPECT_EQ(p.dryRuns(), 10u);
    EXPECT_EQ(p.extra(), 6) << "at most six extra blocks";
    EXPECT_NEAR(p.target(kP), 6 * kP + std::max(0.04, 3 * kP), 1e-12);
    // 31 s of healthy blocks lower it by one.
    const std::int64_t end = t + 31 * kNs;
    for (; t < end; t += ns(kP)) p.afterBlock(t, kP, 0.05, 0.0);
    EXPECT_EQ(p.extra(), 5);

    Pacer fixed(2);
    t = ns(1);
    for (int i = 0; i < 40; ++i, t += ns(kP)) fixed.afterBlock(t, kP, 0.0, 0.0);
    EXPECT_EQ(fixed.extra(), 2) << "a configured count ignores dry runs";
    EXPECT_NEAR(fixed.target(kP), 2 * kP + std::max(0.04, 3 * kP), 1e-12);
}

TEST(AudioPacing, ScriptedDeviceSettlesNearTheTargetWithoutRunningDry) {
    // The device plays in real time; each block adds one period of audio.
    // The device starts a little slow (1 %) to make the law work for it.
    Pacer p;
    double queue = 0;
    std::int64_t now = 0, next = 0;
    double sum = 0;
    int counted = 0;
    for (int block = 0; block < 4000; ++block) {
        const std::int64_t due = p.nextBlock(now, next, kP, true, queue);
        queue = std::max(0.0, queue - double(due - now) * 1e-9 * 0.99);
        now = next = due;
        queue += kP;
        p.afterBlock(now, kP, queue, 0.0);
        if (block >= 2000) {
            sum += queue;
            ++counted;
        }
    }
    EXPECT_EQ(p.dryRuns(), 0u);
    EXPECT_NEAR(sum / counted, p.target(kP), kP) << "queue near its target";
}

TEST(AudioPacing, StatisticsAreLoggedEveryTenSeconds) {
    Pacer p(-1, true);
    testing::internal::CaptureStdout();
    std::int64_t t = ns(1);
    // 600 blocks 20 ms apart with 50 ms queued and 1 ms waits, one gave up.
    for (int i = 0; i < 600; ++i, t += ns(0.02)) p.afterBlock(t, kP, i == 0 ? 0.003 : 0.05, 0.001, i == 7);
    const std::string out = testing::internal::GetCapturedStdout();
    // The first block only starts the clock; the 501st is 10 s later.
    const double avgQueue = (0.003 + 500 * 0.05) / 501 * 1e3;
    char want[256];
    std::snprintf(want, sizeof want,
                  "[audio] pacing: 501 blocks, gap 20.0-20.0 ms (0 < half a block), mix wait avg 1.00 max 1.0 ms (1 "
                  "gave up), queue avg %.1f min 3.0 ms, 1 below 4 ms, 0 dry\n",
                  avgQueue);
    EXPECT_EQ(out, want);
}

}  // namespace
