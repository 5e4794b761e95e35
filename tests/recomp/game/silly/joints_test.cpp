// Ollo's joint modifiers on a synthetic 65-joint model in guest memory (a
// chain up the body with a neck, four legs off the root, a cap texture made
// known by an added row): the analysis, the matrix each option gives (paper
// is I - 0.94 f f^T about the feet), an instance drawn twice changed once,
// the spring's bounds and settling, the carried model's facing and the
// second character's head from joints 56 to 58.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/options/silly_outfit.h"
#include "src/recomp/game/silly/joints.h"
#include "tests/recomp/game/silly/model_fixture.h"

namespace {

using namespace recomp;
namespace silly = recomp::silly;
using namespace joints_fixture;

silly::PlayerSettings g_settings;
silly::PlayerSettings load() { return g_settings; }

class Joints : public ::testing::Test {
protected:
    void SetUp() override {
        static u8* const mem = allocGuestMemory();
        ASSERT_NE(mem, nullptr);
        g_settings = {};
        silly::testing::reset();
        recomp::silly::testing::resetJoints();
        silly::setPlayerSettingsLink({load, nullptr});
        buildModel();
        silly::testing::addKnownTexture({silly::fnv1a64(hostp(kCap + 32), 8192), 14, 128, 128, 0});
        frame::setGameFramesForTest(10);
    }
    void TearDown() override {
        recomp::silly::testing::resetJoints();
        silly::setPlayerSettingsLink({});
    }
    static void draw() {
        Ctx c{};
        silly::prepareModelDraw(c, kInstance);
    }
};

TEST_F(Joints, TheCapFindsTheNeckAndTheHead) {
    const silly::ModelAnalysis& a = silly::findNeckJoint(kModel);
    EXPECT_TRUE(a.player);
    EXPECT_FALSE(a.carried);
    EXPECT_EQ(a.headRoot, 56) << "the lowest common ancestor of 56, 57 and 58";
    EXPECT_EQ(a.neck, 55);
    std::vector<int> head;
    for (u32 j = 0; j < a.headMask.size(); ++j)
        if (a.headMask[j]) head.push_back(int(j));
    EXPECT_EQ(head, (std::vector<int>{55, 56, 57, 58, 59, 60}));

    // The second character's model: joints 56..58 without any cap; with
    // another joint count no head.
    recomp::silly::testing::resetJoints();
    silly::testing::reset();
    const silly::ModelAnalysis brann = recomp::silly::testing::analyse(kModel, true);
    EXPECT_TRUE(brann.player);
    EXPECT_EQ(brann.headRoot, 56);
    EXPECT_EQ(brann.neck, 55);
    const silly::ModelAnalysis plain = recomp::silly::testing::analyse(kModel, false);
    EXPECT_FALSE(plain.player) << "no known cap: not the player's";
    buildModel(64);
    const silly::ModelAnalysis other = recomp::silly::testing::analyse(kModel, true);
    EXPECT_TRUE(other.player);
    EXPECT_EQ(other.neck, -1) << "64 joints: no head change";
}

// Each option's joint matrices against the maps computed here.
TEST_F(Joints, EachOptionGivesItsMatrix) {
    const float f[3] = {0.6f, 0, 0.8f}, feet[3] = {100, 0, 200}, neck[3] = {100, height(55), 200};
    struct Case {
        const char* name;
        float head, body;
        bool paper;
        float facingScale;
    } cases[] = {
        {"paper", 1, 1, true, 1},
        {"body", 1, 0.5f, false, 1},
        {"head", 2, 1, false, 1},
        {"head and paper", 1.5f, 1, true, 1},
        {"paper without a facing", 1, 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::silly::testing::resetJoints();
        pose(c.facingScale);
        std::vector<M> before;
        for (u32 j = 0; j < kCount; ++j) before.push_back(joint(j));
        g_settings.headScale = c.head;
        g_settings.bodyScale = c.body;
        g_settings.paper = c.paper;
        draw();
        // B = body * (I - 0.94 f f^T when paper and a facing) about the feet;
        // H = head scale about the neck, for joints 55..60.
        float bm[9];
        for (int i = 0; i < 9; ++i) bm[i] = (i % 4 == 0 ? 1.0f : 0.0f);
        if (c.paper && c.facingScale > 0)
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) bm[i * 3 + k] -= 0.94f * f[i] * f[k];
        for (float& v : bm) v *= c.body;
        for (u32 j = 0; j < kCount; ++j) {
            const bool head = j >= 55 && j <= 60 && c.head != 1;
            const M& b = before[j];
            const M a = joint(j);
            for (int col = 0; col < 4; ++col) {
                float v[3];
                for (int r = 0; r < 3; ++r) v[r] = b[size_t(r * 4 + col)];
                if (head)
                    for (int r = 0; r < 3; ++r) v[r] = col == 3 ? neck[r] + c.head * (v[r] - neck[r]) : c.head * v[r];
                float w[3];
                for (int r = 0; r < 3; ++r) {
                    w[r] = col == 3 ? feet[r] : 0.0f;
                    for (int k = 0; k < 3; ++k) w[r] += bm[r * 3 + k] * (v[k] - (col == 3 ? feet[k] : 0.0f));
                }
                for (int r = 0; r < 3; ++r)
                    EXPECT_NEAR(a[size_t(r * 4 + col)], w[r], 1e-3) << "joint " << j << " row " << r << " col " << col;
            }
        }
    }
}

TEST_F(Joints, AnInstanceDrawnTwiceIsChangedOnceAndOffWritesNothing) {
    draw();
    const std::vector<u8> untouched(hostp(kJoints), hostp(kJoints) + 48 * kCount);
    g_settings.wobble = false;
    draw();
    EXPECT_EQ(std::memcmp(hostp(kJoints), untouched.data(), untouched.size()), 0) << "every option off";
    g_settings.bodyScale = 2.0f;
    draw();
    const std::vector<u8> once(hostp(kJoints), hostp(kJoints) + 48 * kCount);
    EXPECT_NE(once, untouched);
    draw();
    EXPECT_EQ(std::memcmp(hostp(kJoints), once.data(), once.size()), 0) << "the second draw finds its own result";
    // The game rebuilds the matrices: changed again, once.
    pose();
    draw();
    EXPECT_EQ(std::memcmp(hostp(kJoints), once.data(), once.size()), 0);
    // With wobble on and the head at 1 the head still moves; with wobble off
    // and head 1 no head joint is written.
    g_settings.bodyScale = 1.0f;
    pose();
    const std::vector<u8> posed(hostp(kJoints), hostp(kJoints) + 48 * kCount);
    g_settings.headScale = 1.0f;
    g_settings.paper = false;
    g_settings.wobble = true;
    draw();  // the spring starts at rest: its first pose is the plain one
    for (u32 g = 11; g < 20; ++g) {
        frame::setGameFramesForTest(g);
        for (u32 j = 0; j < kCount; ++j) wrf(kJoints + 48 * j + 12, 100.0f + 8.0f * float(g));  // walking on x
        draw();
    }
    EXPECT_GT(std::fabs(joint(60)[3] - joint(54)[3]), 0.5f) << "the head lags";
    EXPECT_EQ(joint(54)[3], 100.0f + 8.0f * 19) << "the body is not touched";
}

TEST_F(Joints, TheSpringStaysInItsBoundsAndSettles) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jump(-100, 100);
    silly::Wobble w;
    float n[3] = {0, 0, 0};
    const float u[3] = {0, 1, 0};
    for (s64 g = 0; g < 400; ++g) {
        for (float& c : n) c += jump(random);  // a violent ride, each jump under the reset distance
        silly::stepWobble(w, n, g);
        const float len = std::sqrt(w.x[0] * w.x[0] + w.x[1] * w.x[1] + w.x[2] * w.x[2]);
        ASSERT_LE(len, 80.0f + 1e-3f);
        float k[9];
        silly::headMatrix(w.x, u, 3.0f, 1.0f, k);
        // Stretch along u: the length of K u's part along u, before the tilt
        // turns it (|K u| is that length: a rotation keeps lengths).
        const float ku[3] = {k[1], k[4], k[7]};
        const float stretch = std::sqrt(ku[0] * ku[0] + ku[1] * ku[1] + ku[2] * ku[2]);
        EXPECT_GE(stretch, 0.7f - 1e-4f);
        EXPECT_LE(stretch, 1.3f + 1e-4f);
        const float tilt = std::acos(std::clamp(ku[1] / stretch, -1.0f, 1.0f));
        EXPECT_LE(tilt, 0.75f + 1e-4f);
    }
    // The same frame again: no step.
    const float before = w.x[0];
    silly::stepWobble(w, n, 399);
    EXPECT_EQ(w.x[0], before);
    // Standing still: the offset decays to rest.
    for (s64 g = 400; g < 700; ++g) silly::stepWobble(w, n, g);
    EXPECT_LT(std::sqrt(w.x[0] * w.x[0] + w.x[1] * w.x[1] + w.x[2] * w.x[2]), 0.01f);
    // A jump past 120 units restarts it at rest.
    w.x[0] = 5;
    n[0] += 500;
    silly::stepWobble(w, n, 700);
    EXPECT_EQ(w.x[0], 0.0f);
}

TEST_F(Joints, TheCarriedModelTakesThePlayersLastFacing) {
    // The carried vacuum: a model whose first texture has a carried hash.
    constexpr u32 kVacuum = 0x80530000, kVacTex = 0x80531000, kVacTable = 0x80532000, kVacInstance = 0x80533000,
                  kVacJoints = 0x80534000;
    std::memset(hostp(kVacuum), 0, 0x8000);
    wr32(kVacuum, 0x04B40000);
    wr16(kVacuum + 8, 2);
    wr16(kVacuum + 32, 1);
    wr32(kVacuum + 48, kNodes);
    wr32(kVacuum + 56, kInverse);
    wr32(kVacuum + 72, 0x80000000);
    wr32(kVacuum + 96, kVacTable);
    wr32(kVacTable, kVacTex);
    wr8(kVacTex, 7);
    wr16(kVacTex + 2, 16);
    wr16(kVacTex + 4, 16);
    for (u32 i = 0; i < 512; ++i) wr8(kVacTex + 32 + i, u8(i));
    recomp::silly::testing::addCarriedHash(silly::fnv1a64(hostp(kVacTex + 32), 512));
    wr32(kVacInstance + 4, kVacuum);
    wr32(kVacInstance + 20, kVacJoints);
    auto placeVacuum = [&] {
        for (u32 j = 0; j < 2; ++j) {
            const float m[12] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30.0f + 10.0f * float(j)};
            for (int i = 0; i < 12; ++i) wrf(kVacJoints + 48 * j + 4 * u32(i), m[i]);
        }
    };
    EXPECT_TRUE(silly::findNeckJoint(kVacuum).carried);
    g_settings.paper = true;
    Ctx c{};
    // Before any player is drawn: flattened along (0, 0, 1) about joint 0.
    placeVacuum();
    silly::prepareModelDraw(c, kVacInstance);
    EXPECT_NEAR(rdf(kVacJoints + 48 + 44), 30.0f + 0.06f * 10.0f, 1e-4);
    EXPECT_NEAR(rdf(kVacJoints + 40), 0.06f, 1e-4);
    // After the 65-joint player faced (0.6, 0, 0.8): along that.
    draw();
    placeVacuum();
    silly::prepareModelDraw(c, kVacInstance);
    EXPECT_NEAR(rdf(kVacJoints + 40), 1.0f - 0.94f * 0.64f, 1e-4) << "m22";
    EXPECT_NEAR(rdf(kVacJoints + 32), -0.94f * 0.48f, 1e-4) << "m20";
}

}  // namespace
