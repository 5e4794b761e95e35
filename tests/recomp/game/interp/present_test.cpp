// The present clock on a virtual clock: which pair and alpha it gives for
// 30 fps game frames on 60 and 144 Hz displays, its smoothing, phase lock,
// stalls and resyncs, and what it does with bad input (jumps, time going
// backwards, tapes whose times do not increase).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "src/recomp/game/interp/present.h"

namespace {

using namespace recomp;
using namespace recomp::interp;

constexpr s64 kSecond = 1'000'000'000;

s64 ns(double seconds) { return static_cast<s64>(std::llround(seconds * 1e9)); }

// A game that publishes a tape every `every` retraces, `lag` seconds after
// the tape's own moment on the console's timeline.
class Game {
public:
    Game(u32 every, double lag) : every_(every), lag_(lag) {}
    // Publishes every tape whose capture time has come by `t`; keeps the
    // newest eight, oldest first.
    void runUntil(double t) {
        while (nextTime() <= t) {
            auto tape = std::make_shared<Tape>();
            tape->captureTime = ns(nextTime());
            tape->sequence = ++seq_;
            tape->retraces = static_cast<u32>(seq_ * every_);
            tape->pairedWith = list.empty() ? nullptr : list.back().get();
            list.push_back(tape);
            if (list.size() > 8) list.erase(list.begin());
        }
    }
    double nextTime() const { return (seq_ + 1) * every_ * kFieldSeconds + lag_; }
    std::vector<TapeRef> list;

private:
    u32 every_;
    double lag_;
    u64 seq_ = 0;
};

// The alpha the pair's display times give for the clock's position.
float expectedAlpha(const PresentClock& c, const std::vector<TapeRef>& list, s32 j) {
    const double a = c.displayTime(*list[j - 1]), b = c.displayTime(*list[j]);
    if (!(a < b)) return 1.0f;
    const double start = b - a > 0.1001 ? b - 0.033366667 : a;
    return static_cast<float>(std::clamp((c.position - start) / (b - start), 0.0, 1.0));
}

TEST(PresentClock, TheFirstPresentSnapsThePositionALatencyBehind) {
    PresentClock c;
    Game g(2, 0.03);
    g.runUntil(1.0);
    const ClockPick p = c.pick(ns(1.0), g.list, false);
    // The samples arrive with the list: the latency is measured at once, a
    // game frame (two fields) plus the capture's lag.
    EXPECT_NEAR(c.smoothed, 1.0, 1e-9);
    EXPECT_NEAR(c.latency, 0.03 + 2 * kFieldSeconds + 0.0015, 1e-6);
    EXPECT_NEAR(c.position, 1.0 - c.latency, 1e-9);
    EXPECT_EQ(c.locked, 1);
    ASSERT_GE(p.index, 1);
    EXPECT_FLOAT_EQ(p.alpha, expectedAlpha(c, g.list, p.index));

    // Without any paired tape there is no sample: 0.05 behind.
    PresentClock lone;
    std::vector<TapeRef> one = {g.list.back()};
    const ClockPick q = lone.pick(ns(2.0), one, true);
    EXPECT_EQ(q.index, -1);
    EXPECT_EQ(q.alpha, 1.0f);
    EXPECT_NEAR(lone.position, std::min(2.0 - 0.05, lone.displayTime(*one[0])), 1e-9);
}

TEST(PresentClock, PeriodAndSmoothingFollowTheirLimits) {
    Game g(2, 0.03);
    g.runUntil(1.0);
    {
        PresentClock c;
        c.pick(ns(1.0), g.list, false);
        c.pick(ns(1.1), g.list, false);  // 0.1 s or more: period unchanged
        EXPECT_DOUBLE_EQ(c.period, 1.0 / 60);
        c.pick(ns(1.101), g.list, false);  // 0.001 s: moves towards 0.002
        EXPECT_NEAR(c.period, 1.0 / 60 + (0.002 - 1.0 / 60) * 0.05, 1e-12);
    }
    struct Case {
        double error;
        bool snaps;
    };
    for (const Case& k : {Case{0.0039, false}, Case{0.0041, true}, Case{-0.0041, true}}) {
        PresentClock c;
        c.pick(ns(1.0), g.list, false);
        // The period moves by 5 % of the interval's error first.
        const double t = 1.0 + 1.0 / 60 + k.error / 0.95;
        c.pick(ns(t), g.list, false);
        const double predicted = 1.0 + c.period;
        const double want = k.snaps ? t : predicted + 0.1 * (t - predicted);
        EXPECT_NEAR(c.smoothed, want, 1e-9) << k.error;
    }
}

struct Timeline {
    double hz;
    bool locks;
};

class PresentClockTimeline : public testing::TestWithParam<Timeline> {};

// 30 fps game frames (two fields each) shown at the display's rate for 20 s
// (the phase lock settles in seconds): every
// present picks the pair around its position with the formula's alpha, the
// shown moment advances by one present period, and the phase locks only
// where the game frame is a whole number of presents (2 at 60 Hz; 4.8 at
// 144 Hz does not).
TEST_P(PresentClockTimeline, ThirtyFpsGivesThePairAndAlphaOfEachPresent) {
    const Timeline tl = GetParam();
    PresentClock c;
    Game g(2, 0.021);
    const double period = 1.0 / tl.hz;
    double lastPos = 0;
    std::vector<float> alphas;
    for (int i = 0; i < 1200; ++i) {
        const double t = 2.0 + i * period;
        g.runUntil(t);
        const ClockPick p = c.pick(ns(t), g.list, true);
        ASSERT_GE(p.index, 1) << i;
        ASSERT_LT(p.index, static_cast<s32>(g.list.size()));
        EXPECT_FLOAT_EQ(p.alpha, expectedAlpha(c, g.list, p.index)) << i;
        const double a = c.displayTime(*g.list[p.index - 1]), b = c.displayTime(*g.list[p.index]);
        if (c.position <= b) {
            EXPECT_GE(c.position, a - 1e-9) << "the pair brackets the moment shown, present " << i;
        }
        if (i > 1100) {
            EXPECT_NEAR(c.position - lastPos, period, period * 0.06) << "steady steps, present " << i;
            alphas.push_back(p.alpha);
        }
        lastPos = c.position;
    }
    EXPECT_EQ(c.resyncCount, 0u);
    EXPECT_EQ(c.lateCount, 0u);
    EXPECT_NEAR(c.period, period, 1e-6);
    if (tl.locks) {
        EXPECT_GT(c.phaseOffset, 0.0);
        // Locked halfway between the game frames: alpha 0.5 apart, the same two values.
        for (size_t k = 2; k < alphas.size(); ++k) EXPECT_NEAR(alphas[k], alphas[k - 2], 0.01f) << k;
        for (size_t k = 1; k < alphas.size(); ++k) EXPECT_NEAR(std::fabs(alphas[k] - alphas[k - 1]), 0.5f, 0.02f) << k;
    } else {
        EXPECT_EQ(c.phaseOffset, 0.0);
        // Each present moves the moment by 30/144 of a game frame.
        u32 steps = 0;
        for (size_t k = 1; k < alphas.size(); ++k) {
            const float d = alphas[k] - alphas[k - 1];
            if (d > 0) {
                EXPECT_NEAR(d, 30.0 / tl.hz * 1.001, 0.02) << k;
                ++steps;
            }
        }
        EXPECT_GT(steps, alphas.size() / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, PresentClockTimeline, testing::Values(Timeline{60, true}, Timeline{144, false}),
                         [](const testing::TestParamInfo<Timeline>& i) {
                             return std::to_string(static_cast<int>(i.param.hz)) + "Hz";
                         });

TEST(PresentClock, StallsClampToTheNewestTapeAndDropTheSamplesAfterThirtyOne) {
    for (int stalls : {30, 31}) {
        PresentClock c;
        Game g(2, 0.02);
        double t = 2.0;
        for (int i = 0; i < 120; ++i, t += 1.0 / 60) {
            g.runUntil(t);
            c.pick(ns(t), g.list, true);
        }
        ASSERT_FALSE(c.latencySamples.empty());
        // The game stops publishing; the position runs into the newest tape.
        int late = 0;
        while (late < stalls) {
            t += 1.0 / 60;
            const ClockPick p = c.pick(ns(t), g.list, true);
            EXPECT_LE(c.position, c.displayTime(*g.list.back()) + 1e-12);
            if (c.lateNow) {
                ++late;
                EXPECT_EQ(p.alpha, 1.0f);
                EXPECT_EQ(p.index, static_cast<s32>(g.list.size()) - 1);
            }
        }
        EXPECT_EQ(c.latencySamples.empty(), stalls == 31) << stalls;
        EXPECT_EQ(c.locked, stalls == 31 ? 0 : 1) << stalls;
        // Tapes arrive again: the clock picks pairs again, resynced or not.
        for (int i = 0; i < 60; ++i) {
            t += 1.0 / 60;
            g.runUntil(t + 0.5);
            const ClockPick p = c.pick(ns(t), g.list, true);
            EXPECT_GE(p.index, 1);
        }
        EXPECT_FALSE(c.lateNow);
    }
}

TEST(PresentClock, AGameThatCatchesUpAfterAHitchResyncs) {
    PresentClock c;
    Game g(2, 0.02);
    double t = 2.0;
    for (int i = 0; i < 60; ++i, t += 1.0 / 60) {
        g.runUntil(t);
        c.pick(ns(t), g.list, true);
    }
    const u32 before = c.resyncCount;
    // Ten presents without new tapes (fewer than 31: no unlock), then the
    // game publishes everything it owed at once.
    const double stalled = t;
    for (int i = 0; i < 10; ++i, t += 1.0 / 60) {
        g.runUntil(stalled);
        c.pick(ns(t), g.list, true);
    }
    EXPECT_EQ(c.locked, 1);
    const u32 whileStalled = c.resyncCount;
    EXPECT_GT(whileStalled, before) << "the target ran away from the held position";
    g.runUntil(t);
    c.pick(ns(t), g.list, true);
    EXPECT_EQ(c.resyncCount, whileStalled + 1) << "and it jumps back to the target when tapes come";
    EXPECT_FALSE(c.lateNow);
    for (int i = 0; i < 30; ++i) {
        t += 1.0 / 60;
        g.runUntil(t);
        c.pick(ns(t), g.list, true);
    }
    EXPECT_EQ(c.resyncCount, whileStalled + 1) << "then it runs smoothly again";
}

TEST(PresentClock, TapesFarApartBlendOnlyOverTheLastGameFrameBeforeTheNewer) {
    auto a = std::make_shared<Tape>(), b = std::make_shared<Tape>();
    a->sequence = 1;
    a->retraces = 100;
    b->sequence = 3;    // not consecutive: plain retrace times
    b->retraces = 112;  // 0.2 s later
    std::vector<TapeRef> list = {a, b};
    const double tb = 112 * kFieldSeconds;
    struct Case {
        double behind;  // of the newer tape's moment
        float alpha;
    };
    for (const Case& k : {Case{0.05, 0.0f}, Case{0.033366667 / 2, 0.5f}, Case{0.0, 1.0f}}) {
        PresentClock c;
        // The first present shows 0.05 s before its time.
        const ClockPick p = c.pick(ns(tb - k.behind + 0.05), list, false);
        ASSERT_EQ(p.index, 1);
        EXPECT_NEAR(p.alpha, k.alpha, 1e-4) << k.behind;
    }
}

TEST(PresentClock, BadInputGivesSaneAnswers) {
    PresentClock c;
    EXPECT_EQ(c.pick(ns(1.0), {}, true).index, -1) << "no tapes";
    Game g(2, 0.02);
    double t = 2.0;
    for (int i = 0; i < 30; ++i, t += 1.0 / 60) {
        g.runUntil(t);
        c.pick(ns(t), g.list, true);
    }
    // Time going backwards, far forwards, and back again.
    for (double at : {t - 0.5, t - 5.0, t + 1000.0, t - 1000.0, t, t - 1.0 / 60, -50.0}) {
        const ClockPick p = c.pick(ns(at), g.list, true);
        EXPECT_TRUE(std::isfinite(c.position)) << at;
        EXPECT_GE(p.alpha, 0.0f);
        EXPECT_LE(p.alpha, 1.0f);
        EXPECT_GE(p.index, 1);
        EXPECT_LT(p.index, static_cast<s32>(g.list.size()));
    }
    // Tapes whose retrace stamps do not increase, or run backwards: alpha 1.
    std::vector<TapeRef> odd;
    for (u32 r : {50u, 50u, 40u}) {
        auto tape = std::make_shared<Tape>();
        tape->sequence = 100 + 2 * odd.size();
        tape->retraces = r;
        odd.push_back(tape);
    }
    PresentClock d;
    for (int i = 0; i < 10; ++i) {
        const ClockPick p = d.pick(ns(3.0 + i / 60.0), odd, true);
        EXPECT_GE(p.index, 1);
        EXPECT_EQ(p.alpha, 1.0f);
    }
    // reset() goes back to the initial values.
    c.reset();
    EXPECT_EQ(c.lastRaw, -1);
    EXPECT_EQ(c.latency, 0.05);
    EXPECT_TRUE(c.arrivals.empty());
    EXPECT_EQ(c.lastArrivalSeq, 0u);
}

}  // namespace
