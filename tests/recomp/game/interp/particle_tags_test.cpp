// Frame-to-frame identity of particle-stream elements and point objects,
// driven on the matching state directly.
#include "src/recomp/game/interp/particle_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace ip = recomp::interp;
using recomp::s32;
using recomp::u32;
using recomp::u8;

struct V3 {
    float x, y, z;
    const float* data() const { return &x; }
};

u32 match(ip::ParticleTagState& s, u32 frame, u32 element, V3 p) {
    return ip::matchStreamElement(s, frame, element, p.data()).id;
}

// Frame 1 holds one element at `from` (matched with `step` when stepped);
// in frame 2 an element at another address shows up at `to`.
struct ReachCase {
    const char* what;
    bool stepped;
    V3 step;
    V3 from;
    V3 to;
    bool sameId;
};

TEST(StreamMatching, ReachOfAPreviousElementDependsOnItsStep) {
    const ReachCase cases[] = {
        {"no step, jumped 39: within reach 40", false, {}, {0, 0, 0}, {39, 0, 0}, true},
        {"no step, jumped 41: a new element", false, {}, {0, 0, 0}, {41, 0, 0}, false},
        {"no step, diagonal 22,22,22 (38.1)", false, {}, {0, 0, 0}, {22, 22, 22}, true},
        {"no step, diagonal 24,24,24 (41.6)", false, {}, {0, 0, 0}, {24, 24, 24}, false},
        // Step 10: predicted at 20, reach 0.3 * 10 + 8 = 11.
        {"step 10, lands 10.9 past the prediction", true, {10, 0, 0}, {10, 0, 0}, {30.9f, 0, 0}, true},
        {"step 10, lands 11.2 past the prediction", true, {10, 0, 0}, {10, 0, 0}, {31.2f, 0, 0}, false},
        {"step 10, lands 10.9 short of it", true, {10, 0, 0}, {10, 0, 0}, {9.1f, 0, 0}, true},
        // Step 100: predicted at 200, reach 38; where it was is out of reach now.
        {"step 100, lands 37 past the prediction", true, {100, 0, 0}, {100, 0, 0}, {237, 0, 0}, true},
        {"step 100, lands 39 past the prediction", true, {100, 0, 0}, {100, 0, 0}, {239, 0, 0}, false},
        {"step 100, stands where it was", true, {100, 0, 0}, {100, 0, 0}, {100, 0, 0}, false},
        // Where the search grid ends: both are found one by one.
        {"no step, 32 from it at the grid's edge", false, {}, {-95999760.0f, 0, 0}, {-95999792.0f, 0, 0}, true},
    };
    for (const ReachCase& c : cases) {
        SCOPED_TRACE(c.what);
        ip::ParticleTagState s;
        const u32 id = match(s, 1, 0x80400000, c.from);
        if (c.stepped) {
            ip::StreamElement& e = s.current.back();
            for (int k = 0; k < 3; ++k) e.step[k] = c.step.data()[k];
            e.matched = 1;
        }
        const ip::StreamMatch m = ip::matchStreamElement(s, 2, 0x80400200, c.to.data());
        EXPECT_EQ(m.id == id, c.sameId);
        EXPECT_EQ(m.fresh, !c.sameId);
        EXPECT_EQ(m.scopeObject, 0x7F000000u | (m.id << 4));
        const ip::StreamElement& e = s.current.back();
        EXPECT_EQ(e.matched, c.sameId ? 1 : 0);
        EXPECT_FLOAT_EQ(e.step[0], c.sameId ? c.to.x - c.from.x : 0.0f);
    }
}

TEST(StreamMatching, NearestUntakenCandidateWinsAndIsTakenOnce) {
    ip::ParticleTagState s;
    const u32 a = match(s, 1, 0x80400000, {0, 0, 0});
    const u32 b = match(s, 1, 0x80400010, {10, 0, 0});
    ASSERT_NE(a, b);
    // Nearer to b; then the next one near b only finds a.
    EXPECT_EQ(match(s, 2, 0x80400020, {8, 0, 0}), b);
    EXPECT_EQ(match(s, 2, 0x80400030, {9, 0, 0}), a);
    // Nothing left: a third element is new.
    const u32 c = match(s, 2, 0x80400040, {5, 0, 0});
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    // The same address again this frame is the same element.
    EXPECT_EQ(match(s, 2, 0x80400020, {500, 0, 0}), b);
    EXPECT_EQ(s.current.size(), 3u);
}

TEST(StreamMatching, IdsAreNeverZeroAndNeverShareEitherList) {
    ip::ParticleTagState s;
    s.idCounter = 0xFF0;  // the counter runs through a multiple of 4096 below
    std::set<u32> frame1, frame2;
    for (u32 i = 0; i < 2000; ++i) frame1.insert(match(s, 1, 0x80400000 + 16 * i, {1000.0f * i, 0, 0}));
    // Frame 2: all far from frame 1's elements, so all new.
    for (u32 i = 0; i < 2000; ++i) frame2.insert(match(s, 2, 0x80500000 + 16 * i, {1000.0f * i, 5000, 0}));
    EXPECT_EQ(frame1.size(), 2000u);
    EXPECT_EQ(frame2.size(), 2000u);
    for (const u32 id : frame2) {
        EXPECT_NE(id & 0xFFF, 0u);
        EXPECT_LT(id, 0x1000u);
        EXPECT_FALSE(frame1.count(id)) << id;
    }
    // Frame 3: frame 2 is the previous list now, frame 1's ids are free again
    // but frame 2's are not.
    for (u32 i = 0; i < 50; ++i) {
        const u32 id = match(s, 3, 0x80600000 + 16 * i, {1000.0f * i, -9000, 0});
        EXPECT_NE(id & 0xFFF, 0u);
        EXPECT_FALSE(frame2.count(id));
    }
}

TEST(StreamMatching, MoreElementsThanIdsStayBounded) {
    ip::ParticleTagState s;
    for (u32 i = 0; i < 3000; ++i) match(s, 1, 0x80400000 + 16 * i, {100.0f * i, 0, 0});
    // Every id is held by one of the lists from here on: ids are shared
    // rather than searched for ever, and never 0.
    for (u32 i = 0; i < 3000; ++i) {
        const u32 id = match(s, 2, 0x80500000 + 16 * i, {100.0f * i, 7000, 0});
        ASSERT_NE(id & 0xFFF, 0u);
    }
    EXPECT_EQ(s.current.size(), 3000u);
}

TEST(StreamMatching, FramesThatSkipOrRunBackEmptyBothLists) {
    for (const u32 next : {4u, 1u, 0u}) {
        SCOPED_TRACE(next);
        ip::ParticleTagState s;
        const u32 a = match(s, 2, 0x80400000, {0, 0, 0});
        EXPECT_EQ(match(s, 2, 0x80400000, {0, 0, 0}), a) << "the same frame keeps its lists";
        const ip::StreamMatch later = ip::matchStreamElement(s, next, 0x80400010, V3{1, 0, 0}.data());
        EXPECT_TRUE(s.previous.empty());
        EXPECT_EQ(s.current.size(), 1u);
        EXPECT_TRUE(later.fresh);
        EXPECT_NE(later.id, a);
    }
}

// The grid search finds what a search of every element finds: random
// clusters, steps wider than a cell, positions beyond the grid's edge and
// ones that are not finite, exact ties.
TEST(StreamMatching, GridSearchAgreesWithASearchOfEveryElement) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> near(-60.0f, 60.0f), wobble(-12.0f, 12.0f);
    const float edges[] = {0.0f, 1.0e3f, -9.59e7f, 9.6e7f, 2.0e8f};
    ip::ParticleTagState s;
    std::vector<V3> pos(600);
    for (size_t i = 0; i < pos.size(); ++i) {
        const float base = edges[i % 5];
        pos[i] = {base + near(rng), near(rng), near(rng)};
        if (i % 11 == 0) pos[i].y = 1000.0f + 200.0f * static_cast<float>(i);  // the fast ones, apart
    }
    pos[7] = {NAN, 0, 0};
    u32 checked = 0, matched = 0;
    for (u32 frame = 1; frame <= 10; ++frame) {
        for (size_t i = 0; i < pos.size(); ++i) {
            // Some move a lot (wide steps), some a little, two land on the same spot.
            V3 p = pos[i];
            if (i % 11 == 0) {
                // Speeding up by 15 a frame: matched all along, its reach
                // grows past a grid cell from frame 9.
                p.x += 15.0f * static_cast<float>(frame) + 5.0f;
            } else {
                p.x += 3.0f + wobble(rng);
                p.y += wobble(rng);
            }
            if (i == 21) p = pos[20];
            // The search of every element: nearest untaken in reach, first of equals.
            s32 want = -1;
            float wantD = 0;
            // Before the frame's first element the current list is about to become the previous one.
            const std::vector<ip::StreamElement> before = s.framed && s.frame == frame ? s.previous : s.current;
            const std::vector<u8> taken = s.framed && s.frame == frame ? s.taken : std::vector<u8>(before.size(), 0);
            for (size_t j = 0; j < before.size(); ++j) {
                if (frame == 1 || taken[j]) continue;
                const ip::StreamElement& q = before[j];
                float at[3], reach = 40.0f;
                for (int k = 0; k < 3; ++k) at[k] = q.pos[k] + (q.matched ? q.step[k] : 0.0f);
                if (q.matched)
                    reach =
                        0.3f * std::sqrt(q.step[0] * q.step[0] + q.step[1] * q.step[1] + q.step[2] * q.step[2]) + 8.0f;
                const float dx = p.x - at[0], dy = p.y - at[1], dz = p.z - at[2];
                const float d = dx * dx + dy * dy + dz * dz;
                if (!(d <= reach * reach)) continue;
                if (want < 0 || d < wantD) {
                    want = static_cast<s32>(j);
                    wantD = d;
                }
            }
            const ip::StreamMatch m = ip::matchStreamElement(s, frame, 0x80400000 + 16 * static_cast<u32>(i), p.data());
            ASSERT_EQ(m.fresh, want < 0) << "frame " << frame << " element " << i;
            if (want >= 0) {
                ASSERT_EQ(m.id, before[static_cast<size_t>(want)].id) << "frame " << frame << " element " << i;
                ++matched;
            }
            ++checked;
            // The motion point agrees with a search of every matched element too.
            float out[3];
            s32 ref = -1;
            float refD = 6400.0f;
            for (size_t j = 0; j < s.current.size(); ++j) {
                const ip::StreamElement& e = s.current[j];
                const float dx = p.x - e.pos[0], dy = p.y - e.pos[1], dz = p.z - e.pos[2];
                const float d = dx * dx + dy * dy + dz * dz;
                if (e.matched && d < refD) {
                    ref = static_cast<s32>(j);
                    refD = d;
                }
            }
            const bool found = ip::findMotionPoint(s, frame, p.data(), out);
            ASSERT_EQ(found, ref >= 0) << "frame " << frame << " element " << i;
            if (ref >= 0) {
                ASSERT_EQ(out[0], s.current[static_cast<size_t>(ref)].step[0]);
            }
            pos[i] = p;
        }
    }
    EXPECT_GT(matched, checked / 2);
    u32 wideMatched = 0;
    for (const ip::StreamElement& e : s.current) wideMatched += e.matched && e.step[0] > 150.0f;
    EXPECT_GE(wideMatched, 40u) << "matched through the search of wide elements";
}

// Second kind: fresh by the reborn table.
struct RebornCase {
    const char* what;
    std::vector<std::pair<u32, u8>> seen;  // (frame, counter byte) before
    u32 frame;
    u8 counter;
    bool fresh;
    bool bump;
};

TEST(StreamMatching, SecondKindIsFreshByItsCounterByteAndItsLastFrame) {
    const RebornCase cases[] = {
        {"new to the table", {}, 5, 0, true, false},
        {"seen last frame, same byte", {{4, 7}}, 5, 7, false, false},
        {"seen last frame, byte rose", {{4, 7}}, 5, 8, true, true},
        {"seen last frame, byte fell", {{4, 7}}, 5, 6, false, false},
        {"seen two frames ago", {{3, 7}}, 5, 7, true, false},
        {"seen already this frame", {{4, 7}, {5, 7}}, 5, 7, false, false},
    };
    for (const RebornCase& c : cases) {
        SCOPED_TRACE(c.what);
        ip::ParticleTagState s;
        for (const auto& [f, b] : c.seen) ip::matchRebornElement(s, f, 0x80401000, b);
        const ip::StreamMatch m = ip::matchRebornElement(s, c.frame, 0x80401000, c.counter);
        EXPECT_EQ(m.fresh, c.fresh);
        EXPECT_EQ(m.bump, c.bump);
        EXPECT_EQ(m.scopeObject, 0x80401000u);
        EXPECT_EQ(m.id, 0u);
    }
}

TEST(StreamMatching, TablesOverTheirLimitsAreEmptied) {
    ip::ParticleTagState s;
    for (u32 i = 0; i < ip::kRebornLimit; ++i) ip::matchRebornElement(s, 1, 0x80400000 + 4 * i, 0);
    EXPECT_EQ(s.reborn.size(), ip::kRebornLimit);
    // Known elements do not empty it; a new one beyond the limit does.
    EXPECT_FALSE(ip::matchRebornElement(s, 2, 0x80400000, 0).fresh);
    EXPECT_TRUE(ip::matchRebornElement(s, 2, 0x80500000, 0).fresh);
    EXPECT_EQ(s.reborn.size(), 1u);
    EXPECT_TRUE(ip::matchRebornElement(s, 3, 0x80400000, 0).fresh) << "forgotten";

    const float still[3] = {0, 0, 0};
    for (u32 i = 0; i < ip::kPointLimit; ++i) ip::updatePointObject(s, 1, 0x80600000 + 24 * i, still, still, false);
    EXPECT_EQ(s.points.size(), ip::kPointLimit);
    ip::updatePointObject(s, 2, 0x81000000, still, still, false);
    EXPECT_EQ(s.points.size(), 1u);

    for (u32 i = 0; i < 5000; ++i) ip::addMotionSample(s, 7, still, still);
    EXPECT_EQ(s.samples.size(), ip::kMotionSampleLimit);
    ip::addMotionSample(s, 8, still, still);
    EXPECT_EQ(s.samples.size(), ip::kMotionSampleLimit) << "frame 7 is the previous frame: kept, and full";
    EXPECT_EQ(s.samples.back().frame, 7u);
    ip::addMotionSample(s, 9, still, still);
    ASSERT_EQ(s.samples.size(), 1u) << "frame 7 samples are too old for frame 9";
    EXPECT_EQ(s.samples.back().frame, 9u);
}

TEST(StreamMatching, FreshElementsTakeTheirMotionPointFromNeighboursOrSamples) {
    ip::ParticleTagState s;
    match(s, 1, 0x80400000, {0, 0, 0});
    match(s, 2, 0x80400000, {4, 0, 0});  // matched, step 4
    float out[3] = {};
    EXPECT_TRUE(ip::findMotionPoint(s, 2, V3{70, 30, 0}.data(), out)) << "66, 30 from it: 5,256 below 6,400";
    EXPECT_FLOAT_EQ(out[0], 4.0f);
    EXPECT_FALSE(ip::findMotionPoint(s, 2, V3{84, 0, 0}.data(), out)) << "80 away and no samples";
    // A previous-frame sample is moved by its velocity before it is measured.
    const float at[3] = {300, 0, 0}, v[3] = {50, 0, 0};
    ip::addMotionSample(s, 1, at, v);
    EXPECT_FALSE(ip::findMotionPoint(s, 2, V3{230, 0, 0}.data(), out)) << "120 from where it went";
    EXPECT_TRUE(ip::findMotionPoint(s, 2, V3{355, 0, 0}.data(), out));
    EXPECT_FLOAT_EQ(out[0], 50.0f);
    EXPECT_FALSE(ip::findMotionPoint(s, 4, V3{350, 0, 0}.data(), out)) << "too old";
}

// ---- point objects --------------------------------------------------------------------

TEST(PointObjects, MovingByItsOwnVelocityIsNeverRebornAndFeedsSamples) {
    ip::ParticleTagState s;
    const float v[3] = {3.5f, -1.25f, 0.5f};
    float p[3] = {100, 200, 300};
    for (u32 frame = 10; frame < 40; ++frame) {
        const ip::PointResult r = ip::updatePointObject(s, frame, 0x80700000, p, v, false);
        EXPECT_TRUE(r.computed);
        EXPECT_FALSE(r.reborn) << frame;
        EXPECT_FALSE(r.bump);
        EXPECT_EQ(r.last, frame == 10 ? -1 : 1);
        if (frame > 10) {
            EXPECT_LT(r.e2, 1e-3f);
        }
        for (int k = 0; k < 3; ++k) p[k] += v[k];
    }
    EXPECT_EQ(s.points.at(0x80700000).velocityMode, 1);
    // Samples are kept for this and the previous frame only.
    ASSERT_EQ(s.samples.size(), 2u);
    EXPECT_EQ(s.samples.back().frame, 39u);
    EXPECT_FLOAT_EQ(s.samples.back().velocity[1], -1.25f);
}

// An object known in frame 1 (and 2 when stepped) shows up in the next
// frame at `to` with velocity `v`.
struct PointCase {
    const char* what;
    bool old;
    bool stepped;  // frame 2 moved it by (10, 0, 0) without its velocity
    V3 to;
    V3 v;
    bool reborn;
    bool point;
};

TEST(PointObjects, RebornTestByVelocityStepOrDistance) {
    const PointCase cases[] = {
        {"moves by the velocity it holds now", false, false, {5, 0, 0}, {5, 0, 0}, false, false},
        {"no step: 29 away is the same object", false, false, {29, 0, 0}, {0, 0, 0}, false, false},
        {"no step: 31 away is reborn", false, false, {31, 0, 0}, {0, 0, 0}, true, false},
        // After a step of 10 (from 0 to 10): predicted 20, tolerance 0.25 * 10 + 3.
        {"stepped: 5.4 off its step", false, true, {25.4f, 0, 0}, {0, 0, 0}, false, false},
        {"stepped: 5.6 off its step", false, true, {25.6f, 0, 0}, {0, 0, 0}, true, false},
        // The earlier test: off the held velocity (0 here) by more than 5.
        {"old test: 4.9 away", true, false, {4.9f, 0, 0}, {9, 0, 0}, false, false},
        {"old test: 5.1 away", true, false, {5.1f, 0, 0}, {9, 0, 0}, true, false},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.what);
        ip::ParticleTagState s;
        const float zero[3] = {0, 0, 0}, ten[3] = {10, 0, 0};
        ip::updatePointObject(s, 1, 0x80700000, zero, zero, c.old);
        u32 frame = 2;
        if (c.stepped) {
            ASSERT_FALSE(ip::updatePointObject(s, 2, 0x80700000, ten, zero, c.old).reborn);
            frame = 3;
        }
        const ip::PointResult r = ip::updatePointObject(s, frame, 0x80700000, c.to.data(), c.v.data(), c.old);
        EXPECT_EQ(r.reborn, c.reborn);
        EXPECT_EQ(r.bump, c.reborn);
        EXPECT_EQ(r.hasPoint, c.point);
        EXPECT_EQ(s.points.at(0x80700000).stepValid, !c.reborn);
    }
}

TEST(PointObjects, RebornInVelocityModeGetsItsVelocityAsPointAndNeighboursLendTheMode) {
    ip::ParticleTagState s;
    const float v[3] = {2, 0, 0}, far[3] = {500, 0, 0}, huge[3] = {300, 0, 0};
    float p[3] = {0, 0, 0}, q[3] = {0, 50, 0};
    // Object A moves by its velocity (velocity mode); neighbour B at +24 stands.
    for (u32 f = 1; f <= 3; ++f) {
        ip::updatePointObject(s, f, 0x80700000, p, v, false);
        ip::updatePointObject(s, f, 0x80700018, q, q, false);
        p[0] += 2;
    }
    ASSERT_EQ(s.points.at(0x80700000).velocityMode, 1);
    ASSERT_EQ(s.points.at(0x80700018).velocityMode, 0);
    // A jumps: reborn, with its velocity as the point.
    ip::PointResult r = ip::updatePointObject(s, 4, 0x80700000, far, v, false);
    EXPECT_TRUE(r.reborn);
    EXPECT_TRUE(r.hasPoint);
    EXPECT_FLOAT_EQ(r.point[0], 2.0f);
    // A second call in the frame reuses what the first decided.
    r = ip::updatePointObject(s, 4, 0x80700000, p, v, false);
    EXPECT_FALSE(r.computed);
    EXPECT_TRUE(r.hasPoint);
    EXPECT_FLOAT_EQ(r.point[0], 2.0f);
    // B jumps too: it takes the mode from A at -24; a velocity of 300 is too
    // fast to be a point.
    r = ip::updatePointObject(s, 4, 0x80700018, far, v, false);
    EXPECT_TRUE(r.reborn);
    EXPECT_TRUE(r.hasPoint);
    EXPECT_EQ(s.points.at(0x80700018).velocityMode, 1);
    r = ip::updatePointObject(s, 5, 0x80700018, huge, huge, false);
    EXPECT_TRUE(r.reborn);
    EXPECT_FALSE(r.hasPoint);
    const float nan3[3] = {NAN, 0, 0};
    r = ip::updatePointObject(s, 6, 0x80700018, far, nan3, false);
    EXPECT_TRUE(r.reborn);
    EXPECT_FALSE(r.hasPoint) << "a velocity that is not finite";
}

}  // namespace

namespace {

// ---- switches -------------------------------------------------------------------------

TEST(ParticleSwitches, ReadFromTheEnvironment) {
    struct Case {
        const char* name;
        const char* value;  // null: unset
        void (*check)(const ip::ParticleSwitches&);
    };
    const Case cases[] = {
        {"QV_STREAM_OLD", "", [](const ip::ParticleSwitches& s) { EXPECT_TRUE(s.streamOld); }},
        {"QV_STREAM_OLD", nullptr, [](const ip::ParticleSwitches& s) { EXPECT_FALSE(s.streamOld); }},
        {"QV_POINT_OLD", "1", [](const ip::ParticleSwitches& s) { EXPECT_TRUE(s.pointOld); }},
        {"QV_POINT_PEEK", "12", [](const ip::ParticleSwitches& s) { EXPECT_EQ(s.pointPeek, 12u); }},
        {"QV_POINT_PEEK", "-3", [](const ip::ParticleSwitches& s) { EXPECT_EQ(s.pointPeek, 0u); }},
        {"QV_POINT_PEEK", "lots", [](const ip::ParticleSwitches& s) { EXPECT_EQ(s.pointPeek, 0u); }},
        {"QV_STREAM_LOG", "/tmp/s.log", [](const ip::ParticleSwitches& s) { EXPECT_EQ(s.streamLog, "/tmp/s.log"); }},
        {"QV_POINT_LOG", "", [](const ip::ParticleSwitches& s) { EXPECT_TRUE(s.pointLog.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "(unset)"));
        if (c.value) {
            setenv(c.name, c.value, 1);
        } else {
            unsetenv(c.name);
        }
        c.check(ip::parseParticleSwitches());
        unsetenv(c.name);
    }
}

}  // namespace
