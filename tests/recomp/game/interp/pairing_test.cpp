// Tape pairing on tapes built by hand: which records pair and how they are
// counted, skin flags, view and array partners, the main view and the cut
// decision, the texture-wrap modes, the jerk log and the match report.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/recomp/game/interp/pairing.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/texwrap.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace recomp;
using namespace recomp::interp;

// Stores the word from bits32 with its most significant byte first: the shifts run 24, 16, 8, 0.
// The tape bytes are therefore big-endian whatever the host's order is.
void putFloat(std::vector<u8>& b, float f) {
    const u32 w = bits32(f);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<u8>(w >> s));
}

// Appends a record whose values follow in the tape's bytes.
MatrixRecord& add(Tape& t, MatrixRecord r, const std::vector<float>& values) {
    // The offset has to be taken before the values are appended, so that it names the first byte
    // of this record's own data.
    r.dataOffset = static_cast<u32>(t.bytes.size());
    // A count that is already set is kept, because for a draw record it differs from the number of
    // floats: 3 vertices of stride 16 carry 12 floats.
    if (r.count == 0) r.count = static_cast<u16>(values.size());
    for (float v : values) putFloat(t.bytes, v);
    t.records.push_back(r);
    // The reference points into t.records, so a later add to the same tape may invalidate it when
    // the vector grows.
    return t.records.back();
}

// The default count of 12 is a 3x4 matrix. Fields not set here keep the defaults of MatrixRecord;
// a test sets them on the returned copy before calling add.
MatrixRecord rec(u32 kind, u64 key, u16 count = 12) {
    MatrixRecord r;
    r.kind = kind;
    r.key = key;
    r.count = count;
    r.drawIndex = 0;
    return r;
}

// Three rows of four values, so x, y and z land at indices 3, 7 and 11.
std::vector<float> translation(float x, float y = 0, float z = 0) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }

// A camera at `eye` turned by `degrees` about x.
View camera(float ex, float ey, float ez, float degrees = 0) {
    // 57.2958 is the number of degrees in a radian.
    const float a = degrees / 57.2958f, c = std::cos(a), s = std::sin(a);
    const float r[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    View v{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) v[4 * i + j] = r[i][j];
        // The last column is minus the rotated eye, so the view maps the eye to the origin. An
        // unturned camera at x = 1 gets -1 in v[3].
        v[4 * i + 3] = -(r[i][0] * ex + r[i][1] * ey + r[i][2] * ez);
    }
    return v;
}

// The switches are shared by the whole process. They are reset before and after each test, so a
// trace flag or log path set in one test does not reach the next.
class Pairing : public ::testing::Test {
protected:
    void SetUp() override { detail::setSwitchesForTest(Switches{}); }
    void TearDown() override { detail::setSwitchesForTest(Switches{}); }
};

TEST_F(Pairing, KeysPairOnceAndOnlyRecordsOfTheSameShape) {
    Tape a, b;
    add(a, rec(kKindPosition, 1), translation(0));
    add(a, rec(kKindPosition, 2), translation(0));
    add(a, rec(kKindPosition, 2), translation(0));  // twice in A: pairs nothing
    add(a, rec(kKindPosition, 4), translation(0));
    MatrixRecord draw = rec(kKindDraw, 5, 3);
    // Both draw records have key 5 and 3 vertices. B's has stride 20, thus 15 floats instead of
    // 12, and the stride alone keeps them from pairing.
    draw.stride = 16;
    add(a, draw, std::vector<float>(12, 0));
    add(b, rec(kKindPosition, 1), translation(1));
    add(b, rec(kKindPosition, 1), translation(1));  // a second record of a key met before
    add(b, rec(kKindPosition, 2), translation(1));
    add(b, rec(kKindPosition, 3), translation(1));  // not in A
    // Key 4 exists in both tapes, but the kind and the count differ, so it counts as unpaired.
    add(b, rec(kKindNormal, 4, 9), std::vector<float>(9, 0));
    // Key 0 means untagged and gets a counter of its own. The seven records of B split into 1
    // paired, 5 unpaired and 1 untagged.
    add(b, rec(kKindPosition, 0), translation(1));
    draw.stride = 20;
    add(b, draw, std::vector<float>(15, 0));
    pairTapes(a, b);
    EXPECT_EQ(b.pairedWith, &a);
    EXPECT_EQ(b.partners, (std::vector<s32>{0, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(b.pairedCount, 1u);
    EXPECT_EQ(b.unpairedCount, 5u);
    EXPECT_EQ(b.untaggedCount, 1u);
    // The side tables run parallel to the records and are indexed by record number, so they need
    // an entry for unpaired records too.
    EXPECT_EQ(b.recordPolicy.size(), b.records.size());
    EXPECT_EQ(b.texWrapTables.mode.size(), b.records.size());
}

TEST_F(Pairing, SkinFlagsMarkPlainMatricesSharingAnInstance) {
    Tape a, b;
    // Each call adds a record to B. A stays empty, which shows that the skin flags come from B's
    // own records and need no partner.
    auto member = [&](u64 key, u64 instance, u8 stream = 0, u8 policy = kPolicyNormal) {
        MatrixRecord r = rec(kKindPosition, key);
        r.instanceKey = instance;
        r.flag0 = stream;
        r.policy = policy;
        add(b, r, translation(0));
    };
    member(1, 100);
    member(2, 100);
    member(3, 200);
    member(4, 100, 1);
    // Members 5 and 6 share instance 300, but the flat policy takes 5 out of the group. That
    // leaves 6 as the sole plain member, so neither is flagged.
    member(5, 300, 0, kPolicyFlat);
    member(6, 300, 0);
    // Instance key 0 stands for no instance and forms no group.
    member(7, 0);
    pairTapes(a, b);
    EXPECT_EQ(b.skinFlags, (std::vector<u8>{1, 1, 0, 0, 0, 0, 0}));
}

TEST_F(Pairing, ViewsAndVertexArraysPairByKeyAndLayout) {
    Tape a, b;
    a.views = {camera(0, 0, 0), camera(1, 0, 0), camera(2, 0, 0)};
    a.viewKeys = {11, 12, 12};
    b.views = {camera(0, 0, 0), camera(1, 0, 0), camera(2, 0, 0), camera(3, 0, 0)};
    // Key 12 occurs twice in A and so pairs nothing, while key 11 occurs twice in B and both views
    // pair with A's view 0. Records differ here: a second record with the same key in B stays
    // unpaired.
    b.viewKeys = {11, 12, 13, 11};
    ArrayValueRecord r;
    r.key = 0xA;
    r.copy = 0;
    r.stride = 12;
    r.componentCount = 3;
    r.componentType = 4;
    a.arrays = {std::vector<u8>(24, 0)};
    a.arrayRecords = {r};
    b.arrays = {std::vector<u8>(24, 0), std::vector<u8>(36, 0)};
    // Positions of element 1 moved by 5 in B.
    for (int k = 0; k < 3; ++k) {
        const u32 w = bits32(5.0f);
        // Writes 5.0 big-endian into the three components at byte 12, the start of element 1 at
        // stride 12. The logged jump of 5.00 is thus a per-component change; the length of the
        // move would be about 8.66.
        for (int s = 0; s < 4; ++s) b.arrays[0][12 + 4 * k + s] = static_cast<u8>(w >> (24 - 8 * s));
    }
    ArrayValueRecord other = r;
    other.stride = 8;
    ArrayValueRecord longer = r;
    // The copy field selects the entry in the tape's arrays. Copy 1 is the 36-byte array, which
    // cannot pair with A's 24 bytes although key and layout agree.
    longer.copy = 1;
    ArrayValueRecord unknown = r;
    unknown.key = 0xB;
    b.arrayRecords = {r, other, longer, unknown};
    b.sequence = 42;
    const test_support::TempDir dir;
    const std::string log = (dir / "interp_array_log.txt").string();
    detail::setSwitchesForTest(Switches{}, {}, false, log);
    pairTapes(a, b);
    // Closed before the file is read back, so that lines still buffered are in it.
    arrayLog().close();
    EXPECT_EQ(b.viewPartners, (std::vector<s32>{0, -1, -1, 0}));
    EXPECT_EQ(b.arrayPartners, (std::vector<s32>{0, -1, -1, -1}));
    EXPECT_EQ(test_support::readText(log),
              "42 0 key 000000000000000A bytes 24 stride 12 type 4 partner 0 jump 5.00\n"
              "42 1 key 000000000000000A bytes 24 stride 8 type 4 partner -1 jump -1.00\n"
              "42 2 key 000000000000000A bytes 36 stride 12 type 4 partner -1 jump -1.00\n"
              "42 3 key 000000000000000B bytes 24 stride 12 type 4 partner -1 jump -1.00\n"
              "42 end 4 records\n");
}

// Tapes whose main view is view `main` of their views, with `n` position
// records in it.
void addViewRecords(Tape& t, u16 view, u32 n, u8 shadowPass = 0) {
    // Draw 0 is an ordinary draw and draw 1 a shadow-pass draw, which lets the shadowPass argument
    // serve directly as the draw index below.
    if (t.drawShadowPass.empty()) t.drawShadowPass = {0, 1};
    for (u32 i = 0; i < n; ++i) {
        // The key grows with the tape's record count, so repeated calls on one tape never produce
        // a duplicate: the first eight records get 1000 to 1070.
        MatrixRecord r = rec(kKindPosition, 1000 + 10 * t.records.size());
        r.view = view;
        r.drawIndex = shadowPass;
        add(t, r, translation(float(i)));
    }
}

// One row of the camera table. The motion of the previous tape matters because it sets how far the
// camera may move or turn before that counts as a cut.
struct CutCase {
    const char* what;
    float aMoved, aTurned;  // the previous tape's eye motion
    float ex, degrees;      // B's camera
    u8 cut;
};

TEST_F(Pairing, CameraCutsFollowTheDistanceTable) {
    // The limit follows the last step: after 400 it is 3 x 400 + 60 = 1260, so 1000 passes, and
    // after 200 it is 660, so 1000 cuts. Two bounds override it. A move of up to 250 is never a
    // cut, even after a still camera, and 1501 cuts although 3 x 600 + 60 = 1860 would allow it.
    const CutCase table[] = {
        {"still", 0, 0, 0, 0, 0},
        {"1000 after 400 is within 3 x 400 + 60", 400, 0, 1000, 0, 0},
        {"1000 after 200 is above 660", 200, 0, 1000, 0, 1},
        {"above 1500 always", 600, 0, 1501, 0, 1},
        {"250 exactly is no jump", 0, 0, 250, 0, 0},
        {"250.5 after a still camera", 0, 0, 250.5f, 0, 1},
        {"a turn of 29.9 degrees", 0, 0, 0, 29.9f, 0},
        {"a turn of 30.1 degrees", 0, 0, 0, 30.1f, 1},
        {"30.1 degrees after a turning camera", 0, 10, 0, 30.1f, 0},
    };
    for (const CutCase& c : table) {
        Tape a, b;
        a.views = {camera(0, 0, 0)};
        a.viewKeys = {7};
        // A is never paired itself, so its main view and eye motion, normally results of pairing,
        // are filled in by hand.
        a.mainView = 0;
        a.eyeMoved = c.aMoved;
        a.eyeTurned = c.aTurned;
        b.views = {camera(c.ex, 0, 0, c.degrees)};
        b.viewKeys = {7};
        addViewRecords(b, 0, 8);
        pairTapes(a, b);
        EXPECT_EQ(b.mainView, 0) << c.what;
        EXPECT_EQ(b.cut, c.cut) << c.what;
        // The motion is recorded for cuts as well as for smooth moves.
        EXPECT_NEAR(b.eyeMoved, c.ex, 0.01f) << c.what;
        EXPECT_NEAR(b.eyeTurned, c.degrees, 0.01f) << c.what;
    }
}

TEST_F(Pairing, TheMainViewNeedsEightRecordsAndAPartner) {
    // Seven records in the busiest view: no main view, no cut.
    Tape a, b;
    a.views = {camera(0, 0, 0)};
    a.viewKeys = {7};
    a.mainView = 0;
    // A move of 5000 would be a cut by distance, so the 0 expected below shows that without a main
    // view no cut is decided.
    b.views = {camera(5000, 0, 0)};
    b.viewKeys = {7};
    addViewRecords(b, 0, 7);
    addViewRecords(b, 0, 3, 1);  // shadow-pass draws do not count
    pairTapes(a, b);
    EXPECT_EQ(b.mainView, kNoView);
    EXPECT_EQ(b.cut, 0);
    // A main view without a partner is a cut, traced as such.
    Switches s;
    s.trace = true;
    detail::setSwitchesForTest(s);
    Tape c;
    c.views = {camera(0, 0, 0)};
    // Key 8 does not occur in A, so the main view of this tape finds no partner. The traced motion
    // is 0 and the cut comes from the missing partner alone.
    c.viewKeys = {8};
    c.sequence = 9;
    addViewRecords(c, 0, 8);
    testing::internal::CaptureStdout();
    pairTapes(a, c);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.cut, 1);
    EXPECT_NE(out.find("[interp] tape 9: views 1 -> 1, main 0 -> 0 (paired with -1), moved 0 turned 0, cut 1"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[interp] tape 9: camera cut (no main camera before; eye moved 0, turned 0 degrees)"),
              std::string::npos)
        << out;
}

TEST_F(Pairing, AChangeOfMainViewCutsOnlyWhenTheOldAndNewViewsLieApart) {
    for (float apart : {250.0f, 250.5f}) {
        Tape a, b;
        a.views = {camera(0, 0, 0), camera(apart, 0, 0)};
        a.viewKeys = {1, 2};
        a.mainView = 0;
        b.views = {camera(0, 0, 0), camera(apart, 0, 0)};
        b.viewKeys = {1, 2};
        // Two records against nine make view 1 the busiest, so the main view moves from 0 to 1.
        // Both views stand still against their partners; what decides is the distance between the
        // two, with 250 still allowed.
        addViewRecords(b, 0, 2);
        addViewRecords(b, 1, 9);
        pairTapes(a, b);
        EXPECT_EQ(b.mainView, 1);
        EXPECT_EQ(b.cut, apart > 250 ? 1 : 0) << apart;
    }
    // A different number of views with a new main view: switched, a cut.
    Tape a, b;
    a.views = {camera(0, 0, 0), camera(10, 0, 0)};
    a.viewKeys = {1, 2};
    a.mainView = 0;
    // The new main view, key 2, has not moved since A and lies just 10 from A's old main view. It
    // still cuts, because the main view switched while the number of views went from 2 to 3.
    b.views = {camera(500, 0, 0), camera(600, 0, 0), camera(10, 0, 0)};
    b.viewKeys = {5, 6, 2};
    addViewRecords(b, 2, 9);
    pairTapes(a, b);
    EXPECT_EQ(b.mainView, 2);
    EXPECT_EQ(b.cut, 1);
    // Views that are not orthonormal never cut by distance.
    Tape c;
    c.views = {camera(9000, 0, 0)};
    // Doubling one element breaks the rotation part. The view still pairs by key 1, but no eye
    // motion is measured, so the 9000 units do not count.
    c.views[0][0] = 2;
    c.viewKeys = {1};
    addViewRecords(c, 0, 9);
    pairTapes(a, c);
    EXPECT_EQ(c.cut, 0);
    EXPECT_EQ(c.eyeMoved, 0.0f);
}

// A texture-matrix record in a texture slot.
MatrixRecord& texture(Tape& t, u64 key, const std::vector<float>& values, u32 slot = 30) {
    // The count follows from the values: 8 for a 2x4 matrix with two translations, 12 for a 3x4
    // matrix with three.
    MatrixRecord r = rec(kKindTexture, key, static_cast<u16>(values.size()));
    r.slot = slot;
    return add(t, r, values);
}

TEST_F(Pairing, TextureWrapsAreFoundAndJumpsKeptApart) {
    Tape a, b;
    texture(a, 1, {1, 0, 0, 0.95f, 0, 1, 0, 0.5f});
    texture(a, 2, {1, 0, 0, 10.0f, 0, 1, 0, 0});
    texture(a, 3, {1, 0, 0, 0.5f, 0, 1, 0, 0});
    texture(a, 4, {1, 0, 0, 0.95f, 0, 1, 0, 0}, 3);
    texture(a, 5, {1, 0, 0, 0.2f, 0, 1, 0, 0.1f, 0, 0, 1, 0.3f});
    // The raw step is 0.05 - 0.95 = -0.9, and a whole unit added back gives 0.1. The mode stays
    // plain because A holds no earlier step to compare with.
    texture(b, 1, {1, 0, 0, 0.05f, 0, 1, 0, 0.5f});
    texture(b, 2, {1, 0, 0, 5.0f, 0, 1, 0, 0});
    texture(b, 3, {1.03f, 0, 0, 0.6f, 0, 1, 0, 0});  // a scale change of 3 %
    texture(b, 4, {1, 0, 0, 0.05f, 0, 1, 0, 0}, 3);  // not a texture slot
    texture(b, 5, {1, 0, 0, 0.3f, 0, 1, 0, 0.1f, 0, 0, 1, 0.3f});
    // The first pairing: no earlier analysis.
    pairTapes(a, b);
    const TexWrapTables& w = b.texWrapTables;
    EXPECT_EQ(w.mode[0], kWrapPlain);
    EXPECT_NEAR(w.delta[0][0], 0.1f, 1e-5f) << "the whole unit removed";
    EXPECT_NEAR(w.delta[0][1], 0.0f, 1e-6f);
    EXPECT_TRUE(std::isnan(w.delta[0][2])) << "an 8-value matrix has two translations";
    EXPECT_EQ(w.mode[1], kWrapJump) << "a jump beyond 4";
    EXPECT_TRUE(std::isnan(w.delta[1][0]));
    EXPECT_EQ(w.mode[2], kWrapPlain);
    EXPECT_TRUE(std::isnan(w.delta[2][0])) << "not analysed: the scale changed";
    EXPECT_TRUE(std::isnan(w.delta[3][0]));
    EXPECT_NEAR(w.delta[4][0], 0.1f, 1e-6f);
    EXPECT_EQ(w.mode[4], kWrapPlain);
    // The next tape: steps of +0.1, then a wrap from 0.95 to 0.05.
    Tape c;
    texture(c, 1, {1, 0, 0, 0.15f, 0, 1, 0, 0.5f});
    texture(c, 5, {1, 0, 0, 0.4f, 0, 1, 0, 0.1f, 0, 0, 1, 0.3f});
    // Needs the tables that pairing B with A left in B. Key 5 is record 4 in B and record 1 in C,
    // so its earlier step has to be looked up through the partner and not by the same index.
    pairTapes(b, c);
    EXPECT_EQ(c.texWrapTables.mode[0], kWrapWrapped);
    EXPECT_NEAR(c.texWrapTables.delta[0][0], 0.1f, 1e-5f);
    EXPECT_EQ(c.texWrapTables.mode[1], kWrapWrapped) << "analysed after an analysis, without a shift";
    EXPECT_NEAR(c.texWrapTables.delta[1][0], 0.1f, 1e-5f);
    Tape d;
    // The raw step is -0.75 - 0.15 = -0.9. With the shift of -1 taken out it is 0.1, the same as
    // the step before, which confirms the wrap.
    texture(d, 1, {1, 0, 0, 0.25f - 1.0f, 0, 1, 0, 0.5f});  // 0.15 + 0.1 wrapped down
    texture(d, 5, {1, 0, 0, 3.4f, 0, 1, 0, 0.1f, 0, 0, 1, 0.3f});
    pairTapes(c, d);
    EXPECT_EQ(d.texWrapTables.mode[0], kWrapWrapped);
    EXPECT_EQ(d.texWrapTables.shift[0][0], -1.0f);
    EXPECT_NEAR(d.texWrapTables.delta[0][0], 0.1f, 1e-5f);
    EXPECT_EQ(d.texWrapTables.mode[1], kWrapJump) << "3 units with a previous step of 0.1 is no wrap";
}

TEST_F(Pairing, TheJerkLogCountsMatricesThatJumpThereAndBack) {
    const test_support::TempDir dir;
    const std::string path = (dir / "interp_jerk_log.txt").string();
    Switches s;
    s.judderLog = path;
    detail::setSwitchesForTest(s);
    // The totals accumulate over the process, so the test checks differences against this copy and
    // not absolute values.
    const JerkTotals before = jerkTotals();
    Tape a, b, c;
    for (Tape* t : {&a, &b, &c}) t->views = {camera(0, 0, 0)};
    // One row per tape, one column per matrix. Column 0 moves evenly, 0, 10, 20, and has no jerk.
    // Columns 1 and 2 go 0, 100, 0: the steps of +100 and -100 differ by 200, the jerk in the log.
    // Column 2 is compared but not counted as jumped, because its nonzero source is the same in
    // the three tapes.
    const float xs[3][4] = {{0, 0, 0, 0}, {10, 100, 100, 5}, {20, 0, 0, 10}};
    Tape* tapes[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 4; ++i) {
            MatrixRecord r = rec(kKindPosition, 500 + i);
            r.view = 0;
            r.category = i == 3 ? static_cast<u8>(DrawCategory::World) : static_cast<u8>(DrawCategory::Object);
            r.source = i == 2 ? 0x80123400 : 0;  // the same matrix in guest memory each time
            r.site = 0x80010000 + 4 * i;
            add(*tapes[k], r, translation(xs[k][i]));
        }
        MatrixRecord v = rec(kKindDraw, 900, 2);
        v.stride = 12;
        v.category = static_cast<u8>(DrawCategory::Particle);
        // Both vertices go 0, 60, 0 in x, so the block's steps are 60 and 60 and its jerk is 120.
        const float x = k == 1 ? 60.0f : 0.0f;
        add(*tapes[k], v, {x, 0, 0, x, 0, 0});
    }
    c.sequence = 3;
    pairTapes(a, b);
    pairTapes(b, c);
    // Both pairings must come first: the log follows a record of C to its partner in B and from
    // there to A.
    logJerk(a, b, c);
    judderLog().close();
    const JerkTotals after = jerkTotals();
    EXPECT_EQ(after.matricesCompared - before.matricesCompared, 3u) << "world records are not compared";
    EXPECT_EQ(after.matricesJumped - before.matricesJumped, 1u);
    EXPECT_EQ(after.blocksCompared - before.blocksCompared, 1u);
    EXPECT_EQ(after.blocksJumped - before.blocksJumped, 1u);
    const std::string text = test_support::readText(path);
    // Key 1F5 is 501, the record with i = 1, and its site is 0x80010000 + 4. The leading 3 is the
    // sequence of C.
    EXPECT_NE(text.find("P 3 object jerk 200.0 steps 100.0 100.0 key 00000000000001F5 site 80010004 world 0 0 0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("P 3 verts particle jerk 120.0 steps 60.0 60.0 key 0000000000000384 site 00000000 n 2 at 0 0 0\n"),
        std::string::npos)
        << text;
}

TEST_F(Pairing, TheMatchReportNamesJerkyMatricesAndBillboardJumps) {
    Tape a, b, c;
    // The report covers three consecutive game frames, so the numbers have to be set; the second
    // call passes 1, 3, 2 and prints nothing.
    a.gameFrame = 1;
    b.gameFrame = 2;
    c.gameFrame = 3;
    const float s10 = std::sin(0.2f), c10 = std::cos(0.2f);
    // A rotation of 0.2 radians about z. Matrices with it are not counted as billboards, unlike
    // the unrotated matrix of key 3.
    auto turned = [&](float x) { return std::vector<float>{c10, -s10, 0, x, s10, c10, 0, 0, 0, 0, 1, 0}; };
    // key: steady, jerky, billboard jump, new in B, gone in C.
    add(a, rec(kKindPosition, 1), turned(0));
    add(a, rec(kKindPosition, 2), turned(0));
    add(a, rec(kKindPosition, 3), translation(0));
    add(a, rec(kKindPosition, 5), turned(0));
    MatrixRecord jerky = rec(kKindPosition, 2);
    // Source and slot are set in the middle tape alone, and the jerk line prints them from there.
    jerky.source = 0x80400000;
    jerky.slot = 3;
    MatrixRecord bill = rec(kKindPosition, 3);
    bill.drawIndex = 4;
    add(b, rec(kKindPosition, 1), turned(10));
    add(b, jerky, turned(100));
    add(b, bill, translation(50));
    add(b, rec(kKindPosition, 4), turned(0));
    add(b, rec(kKindPosition, 5), turned(0));
    add(c, rec(kKindPosition, 1), turned(20));
    add(c, rec(kKindPosition, 2), turned(0));
    add(c, rec(kKindPosition, 3), translation(0));
    add(c, rec(kKindPosition, 4), turned(0));
    pairTapes(a, b);
    pairTapes(b, c);
    testing::internal::CaptureStdout();
    matchReport(a, b, c);
    matchReport(a, c, b);  // not consecutive: nothing
    const std::string out = testing::internal::GetCapturedStdout();
    // Key 2 goes 0, 100, 0 and key 3 goes 0, 50, 0, giving jerks of 200 and 100, while key 1 moves
    // evenly. Key 4 is the one not in the previous tape and key 5 the one not in the next.
    EXPECT_EQ(out,
              "[interp]   jerk 200.0 (step 100.0, rot 0.000) src 80400000 slot 3\n"
              "[interp]   jerk 100.0 (step 50.0, rot 0.000) src 00000000 slot 0\n"
              "[interp]   billboard bundle 4: (0.0 0.0 0.0 s1.00) (50.0 0.0 0.0 s1.00) (0.0 0.0 0.0 s1.00)\n"
              "[interp] match f2: 5 pos matrices, 1 not in previous, 1 not in next, 2 jerky; cut 0; nrm 0 tex 0 proj 0 "
              "light 0 verts 0 (0 paired); billboards 1, 1 tracked over 3 frames, 1 jerky\n");
}

TEST_F(Pairing, RecordHelpersReadTheTapeAndViews) {
    Tape t;
    // With a turn of 45 degrees the last column is about (-10, 7.07, -35.36), so viewEye has to
    // undo the rotation to get back (10, 20, 30); negating the column is not enough.
    t.views = {camera(10, 20, 30, 45)};
    MatrixRecord r = rec(kKindPosition, 1);
    r.view = 0;
    add(t, r, translation(1, 2, 3));
    EXPECT_EQ(recordValue(t.bytes, t.records[0], 3), 1.0f);
    // The record has 12 values, so index 12 is the first one beyond its 48 bytes, and the read
    // yields NaN.
    EXPECT_TRUE(std::isnan(recordValue(t.bytes, t.records[0], 12))) << "past the tape";
    const Point eye = viewEye(t.views[0]);
    EXPECT_NEAR(eye[0], 10, 1e-4f);
    EXPECT_NEAR(eye[1], 20, 1e-4f);
    EXPECT_NEAR(eye[2], 30, 1e-4f);
    EXPECT_TRUE(isOrthonormal(t.views[0]));
    // A record placed at the camera (eye space (1, 2, 3) from the eye).
    Point world;
    ASSERT_TRUE(recordWorldPosition(t, t.records[0], world));
    float d, angle;
    viewDifference(camera(0, 0, 0), t.views[0], d, angle);
    EXPECT_NEAR(d, std::sqrt(100.0f + 400 + 900), 1e-3f);
    EXPECT_NEAR(angle, 45, 1e-3f);
    // Without a view there is no camera to take the record out of eye space, so the call reports
    // failure.
    t.records[0].view = kNoView;
    EXPECT_FALSE(recordWorldPosition(t, t.records[0], world));
    MatrixRecord other = t.records[0];
    EXPECT_TRUE(sameShape(other, t.records[0]));
    other.count = 9;
    EXPECT_FALSE(sameShape(other, t.records[0]));
}

}  // namespace
