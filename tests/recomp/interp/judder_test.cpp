// Judder measurement: the replayed stream of a sampled present carries a
// tag before each draw of the newer tape, other presents are tagged
// unsampled, rendered draws reported from another thread are judged
// against the blend by the worker, and the worker stops and joins.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "prism/draw/draw_observer.h"
#include "src/recomp/interp/capture.h"
#include "src/recomp/interp/judder.h"
#include "src/recomp/interp/replay_internal.h"
#include "src/recomp/interp/switches.h"
#include "src/recomp/interp/vertex_values.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp;
using namespace recomp::interp;

void putMatrix(std::vector<u8>& bytes, float x) {
    const float m[12] = {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, -100};
    bytes.resize(48);
    for (int i = 0; i < 12; ++i) writeBE32(bytes.data() + 4 * i, bits32(m[i]));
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

prism::gx::DrawRecord rendered(u32 tag, float x) {
    prism::gx::DrawRecord r;
    r.draw_tag = tag;
    const float m[3][4] = {{1, 0, 0, x}, {0, 1, 0, 0}, {0, 0, 1, -100}};
    std::memcpy(r.pos_mtx, m, sizeof m);
    const float p[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -2}, {0, 0, -1, 0}};
    std::memcpy(r.projection, p, sizeof p);
    const float v[6] = {0, 0, 640, 480, 0, 1};
    std::memcpy(r.viewport, v, sizeof v);
    r.projected = 3;
    return r;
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
        Switches s;
        s.judderLog = path;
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
    std::string logText() {
        judderLog().flush();
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    test_support::TempDir dir_;
    std::string path;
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
    EXPECT_NE(log.find("J 1 2 0.500 blend 12.80 key 0000000000001234"), std::string::npos) << log;
    EXPECT_NE(log.find("R 1 2 0.500 judged 2 flagged 1"), std::string::npos) << log;
}

}  // namespace
