// Judder measurement: the replayed stream of a sampled present carries a
// tag before each draw of the newer tape, other presents are tagged
// unsampled, rendered draws reported from another thread are judged
// against the blend by the worker, the worker stops and joins, and the
// statistics print and zero what was judged.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "prism/draw/draw_observer.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/instances.h"
#include "src/recomp/game/interp/judder.h"
#include "src/recomp/game/interp/pairing.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/vertex_values.h"
#include "tests/recomp/game/interp/judder_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp;
using namespace recomp::interp;

void putValues(std::vector<u8>& bytes, const float m[12]) {
    bytes.resize(std::max<size_t>(bytes.size(), 48));
    for (int i = 0; i < 12; ++i) writeBE32(bytes.data() + 4 * i, bits32(m[i]));
}

void putMatrix(std::vector<u8>& bytes, float x) {
    const float m[12] = {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, -100};
    putValues(bytes, m);
}

// A turn of `degrees` about y, with translation t.
std::array<float, 12> turnY(float degrees, float tx = 0, float ty = 0, float tz = 0) {
    const float c = std::cos(degrees * 3.14159265f / 180), s = std::sin(degrees * 3.14159265f / 180);
    return {c, 0, s, tx, 0, 1, 0, ty, -s, 0, c, tz};
}

// Two paired tapes, one draw each under a position matrix at x = 0 and 10.
struct Pair {
    TapeRef a = std::make_shared<Tape>(), b = std::make_shared<Tape>();
    Pair() {
        for (Tape* t : {a.get(), b.get()}) {
            putMatrix(t->bytes, t == a.get() ? 0.0f : 10.0f);
            t->bytes.resize(64, 0);
            MatrixRecord r;
            r.count = 12;
            r.key = 0x1234;
            t->records = {r};
            t->drawKeys = {1, 2};
            t->drawShadowPass = {0, 0};
            t->drawRanges = {{48, 56}, {56, 64}};
            SlotTable slots;
            slots.fill(-1);
            slots[0] = 0;
            t->drawSlots = {slots, slots};
        }
        b->pairedWith = a.get();
        b->partners = {0};
        b->sequence = 2;
    }
};

// The player walks 10 units along x beside the draw of Pair, his nozzle
// 10 units in front of him.
void walkPlayer(Pair& p) {
    const float nan = std::nanf("");
    p.a->playerPose = {{0, 0, -100, 0, 0, -90, nan, nan, nan}, 1};
    p.b->playerPose = {{10, 0, -100, 10, 0, -90, nan, nan, nan}, 1};
}

using judder_fixture::rendered;

prism::draw::DrawRecord rendered(u32 tag, float x) {
    const float m[3][4] = {{1, 0, 0, x}, {0, 1, 0, 0}, {0, 0, 1, -100}};
    return judder_fixture::rendered(tag, m);
}

std::vector<u32> tagsIn(const std::vector<u8>& b, std::vector<size_t>* at = nullptr) {
    std::vector<u32> tags;
    for (size_t i = 0; i + 7 <= b.size(); ++i) {
        if (b[i] != 0x50 || b[i + 1] != 0 || b[i + 2] != 0x68) continue;
        tags.push_back(readBE32(b.data() + i + 3));
        if (at) at->push_back(i);
        i += 6;
    }
    return tags;
}

class Judder : public ::testing::Test {
protected:
    void SetUp() override {
        path = (dir_ / "judder_test.log").string();
        trackPath = (dir_ / "track_test.log").string();
        Switches s;
        s.judderLog = path;
        s.trackLog = trackPath;
        s.judderEvery = 1;
        detail::setSwitchesForTest(s);
        detail::resetJudderForTest();
    }
    void TearDown() override {
        detail::resetJudderForTest();
        detail::setSwitchesForTest(Switches{});
    }
    // The replay's hand-off of one present of the pair.
    std::vector<u8> present(const Pair& p, float alpha) {
        detail::patchedCopy() = p.b->bytes;
        sampleJudder(alpha < 1 ? p.a.get() : nullptr, *p.b, alpha);
        takeJudderPair(p.a, p.b);
        return detail::patchedCopy();
    }
    // Two presents of the pair at alpha; the processor's thread reports
    // `samples` for the first and one draw of the second, which completes
    // the first. Returns when the worker has judged it.
    void judgeOne(const Pair& p, float alpha, const std::vector<prism::draw::DrawRecord>& samples) {
        present(p, alpha);
        present(p, alpha);
        std::thread processor([&] {
            for (const prism::draw::DrawRecord& r : samples) queueJudderSample(r);
            queueJudderSample(rendered(1u << 20 | 0, 0.0f));
        });
        processor.join();
        for (int i = 0; i < 2000 && judderCounts().presents == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopJudder();
    }
    std::string logText() { return fileText(judderLog(), path); }
    std::string trackText() { return fileText(trackLog(), trackPath); }
    static std::string fileText(LogFile& log, const std::string& file) {
        log.flush();
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    test_support::TempDir dir_;
    std::string path, trackPath;
};

TEST_F(Judder, SampledPresentsTagEveryDrawAndOthersTagNone) {
    const Pair p;
    std::vector<size_t> at;
    const std::vector<u8> sampled = present(p, 0.5f);
    EXPECT_EQ(tagsIn(sampled, &at), (std::vector<u32>{0x00000000, 0x000FFFFF, 0x00000001, 0x000FFFFF}));
    // Before draw 0 at offset 48, after it (before draw 1), after draw 1.
    EXPECT_EQ(at, (std::vector<size_t>{48, 63, 70, 85}));
    EXPECT_EQ(sampled.size(), p.b->bytes.size() + 4 * 7);
    EXPECT_EQ(std::vector<u8>(sampled.begin(), sampled.begin() + 48),
              std::vector<u8>(p.b->bytes.begin(), p.b->bytes.begin() + 48));

    const std::vector<u8> alone = present(p, 1.0f);
    EXPECT_EQ(tagsIn(alone), (std::vector<u32>{1u << 20 | 0xFFFFF})) << "the second present, not interpolated";
    EXPECT_EQ(alone.size(), p.b->bytes.size() + 7);
}

TEST_F(Judder, TheWorkerJudgesReportedDrawsAndStopsWhenAsked) {
    const Pair p;
    present(p, 0.5f);  // sequence 0
    present(p, 0.5f);  // sequence 1
    ASSERT_TRUE(judderRunning());
    // The command processor's thread reports the draws as rendered: draw 0
    // where the blend puts it (x = 5), draw 1 off by 4 units; the next
    // present's report tells the worker the first one is complete.
    std::thread processor([] {
        queueJudderSample(rendered(0u << 20 | 0, 5.0f));
        queueJudderSample(rendered(0u << 20 | 1, 9.0f));
        queueJudderSample(rendered(0u << 20 | 0xFFFFF, 0.0f));  // unsampled: dropped
        queueJudderSample(rendered(1u << 20 | 0, 5.0f));
    });
    processor.join();
    for (int i = 0; i < 2000 && judderCounts().presents == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopJudder();
    EXPECT_FALSE(judderRunning());
    const JudderCounts c = judderCounts();
    EXPECT_EQ(c.presents, 1u);
    EXPECT_EQ(c.judged, 2u);
    EXPECT_EQ(c.flagged, 1u);
    EXPECT_NEAR(c.worst, 4.0f / 100.0f * 320.0f, 0.1f);
    const std::string log = logText();
    EXPECT_NE(log.find("J 1 2 0.500 blend 12.80 cat none key 0000000000001234 site 00000000 slot 0 draw 1 act 349 240 "
                       "ideal 336 240 world 10 0 -100"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("R 1 2 0.500 judged 2 flagged 1"), std::string::npos) << log;
}

TEST_F(Judder, DeviationsAreExplainedOrLabelledByWhatTheReplayDid) {
    struct Case {
        const char* what;
        void (*change)(Pair&);
        float actualX;     // where the draw was rendered (the blend: 5)
        const char* line;  // expected in the log
        u32 flagged;
        u32 reason;  // counted as explained under it; 0: none
    };
    const Case cases[] = {
        {"blended where the blend says", [](Pair&) {}, 5.0f, "R 1 2 0.500 judged 1 flagged 0", 0, 0},
        {"a switched instance shows the newer frame", [](Pair& p) { p.b->recordPolicy = {kInstanceSwitched}; }, 10.0f,
         "S 1 2 0.500 switch cat none key 0000000000001234 site 00000000 area 50625 visible why 0 1.00 10", 0, 5},
        {"a jump held by the replay", [](Pair& p) { p.b->recordJumpHold = {3}; }, 10.0f, "S 1 2 0.500 jump cat none", 0,
         6},
        {"a step of 400 units is a jump", [](Pair& p) { putMatrix(p.b->bytes, 400.0f); }, 400.0f,
         "S 1 2 0.500 jump cat none", 0, 6},
        {"a turn of 90 degrees",
         [](Pair& p) {
             const std::array<float, 12> m = turnY(90, 10, 0, -100);
             putValues(p.b->bytes, m.data());
         },
         10.0f, "S 1 2 0.500 turn cat none key 0000000000001234 site 00000000 area 50625 visible why 90 1.00 10", 0, 1},
        {"a record nothing keyed", [](Pair& p) { p.b->records[0].key = 0; }, 10.0f,
         "J 1 2 0.500 not-noted 16.00 cat none key 0000000000000000", 1, 0},
        {"a record under its own camera", [](Pair& p) { p.b->records[0].ownCamera = 1; }, 10.0f,
         "J 1 2 0.500 camera 16.00", 1, 0},
        {"a size change of three times",
         [](Pair& p) {
             const float m[12] = {3, 0, 0, 10, 0, 3, 0, 0, 0, 0, 3, -100};
             putValues(p.b->bytes, m);
         },
         10.0f, "J 1 2 0.500 other 16.00", 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        detail::resetJudderForTest();
        const size_t before = logText().size();
        Pair p;
        k.change(p);
        judgeOne(p, 0.5f, {rendered(0, k.actualX)});
        const JudderCounts c = judderCounts();
        EXPECT_EQ(c.judged, 1u);
        EXPECT_EQ(c.flagged, k.flagged);
        for (u32 r = 0; r < kJudderReasons; ++r) EXPECT_EQ(c.explained[r], r == k.reason && r ? 1u : 0u) << r;
        const std::string log = logText().substr(before);
        EXPECT_NE(log.find(k.line), std::string::npos) << log;
    }
}

TEST_F(Judder, ExplainedDrawsOfOneRecordAreReportedOnce) {
    Pair p;
    p.b->recordPolicy = {kInstanceSwitched};
    judgeOne(p, 0.5f, {rendered(0, 10.0f), rendered(1, 10.0f), rendered(0, 10.0f)});
    EXPECT_EQ(judderCounts().explained[5], 3u);
    const std::string log = logText();
    EXPECT_EQ(log.find("S 1 2"), log.rfind("S 1 2")) << "one line for the record's run of draws\n" << log;
}

TEST_F(Judder, ADrawUnderAMovingCameraIsJudgedAgainstTheCamerasBlend) {
    // An object at p spins 45 degrees about z in the world while the camera
    // turns 90 degrees about y and its eye moves 300 units along x. A
    // quarter of the way the replay shows it under the camera turned 22.5
    // degrees with its eye 75 units along; blending the two view-space
    // matrices directly would put it elsewhere.
    const float p[3] = {0, 0, -500}, eye = 300;
    const auto turned = [](float degrees, float x, float z, float(&out)[3]) {
        const float c = std::cos(degrees * 3.14159265f / 180), s = std::sin(degrees * 3.14159265f / 180);
        out[0] = c * x + s * z;
        out[1] = 0;
        out[2] = -s * x + c * z;
    };
    float eb[3], tb[3], at[3];
    turned(90, eye, 0, eb);
    turned(90, p[0] - eye, p[2], tb);
    turned(22.5f, p[0] - eye / 4, p[2], at);
    // B's view-space rotation: the camera's turn after the object's spin.
    const float c = std::cos(3.14159265f / 4), s = std::sin(3.14159265f / 4);
    const std::array<float, 12> ry = turnY(90);
    const float qz[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    std::array<float, 12> wb{};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k)
            for (int m = 0; m < 3; ++m) wb[4 * r + k] += ry[4 * r + m] * qz[3 * m + k];
        wb[4 * r + 3] = tb[r];
    }
    Pair pair;
    const std::array<float, 12> va = turnY(0), vb = turnY(90, -eb[0], 0, -eb[2]);
    const std::array<float, 12> wa = turnY(0, p[0], p[1], p[2]);
    putValues(pair.a->bytes, wa.data());
    putValues(pair.b->bytes, wb.data());
    pair.a->views = {va};
    pair.b->views = {vb};
    pair.a->records[0].view = 0;
    pair.b->records[0].view = 0;
    pair.b->viewPartners = {0};
    const float m[3][4] = {{1, 0, 0, at[0]}, {0, 1, 0, at[1]}, {0, 0, 1, at[2]}};  // only its origin is judged
    judgeOne(pair, 0.25f, {rendered(0, m)});
    const JudderCounts counts = judderCounts();
    EXPECT_EQ(counts.judged, 1u);
    EXPECT_EQ(counts.flagged, 0u) << logText();
    // In the world it turned 45 degrees and did not move: nothing to explain.
    for (u32 r = 0; r < kJudderReasons; ++r) EXPECT_EQ(counts.explained[r], 0u) << r;
}

TEST_F(Judder, TrackLinesPlaceEachDrawAgainstTheBlendAndThePlayer) {
    Pair p;
    walkPlayer(p);
    p.b->gameFrame = 7;
    p.b->drawScopeKeys = {0xAB, 0xAB};
    MatrixRecord points;  // four vertices drawn by draw 0
    points.kind = 5;
    points.count = 4;
    points.drawIndex = 0;
    p.b->records.push_back(points);
    // Draw 0 where the blend puts it (x = 5), draw 1 four units on.
    judgeOne(p, 0.5f, {rendered(0, 5.0f), rendered(1, 9.0f)});
    EXPECT_FALSE(judderRunning()) << "the worker stops with the track log open";
    const std::string log = trackText();
    const char* expected[] = {
        "H 1 2 f7 0.500 px 0.0 w 100.0 chord 32.0 frac 0.50 turn 0 ostep 0.0 cen 1 pol 0 mm 0 noz 1 own 1 key "
        "0000000000001234 grp 00000000000000AB site 00000000 src 00000000 slot 0 draw 0 prim 0 at 5.0 0.0 -100.0 a "
        "0.0 0.0 -100.0 b 10.0 0.0 -100.0\n",
        "H 1 2 f7 0.500 px 12.8 w 100.0 chord 32.0 frac 0.90 turn 0 ostep 0.0 cen 1 pol 0 mm 0 noz 1 own 1 key "
        "0000000000001234 grp 00000000000000AB site 00000000 src 00000000 slot 0 draw 1 prim 0 at 5.0 0.0 -100.0 a "
        "0.0 0.0 -100.0 b 10.0 0.0 -100.0\n",
        "HG 2 grp 00000000000000AB vertices 4 matrices 1 src 00000000-00000000 off 0 0 0 nozzle 10\n",
        "HV 2 grp 00000000000000AB src 00000000 5.0 0.0 -100.0\n",
        "HR 1 2 0.500 judged 2 flagged 1 noz 2 1 max 12.8\n",
    };
    std::string want;
    for (const char* line : expected) want += line;
    EXPECT_EQ(log, want);
}

TEST_F(Judder, TrackLinesOnlyForFullViewDrawsOfTapesWithPoses) {
    struct Case {
        const char* what;
        void (*change)(Pair&);
        void (*sample)(prism::draw::DrawRecord&);
        bool trackOpen;
        const char* expected;  // the whole track log
    };
    const auto none = [](Pair&) {};
    const auto asIs = [](prism::draw::DrawRecord&) {};
    const Case cases[] = {
        {"a subview draw", walkPlayer,
         [](prism::draw::DrawRecord& r) {
             r.viewport[2] = 320;
             r.viewport[3] = 240;
         },
         true, "HR 1 2 0.500 judged 0 flagged 0 noz 0 0 max 0.0\n"},
        {"a shadow-pass draw",
         [](Pair& p) {
             walkPlayer(p);
             p.b->drawShadowPass = {1, 0};
         },
         asIs, true, "HR 1 2 0.500 judged 0 flagged 0 noz 0 0 max 0.0\n"},
        {"no pose in the older tape",
         [](Pair& p) {
             walkPlayer(p);
             p.a->playerPose.valid = 0;
         },
         asIs, true, ""},
        {"no pose in the newer tape",
         [](Pair& p) {
             walkPlayer(p);
             p.b->playerPose.valid = 0;
         },
         asIs, true, ""},
        {"no poses at all", none, asIs, true, ""},
        {"a camera cut",
         [](Pair& p) {
             walkPlayer(p);
             p.b->cut = 1;
         },
         asIs, true, ""},
        {"the track log closed", walkPlayer, asIs, false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Switches s;
        s.judderLog = path;
        s.trackLog = k.trackOpen ? trackPath : std::string();
        s.judderEvery = 1;
        std::remove(trackPath.c_str());  // each case starts from no file
        detail::setSwitchesForTest(s);
        detail::resetJudderForTest();
        Pair p;
        k.change(p);
        prism::draw::DrawRecord r = rendered(0, 5.0f);
        k.sample(r);
        judgeOne(p, 0.5f, {r});
        EXPECT_EQ(judderCounts().presents, 1u);
        EXPECT_EQ(trackText(), k.expected);
    }
}

TEST_F(Judder, TheStatisticsLinesShowWhatWasJudgedAndZeroIt) {
    // Beside the pair's record 0: record 1 has no partner, record 2 is a
    // switched instance paired with the older tape's record 1.
    Pair p;
    walkPlayer(p);
    MatrixRecord r;
    r.count = 12;
    r.key = 0x5678;
    p.a->records.push_back(r);
    p.b->records.push_back(r);
    p.b->records.push_back(r);
    p.b->partners = {0, -1, 1};
    p.b->recordPolicy = {0, 0, kInstanceSwitched};
    for (SlotTable& slots : p.b->drawSlots) {
        slots[2] = 1;
        slots[3] = 2;
    }
    const auto inSlot = [](prism::draw::DrawRecord d, u32 slot) {
        d.matrix_index = 3 * slot;
        return d;
    };
    prism::draw::DrawRecord subview = rendered(1, 30.0f);  // 25 units off the blend, in a 320 x 240 view
    subview.viewport[2] = 320;
    subview.viewport[3] = 240;
    detail::setJerkTotalsForTest({7, 2, 5, 1});
    judgeOne(p, 0.5f,
             {
                 rendered(0, 5.0f),             // on the blend
                 rendered(1, 9.0f),             // 12.8 px off, visible
                 subview,                       // 40 px off, not visible
                 inSlot(rendered(0, 10), 3),    // switched: explained
                 inSlot(rendered(0, 5.0f), 1),  // no record in slot 1
                 inSlot(rendered(0, 5.0f), 2),  // record 1: unpaired
             });
    testing::internal::CaptureStdout();
    logJudderStatistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[judder] 1 in-between frames, 4 tagged draws judged. DEFECTS (off the ideal by more than 1.5 px): blend "
              "2, camera 0, other 0; visible (full view, >= 64 px2): blend 1, camera 0, other 0. Game-frame switches "
              "(policy): turn 0, switch 1, jump 0 (visible 0 / 1 / 0). Worst 40.0 px (visible 12.8); identity check: 2 "
              "of 7 tagged matrices and 1 of 5 CPU-built blocks jumped there and back\n"
              "[track] 1 in-betweens: 3 vertices near Ollo judged, 2 off their path (> 3 px; worst 16.0); near the "
              "nozzle 3 judged, 2 off; 1 without a known matrix, 1 unpaired\n");

    // Zeroed: nothing more to print until something is judged again; the
    // jerk totals run on for the whole run.
    const JudderCounts c = judderCounts();
    const TrackCounts t = trackCounts();
    EXPECT_EQ(c.presents + c.judged + c.flagged + c.defects[0] + c.defectsVisible[0] + c.explained[5], 0u);
    EXPECT_EQ(c.worst + c.worstVisible + t.worst, 0.0f);
    EXPECT_EQ(t.presents + t.nearJudged + t.nearOff + t.nozzleJudged + t.withoutMatrix + t.unpaired, 0u);
    testing::internal::CaptureStdout();
    logJudderStatistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const JerkTotals jt = jerkTotals();
    EXPECT_EQ((std::array<u64, 4>{jt.matricesCompared, jt.matricesJumped, jt.blocksCompared, jt.blocksJumped}),
              (std::array<u64, 4>{7, 2, 5, 1}));

    detail::resetJudderForTest();
    judgeOne(p, 0.5f, {rendered(1, 9.0f)});
    testing::internal::CaptureStdout();
    logJudderStatistics();
    const std::string again = testing::internal::GetCapturedStdout();
    EXPECT_NE(again.find("[judder] 1 in-between frames, 1 tagged draws judged. DEFECTS (off the ideal by more than "
                         "1.5 px): blend 1,"),
              std::string::npos)
        << again;
    EXPECT_NE(again.find("identity check: 2 of 7 tagged matrices and 1 of 5 CPU-built blocks"), std::string::npos)
        << again;
    EXPECT_NE(again.find("[track] 1 in-betweens: 1 vertices near Ollo judged, 1 off"), std::string::npos) << again;
}

TEST_F(Judder, StatisticsLinesNeedTheirLogOpen) {
    Pair p;
    walkPlayer(p);
    judgeOne(p, 0.5f, {rendered(1, 9.0f)});
    trackLog().close();
    testing::internal::CaptureStdout();
    logJudderStatistics();
    const std::string judderOnly = testing::internal::GetCapturedStdout();
    EXPECT_EQ(judderOnly.rfind("[judder] 1 in-between frames", 0), 0u) << judderOnly;
    EXPECT_EQ(judderOnly.find("[track]"), std::string::npos) << judderOnly;
    EXPECT_EQ(trackCounts().presents, 1u) << "kept while its log is closed";

    detail::resetJudderForTest();
    judgeOne(p, 0.5f, {rendered(1, 9.0f)});
    judderLog().close();
    testing::internal::CaptureStdout();
    logJudderStatistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(judderCounts().presents, 1u);
}

}  // namespace
