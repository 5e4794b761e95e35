// What the blended replay does with records it cannot blend and with 2-D
// pictures, on tapes built by hand and run through the real pairing and
// replay: each 2-D picture rule, snapped matrices, normals and lights kept
// fixed in the world under a turning camera, unpaired particles placed back
// along their step, shadow texture matrices re-projected through the blended
// shadow camera, the light test, and the inputs that make each decline.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "src/recomp/game/interp/pictures.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/snaps.h"
#include "src/recomp/game/interp/vertex_values.h"
#include "tests/recomp/game/interp/replay_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp;
using namespace recomp::interp;
using namespace replay_fixture;

// Used both as a bad input and as the mark for a 2-D motion that is not known. NaN is unequal even
// to itself, so such a motion has to be tested with isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class Snaps : public Replay {};

// ---- 2-D pictures ------------------------------------------------------------------------

// A 2-D draw's position format and its vertex layout: position components,
// then a 4-byte texture coordinate word, then a 4-byte colour.
struct Layout2d {
    // The defaults describe two float components, so a vertex takes 2 * 4 + 8 = 16 bytes. Two
    // 16-bit components give 12, and three floats give 20.
    u32 type = kCompF32;
    u32 shift = 0;
    u32 components = 2;
    u32 size() const { return componentSize(type); }
    u16 stride() const { return static_cast<u16>(components * size() + 8); }
};

using Vertex2d = std::array<float, 3>;

// A w x h quad at (x, y); z (when used) is `z` on every vertex.
std::vector<Vertex2d> quad(float x, float y, float w, float h, float z = 0) {
    // The corners run round the quad, so vertices 0 and 2 lie opposite each other. The motion
    // check relies on this when it takes the middle of those two as the centre.
    return {{x, y, z}, {x + w, y, z}, {x + w, y + h, z}, {x, y + h, z}};
}

MatrixRecord& add2d(Tape& t, u64 key, const std::vector<Vertex2d>& vertices, const Layout2d& l = {},
                    u32 texBase = 0x00100020u) {
    MatrixRecord r = rec(kKindDraw, key);
    r.policy = kPolicyFlat;
    // For a 2-D draw this field holds the number of position bytes in a vertex. The texture word
    // starts right behind them, and the colour 4 bytes later.
    r.source = l.components * l.size();
    // Bits 0 to 2 hold the component type, the five bits above them the shift, and 0x100 marks the
    // format as valid. component() takes the fields apart the same way.
    r.posFormat = static_cast<u16>(0x100 | l.shift << 3 | l.type);
    r.stride = l.stride();
    r.posOffset = 0;
    r.texOffset = static_cast<u16>(r.source);
    r.texSize = 4;
    r.colorOffset = static_cast<u16>(r.source + 4);
    r.colorSize = 4;
    r.count = static_cast<u16>(vertices.size());
    r.dataOffset = static_cast<u32>(t.bytes.size());
    t.bytes.resize(t.bytes.size() + u64{r.count} * r.stride, 0);
    for (u32 v = 0; v < r.count; ++v) {
        // The pointer is formed after the resize above, which may have moved the buffer.
        u8* at = t.bytes.data() + r.dataOffset + u64{v} * r.stride;
        for (u32 k = 0; k < l.components; ++k) writeComponent(at + k * l.size(), l.type, l.shift, vertices[v][k]);
        // Every vertex gets its own texture word, and both tapes get the same set by default. That
        // makes them the same picture unless a test changes a word.
        writeBE32(at + r.texOffset, texBase + v);
        writeBE32(at + r.colorOffset, 0x80808080u);
    }
    t.records.push_back(r);
    // Valid only until the next record is added to this tape, as the vector may move its elements.
    return t.records.back();
}

// Reads one position component back through the record's own format, so the same check works for
// float and for fixed-point layouts.
float component(const std::vector<u8>& bytes, const MatrixRecord& r, u32 v, u32 k) {
    const u32 type = r.posFormat & 7, size = componentSize(type);
    return readComponent(bytes.data() + r.dataOffset + u64{v} * r.stride + r.posOffset + k * size, type,
                         (r.posFormat >> 3) & 31);
}

// One row of the picture table. A row that blends raises the blended counter; one that does not
// raises the captured counter only if `counted` is set, and with both false neither counter moves.
// The trailing defaults let a plain row stop after its two flags.
struct PictureCase {
    const char* what;
    std::vector<Vertex2d> a, b;
    std::array<float, 2> previous;  // A's 2-D motion
    bool blends;
    bool counted;  // as captured, when it does not blend
    Layout2d layout = {};
    std::function<void(Pair&)> tweak = nullptr;  // before the pairing
    bool motionNoted = true;                     // B's 2-D motion is set
};

TEST_F(Snaps, TwoDPicturesBlendOnlyWhenTheSamePictureMovedABelievableWay) {
    const float nan = kNaN;
    // A shift of 4 stores positions in sixteenths, so the blended 102.5 is held exactly and the
    // float comparison needs no wider tolerance.
    const Layout2d s16{kCompS16, 4, 2};
    const Layout2d xyz{kCompF32, 0, 3};
    // A rigid move needs an earlier motion that agrees with it. Against a move of (10, 0), a last
    // motion of (6, 8) has a cosine of 6/10, about 53 degrees, and passes the 60 degree limit. One
    // of length 0.5 is too short to give a direction. A quad growing from 64 to 68 is not rigid
    // and needs no history. Size is no matter of width and height both being large: 48x8 passes
    // where 32x32 does not.
    const std::vector<PictureCase> cases = {
        {"a 64x64 portrait sliding on the way it went",
         quad(100, 100, 64, 64),
         quad(110, 100, 64, 64),
         {10, 0},
         true,
         false},
        {"the first frame of a sudden move", quad(100, 100, 64, 64), quad(110, 100, 64, 64), {nan, nan}, false, true},
        {"a rigid move against the last one", quad(100, 100, 64, 64), quad(110, 100, 64, 64), {-10, 0}, false, true},
        {"a rigid move at right angles to the last one",
         quad(100, 100, 64, 64),
         quad(110, 100, 64, 64),
         {0, 10},
         false,
         true},
        {"a rigid move within 60 degrees of the last one",
         quad(100, 100, 64, 64),
         quad(110, 100, 64, 64),
         {6, 8},
         true,
         false},
        {"a last move of at most half a unit", quad(100, 100, 64, 64), quad(110, 100, 64, 64), {0.5f, 0}, false, true},
        {"a picture that grows needs no history",
         quad(100, 100, 64, 64),
         quad(98, 98, 68, 68),
         {nan, nan},
         true,
         false},
        {"a width change of half a unit is still rigid",
         quad(100, 100, 64, 64),
         quad(110, 100, 64.5f, 64),
         {nan, nan},
         false,
         true},
        {"a 32x32 icon is glyph-sized",
         quad(100, 100, 32, 32),
         quad(110, 100, 32, 32),
         {10, 0},
         false,
         true,
         {},
         nullptr,
         false},
        {"a 48x8 bar is large enough", quad(100, 100, 48, 8), quad(110, 100, 48, 8), {10, 0}, true, false},
        {"a move of 96 blends", quad(100, 100, 64, 64), quad(196, 100, 64, 64), {96, 0}, true, false},
        {"a move of 97 is a jump",
         quad(100, 100, 64, 64),
         quad(197, 100, 64, 64),
         {97, 0},
         false,
         true,
         {},
         nullptr,
         false},
        {"16-bit fixed-point positions", quad(100, 100, 64, 64), quad(110, 100, 64, 64), {10, 0}, true, false, s16},
        {"three components: z blends too",
         quad(100, 100, 64, 64, 0),
         quad(110, 100, 64, 64, 8),
         {10, 0},
         true,
         false,
         xyz},
        {"a non-finite position ends the test uncounted",
         quad(100, 100, 64, 64),
         quad(110, nan, 64, 64),
         {10, 0},
         false,
         false,
         {},
         nullptr,
         false},
        {"texture coordinates that changed: another picture",
         quad(100, 100, 64, 64),
         quad(110, 100, 64, 64),
         {10, 0},
         false,
         true,
         {},
         [](Pair& p) {
             // One changed texture word, on the third vertex of B alone, is enough to make it
             // another picture.
             const MatrixRecord& r = p.b->records[0];
             writeBE32(p.b->bytes.data() + r.dataOffset + 2u * r.stride + r.texOffset, 0x00300040u);
         },
         false},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters are compared with exactly 0 or 1, so each row has to start from a clean
        // state.
        detail::resetReplayForTest();
        Pair p;
        p.a->views = p.b->views = {camera(0, 0, 0)};
        add2d(*p.a, 0x2D, c.a, c.layout);
        add2d(*p.b, 0x2D, c.b, c.layout);
        if (c.tweak) c.tweak(p);
        p.finish();
        // Stored after the pairing, in the place where a replay of A would have noted its own
        // motion.
        p.a->record2dMotion = {c.previous};
        // An alpha of 0.25 also catches A and B being swapped: a slide from 100 to 110 shows
        // 102.5, where the reverse would show 107.5.
        replayBlended(p.a.get(), *p.b, 0.25f, 0);
        const MatrixRecord &ra = p.a->records[0], &rb = p.b->records[0];
        EXPECT_EQ(replayCounters().pictures2dBlended, c.blends ? 1u : 0u);
        EXPECT_EQ(replayCounters().pictures2dCaptured, c.counted ? 1u : 0u);
        if (!c.blends) {
            EXPECT_EQ(g_sink.bytes, p.b->bytes) << "shown as captured";
        }
        // The loop condition includes the flag, so nothing is compared here for a row that goes
        // out as captured.
        for (u32 v = 0; v < rb.count && c.blends; ++v)
            for (u32 k = 0; k < c.layout.components; ++k) {
                const float va = component(p.a->bytes, ra, v, k), vb = component(p.b->bytes, rb, v, k);
                EXPECT_FLOAT_EQ(component(g_sink.bytes, rb, v, k), va + (vb - va) * 0.25f) << v << "." << k;
            }
        // An assertion, because the lines below index element 0 and must not run on an empty
        // vector.
        ASSERT_EQ(p.b->record2dMotion.size(), 1u);
        if (c.motionNoted) {
            // The motion is that of the centre, taken from two opposite corners. For the quad that
            // grows about its middle it is (98 + 166 - 100 - 164) / 2 = 0. It is noted for some
            // moves shown as captured too, which is what lets the next frame of a slide blend.
            const Vertex2d &a0 = c.a[0], &a2 = c.a[2], &b0 = c.b[0], &b2 = c.b[2];
            EXPECT_FLOAT_EQ(p.b->record2dMotion[0][0], (b0[0] + b2[0] - a0[0] - a2[0]) / 2);
            EXPECT_FLOAT_EQ(p.b->record2dMotion[0][1], (b0[1] + b2[1] - a0[1] - a2[1]) / 2);
        } else {
            EXPECT_TRUE(std::isnan(p.b->record2dMotion[0][0])) << "no motion noted";
        }
    }
}

TEST_F(Snaps, TwoDPicturesOfMismatchedLayoutsOrSwitchedOffAreLeftUncounted) {
    struct Case {
        const char* what;
        std::function<void(MatrixRecord& ra, MatrixRecord& rb)> tweak;
        bool switchedOff = false;
    };
    // Some rows change one record, to make the two disagree, and others change both alike, so that
    // they agree on something that cannot be blended.
    const Case cases[] = {
        {"switched off", [](MatrixRecord&, MatrixRecord&) {}, true},
        {"B's format not marked valid",
         [](MatrixRecord& ra, MatrixRecord& rb) {
             // Masking with 0xFF removes the valid mark at 0x100 and leaves type and shift alone.
             ra.posFormat = rb.posFormat = static_cast<u16>(rb.posFormat & 0xFF);
         }},
        {"formats differ", [](MatrixRecord& ra, MatrixRecord&) { ra.posFormat = static_cast<u16>(0x100 | kCompS16); }},
        {"an unknown component type", [](MatrixRecord& ra, MatrixRecord& rb) { ra.posFormat = rb.posFormat = 0x105; }},
        {"vertex counts differ", [](MatrixRecord& ra, MatrixRecord&) { ra.count = 3; }},
        {"fewer than 3 vertices", [](MatrixRecord& ra, MatrixRecord& rb) { ra.count = rb.count = 2; }},
        {"no compared bytes", [](MatrixRecord& ra, MatrixRecord& rb) { ra.texSize = rb.texSize = 0; }},
        {"compared bytes elsewhere", [](MatrixRecord& ra, MatrixRecord&) { ra.texOffset = 12; }},
        {"positions elsewhere", [](MatrixRecord& ra, MatrixRecord&) { ra.posOffset = 4; }},
        {"one position component", [](MatrixRecord& ra, MatrixRecord& rb) { ra.source = rb.source = 4; }},
        {"vertices beyond the tape", [](MatrixRecord& ra, MatrixRecord&) { ra.dataOffset += 1000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detail::resetReplayForTest();
        Switches s;
        s.layout2dSwitch = c.switchedOff;
        detail::setSwitchesForTest(s);
        Pair p;
        p.a->views = p.b->views = {camera(0, 0, 0)};
        add2d(*p.a, 0x2D, quad(100, 100, 64, 64));
        add2d(*p.b, 0x2D, quad(110, 100, 64, 64));
        p.finish();
        p.a->record2dMotion = {std::array<float, 2>{10, 0}};
        // The change comes after the pairing, so the records are already partners and the picture
        // rule alone has to refuse them.
        c.tweak(p.a->records[0], p.b->records[0]);
        // The rule is called directly here and not through a replay, so the copy it would write
        // into has to be filled by hand first. Equal bytes afterwards show that it refused before
        // writing anything.
        detail::patchedCopy() = p.b->bytes;
        EXPECT_FALSE(blend2DPicture(*p.a, p.a->records[0], 0, *p.b, p.b->records[0], 0, 0.25f));
        EXPECT_EQ(detail::patchedCopy(), p.b->bytes) << "nothing written";
        EXPECT_EQ(replayCounters().pictures2dBlended + replayCounters().pictures2dCaptured, 0u);
    }
}

// Three frames of a portrait sliding 10 units a frame: the first move is
// shown as captured (it could be a jump), from the second on it blends.
TEST_F(Snaps, ASlidingPortraitBlendsFromItsSecondFrameOfMotionAndIsLogged) {
    test_support::TempDir dir;
    Switches s;
    s.log2d = (dir / "2d.log").string();
    detail::setSwitchesForTest(s);
    Tape t[3];
    for (int n = 0; n < 3; ++n) {
        // The tapes get sequences 1 to 3 and game frames 40 to 42, with the quad at x 100, 110 and
        // 120. The log line below names sequence 3 and frame 42.
        t[n].views = {camera(0, 0, 0)};
        add2d(t[n], 0x2D, quad(100 + 10.0f * n, 100, 64, 64));
        t[n].gameFrame = 40 + n;
        prepareTape(t[n], n + 1u);
    }
    replayBlended(nullptr, t[0], 1.0f, 0);
    // Each tape is paired with its predecessor only after that one was replayed. The replay of the
    // second tape notes its motion of 10 units, and the third tape's blend depends on finding it.
    pairAfter(t[0], t[1]);
    replayBlended(&t[0], t[1], 0.5f, 0);
    EXPECT_EQ(g_sink.bytes, t[1].bytes) << "no motion before: shown as captured";
    EXPECT_EQ(replayCounters().pictures2dCaptured, 1u);
    pairAfter(t[1], t[2]);
    replayBlended(&t[1], t[2], 0.5f, 0);
    EXPECT_EQ(replayCounters().pictures2dBlended, 1u);
    EXPECT_FLOAT_EQ(component(g_sink.bytes, t[2].records[0], 0, 0), 115.0f);
    detail::setSwitchesForTest(Switches{});  // closes the log

    std::ifstream in(dir / "2d.log");
    std::stringstream text;
    text << in.rdbuf();
    char want[256];
    // The two corners of a quad are logged as x, y, x + 64, y + 64, first for A, then for B, then
    // as shown halfway between them.
    std::snprintf(want, sizeof want,
                  "3 0.500 %016llX a 110.0 100.0 174.0 164.0 b 120.0 100.0 184.0 164.0 shown 115.0 100.0 179.0 164.0 "
                  "site 00000000 f42\n",
                  static_cast<unsigned long long>(t[2].records[0].key));
    // The whole file is compared, so this also proves that the move shown as captured wrote no
    // line.
    EXPECT_EQ(text.str(), want);
}

// ---- snaps ------------------------------------------------------------------------------

// World placements the snapped records stand for.
const M34 kPlace = mul(translation(5, 2, -100), camera(0, 0, 0, 30));
// The direction has unit length, as 0.36 + 0.64 = 1.
constexpr float kLightAt[3] = {3, 4, -50}, kLightDir[3] = {0.6f, -0.8f, 0};

std::vector<float> lightIn(const M34& view) {
    std::vector<float> v(6);
    for (int r = 0; r < 3; ++r) {
        // The position takes the view's translation column as well; the direction below leaves it
        // out, because moving the eye does not turn a direction.
        v[r] =
            view[4 * r] * kLightAt[0] + view[4 * r + 1] * kLightAt[1] + view[4 * r + 2] * kLightAt[2] + view[4 * r + 3];
        v[3 + r] = view[4 * r] * kLightDir[0] + view[4 * r + 1] * kLightDir[1] + view[4 * r + 2] * kLightDir[2];
    }
    return v;
}
std::vector<float> normalIn(const M34& view) {
    // Entries 3, 7 and 11 are the translation column. They are skipped, which leaves the 3x3 part
    // of view times placement.
    const M34 m = mul(view, kPlace);
    return {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
}

TEST_F(Snaps, UnpairedRecordsStayFixedInTheWorldUnderATurningBlendedCamera) {
    const M34 va = camera(0, 0, 0, 0), vb = camera(12, 0, 0, 20);
    for (float alpha : {0.0f, 0.3f, 0.75f}) {
        SCOPED_TRACE(alpha);
        detail::resetReplayForTest();
        Pair p;
        p.a->views = {va};
        p.b->views = {vb};
        // Record 1 is in both tapes. The records that follow exist in B alone, so they have no
        // values of A to blend with and can only be moved from B's view into the one shown.
        add(*p.a, rec(kKindPosition, 1), vec(mul(va, kPlace)));  // something paired
        add(*p.b, rec(kKindPosition, 1), vec(mul(vb, kPlace)));
        add(*p.b, rec(kKindPosition, 10), vec(mul(vb, kPlace)));
        add(*p.b, rec(kKindNormal, 11), normalIn(vb));
        add(*p.b, rec(kKindLight, 12), lightIn(vb));
        // Key 0 gives the pairing nothing to match. The record is still re-viewed; the table of
        // the next test shows that a keyless record is left alone once its scope flag is cleared
        // as well.
        MatrixRecord untaggedButScoped = rec(kKindPosition, 0);
        add(*p.b, untaggedButScoped, vec(mul(vb, kPlace)));
        p.finish();
        replayBlended(p.a.get(), *p.b, alpha, 0);
        // The shown camera is blended from the paired views. At alpha 0 it is A's camera, so even
        // records that only B has must appear as A's camera would see them.
        const M34 shownView = camera(12 * alpha, 0, 0, 20 * alpha);
        const M34 place = mul(shownView, kPlace);
        // Records 0, 1 and 4 are the position matrices; 2 is the normal and 3 the light, which
        // have other lengths and are compared below.
        for (size_t r : {0u, 1u, 4u})
            for (u32 i = 0; i < 12; ++i) EXPECT_NEAR(shown(p, r, i), place[i], 2e-3f) << "position " << r << "." << i;
        const std::vector<float> n = normalIn(shownView), l = lightIn(shownView);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(shown(p, 2, i), n[i], 1e-4f) << "normal " << i;
        for (u32 i = 0; i < 6; ++i) EXPECT_NEAR(shown(p, 3, i), l[i], 2e-3f) << "light " << i;
        // The four records without a partner are counted, the paired one is not.
        EXPECT_EQ(replayCounters().rebuilt, 4u);
    }
}

TEST_F(Snaps, ASnapDeclinesAndLeavesBsValuesWhenItCannotSeeTheRecordThroughTheBlend) {
    struct Case {
        const char* what;
        std::function<void(MatrixRecord&)> record;
        std::function<void(Pair&)> after = nullptr;  // after the pairing
    };
    // A row changes either the record before it is added or the pair after the pairing. The second
    // kind can set states that the pairing itself might not produce from these tapes.
    const Case cases[] = {
        {"no key, outside any scope",
         [](MatrixRecord& r) {
             r.key = 0;
             r.inScope = 0;
         }},
        {"made under an orthographic projection", [](MatrixRecord& r) { r.policy = kPolicyFlat; }},
        {"a texture matrix", [](MatrixRecord& r) { r.kind = kKindTexture; }},
        {"a view without a partner", [](MatrixRecord& r) { r.view = 1; },
         [](Pair& p) {
             p.b->viewPartners = {0, -1};
         }},
        {"a view whose pair is a cut", [](MatrixRecord& r) { r.view = 1; },
         [](Pair& p) {
             // Makes the second views partners although they stand 900 units and 90 degrees apart,
             // so the refusal has to come from the pair being a cut.
             p.b->viewPartners = {0, 1};
         }},
        {"no view", [](MatrixRecord& r) { r.view = kNoView; }},
        {"a value that is not finite", [](MatrixRecord&) {},
         [](Pair& p) { storeFloatBE(p.b->bytes.data() + p.b->records[0].dataOffset + 4 * 5, kNaN); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detail::resetReplayForTest();
        Pair p;
        p.a->views = {camera(0, 0, 0), camera(900, 0, 0)};
        p.b->views = {camera(12, 0, 0, 20), camera(0, 0, 0, 90)};
        MatrixRecord r = rec(kKindPosition, 10);
        c.record(r);
        add(*p.b, r, vec(mul(p.b->views[0], kPlace)));
        p.finish();
        if (c.after) c.after(p);
        replayBlended(p.a.get(), *p.b, 0.5f, 0);
        EXPECT_EQ(g_sink.bytes, p.b->bytes);
        EXPECT_EQ(replayCounters().rebuilt, 0u);
        // Asked directly, the snap reports that it declined. The tape holds a single record, so
        // index 7 tests the bound.
        EXPECT_FALSE(snapRecord(*p.a, *p.b, 0, 0.5f));
        EXPECT_FALSE(snapRecord(*p.a, *p.b, 7, 0.5f)) << "no such record";
    }
}

// A light whose 6 values follow its 6 attenuation coefficients, as the
// light's block lays them out.
MatrixRecord& addLight(Tape& t, u64 key, u32 source, const std::array<float, 6>& attenuation,
                       const std::vector<float>& values) {
    MatrixRecord r = rec(kKindLight, key);
    r.source = source;
    std::vector<float> all(attenuation.begin(), attenuation.end());
    all.insert(all.end(), values.begin(), values.end());
    MatrixRecord& made = add(t, r, all);
    // The record is moved past the 6 coefficients, 6 * 4 = 24 bytes, and cut down to the 6 values
    // behind them. The coefficients stay in the tape just ahead of the record, where the
    // attenuation test looks for them.
    made.dataOffset += 24;
    made.count = 6;
    return made;
}

TEST_F(Snaps, LightsSnapWhenTheirSourceOrAttenuationChangedAndTheTestModeNamesTheFirst12) {
    Switches s;
    s.test = 1;
    detail::setSwitchesForTest(s);
    const M34 va = camera(0, 0, 0), vb = camera(12, 0, 0, 20);
    const std::array<float, 6> atten = {1, 0, 0, 1, 0.5f, 0.25f};
    Pair p;
    p.a->views = {va};
    p.b->views = {vb};
    // 13 lights whose object changed, one whose attenuation moved 3 %, one 1 %.
    for (u32 k = 0; k < 13; ++k) {
        // Both lights have the same key and so become partners, but the source differs, which
        // makes them different objects.
        addLight(*p.a, 50 + k, 0x80400000, atten, lightIn(va));
        addLight(*p.b, 50 + k, 0x80400100, atten, lightIn(vb));
    }
    std::array<float, 6> moved = atten;
    // From 0.5 to 0.515 is about 3 percent and snaps. The 0.505 used further down is about 1
    // percent and leaves that light free to blend.
    moved[4] = 0.515f;
    addLight(*p.a, 70, 0x80400000, atten, lightIn(va));
    addLight(*p.b, 70, 0x80400000, moved, lightIn(vb));
    moved[4] = 0.505f;
    addLight(*p.a, 71, 0x80400000, atten, lightIn(va));
    addLight(*p.b, 71, 0x80400000, moved, lightIn(vb));
    p.finish();
    testing::internal::CaptureStdout();
    replayBlended(p.a.get(), *p.b, 0.5f, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // 13 lights with another source plus the one with changed attenuation. The log stops at 12
    // lines, so the counter and the number of lines differ on purpose.
    EXPECT_EQ(replayCounters().snaps[kKindLight], 14u);
    size_t lines = 0;
    // The first search uses the full text, to pin down the category, site and slot of the first
    // line; the later ones look for the common start only.
    for (size_t at = out.find("[interp]   snap kind 4 cat object site 00000000 slot 0: "); at != std::string::npos;
         at = out.find("[interp]   snap kind 4", at + 1))
        ++lines;
    EXPECT_EQ(lines, 12u) << out;
    // Halfway, the eye is at x 6 and turned 10 degrees. The log prints each value as B's, then the
    // one shown, and the first two pairs are matched here.
    const std::vector<float> b = lightIn(vb), want = lightIn(camera(6, 0, 0, 10));
    char first[64];
    std::snprintf(first, sizeof first, " %.2f>%.2f %.2f>%.2f", b[0], want[0], b[1], want[1]);
    EXPECT_NE(out.find(first), std::string::npos) << out;
    // Snapped lights are kept in the world; the light within 2 % blends, and
    // a world-fixed light blended also lands there.
    for (size_t r : {0u, 13u, 14u})
        for (u32 i = 0; i < 6; ++i) EXPECT_NEAR(shown(p, r, i), want[i], 2e-3f) << r << "." << i;
}

TEST(LightTest, AttenuationChangesAbove2PercentOfTheLargerCoefficient) {
    struct Case {
        float a, b;
        bool changed;
    };
    // The change is measured against the larger magnitude: 0.021 / 1.021 is 2.06 percent and
    // counts, 0.019 / 1.019 is 1.86 percent and does not. From 0 any change would be 100 percent,
    // yet 1e-5 is ignored and 1e-4 is not, so tiny differences have a floor of their own. NaN
    // counts as changed.
    const Case cases[] = {{1, 1.019f, false}, {1, 1.021f, true}, {-2, -2.03f, false}, {-2, -2.05f, true},
                          {0, 1e-5f, false},  {0, 1e-4f, true},  {0, 0, false},       {kNaN, 1, true}};
    auto bytes = [](float first, float value) {
        std::vector<u8> v;
        // Only the third coefficient carries the value under test, so a check that looked at the
        // first one alone would fail. The second loop appends the light's own six values, 48 bytes
        // in all.
        for (int k = 0; k < 6; ++k) putFloat(v, k == 2 ? value : first);
        for (int k = 0; k < 6; ++k) putFloat(v, 0);
        return v;
    };
    MatrixRecord light;
    light.kind = kKindLight;
    light.dataOffset = 24;
    for (const Case& c : cases) {
        EXPECT_EQ(lightAttenuationChanged(light, 24, bytes(1, c.a), bytes(1, c.b)), c.changed) << c.a << " " << c.b;
    }
    // Without 24 bytes before the light in either tape, or with the light
    // beyond its tape, there is nothing to compare.
    const std::vector<u8> a = bytes(1, 1), b = bytes(1, 5);
    // The same two tapes count as changed here, so each refusal below is down to the offset or the
    // kind it alters and not to equal coefficients.
    EXPECT_TRUE(lightAttenuationChanged(light, 24, a, b));
    EXPECT_FALSE(lightAttenuationChanged(light, 20, a, b));
    MatrixRecord early = light;
    early.dataOffset = 20;
    EXPECT_FALSE(lightAttenuationChanged(early, 24, a, b));
    EXPECT_FALSE(lightAttenuationChanged(light, 400, a, b));
    MatrixRecord notLight = light;
    notLight.kind = kKindPosition;
    EXPECT_FALSE(lightAttenuationChanged(notLight, 24, a, b));
}

// ---- steps -------------------------------------------------------------------------------

MatrixRecord& addParticle(Tape& t, u64 key, const std::vector<std::array<float, 3>>& v) {
    MatrixRecord r = rec(kKindDraw, key);
    // Three position floats and one float of zero make up the 16 bytes of a vertex.
    r.stride = 16;
    r.count = static_cast<u16>(v.size());
    r.dataOffset = static_cast<u32>(t.bytes.size());
    for (const auto& p : v) {
        for (float f : p) putFloat(t.bytes, f);
        putFloat(t.bytes, 0);
    }
    t.records.push_back(r);
    return t.records.back();
}

TEST_F(Snaps, AnUnpairedParticleIsPlacedBackAlongItsLastStep) {
    struct Case {
        const char* what;
        s32 point;
        Point step;
        float nanAt;  // a vertex value that is not finite: -1 none
        float wantX;  // of vertex 1 at alpha 0.25
    };
    // At alpha 0.25 three quarters of the step are still to come, so vertex 1 stands 0.75 * 3 =
    // 2.25 behind its captured 10, at 7.75. In the other rows the draw stays where B has it.
    const Case cases[] = {
        {"step (3, 0, 0): 2.25 behind", 0, {3, 0, 0}, -1, 10 - 2.25f},
        {"no point: shown where it is", -1, {3, 0, 0}, -1, 10},
        {"a point beyond the table", 4, {3, 0, 0}, -1, 10},
        {"a vertex that is not finite: nothing moves", 0, {3, 0, 0}, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detail::resetReplayForTest();
        Pair p;
        p.a->views = p.b->views = {camera(0, 0, 0)};
        MatrixRecord& r = addParticle(*p.b, 0xF00, {{0, 0, -50}, {10, 0, -50}, {0, 10, -50}});
        r.point = c.point;
        // The table has this one step. Index 0 finds it, index 4 lies beyond its end, and -1 means
        // that the draw has no point.
        p.b->points = {c.step};
        // The bad value is the z of vertex 0, while the check below reads the x of vertex 1: one
        // bad vertex has to hold back the whole draw. Only the sign of nanAt matters.
        if (c.nanAt >= 0) storeFloatBE(p.b->bytes.data() + r.dataOffset + 4 * 2, kNaN);
        p.finish();
        replayBlended(p.a.get(), *p.b, 0.25f, 0);
        const MatrixRecord& rb = p.b->records[0];
        EXPECT_FLOAT_EQ(vertexValue(g_sink.bytes, rb, 1, 0), c.wantX);
        EXPECT_FLOAT_EQ(vertexValue(g_sink.bytes, rb, 2, 1), 10.0f) << "y is not stepped";
        EXPECT_EQ(replayCounters().stepSnaps, c.wantX == 10 ? 0u : 1u);
        if (c.wantX == 10) {
            EXPECT_EQ(g_sink.bytes, p.b->bytes);
        }
    }
}

TEST_F(Snaps, AnUnpairedPositionMatrixIsPlacedBackAlongItsStepInTheWorld) {
    const M34 va = camera(0, 0, 0, 0), vb = camera(12, 0, 0, 20);
    const M34 shownView = camera(12 * 0.25f, 0, 0, 20 * 0.25f);
    // The step is (4, 0, -8) in the world and three quarters of it are taken back, which gives
    // (-3, 0, 6). The translation stands to the left of the placement because the step is in world
    // axes, not in the object's own.
    const M34 back = mul(translation(-0.75f * 4, 0, 0.75f * 8), kPlace);
    struct Case {
        const char* what;
        bool ownCamera;
        s32 point;
        M34 want;
    };
    const Case cases[] = {{"stepped back by three quarters", false, 0, mul(shownView, back)},
                          {"an own-camera matrix is only re-viewed", true, 0, mul(shownView, kPlace)},
                          {"without a point it is only re-viewed", false, -1, mul(shownView, kPlace)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detail::resetReplayForTest();
        Pair p;
        p.a->views = {va};
        p.b->views = {vb};
        MatrixRecord r = rec(kKindPosition, 10);
        r.ownCamera = c.ownCamera;
        r.point = c.point;
        add(*p.b, r, vec(mul(vb, kPlace)));
        p.b->points = {{4, 0, -8}};
        p.finish();
        replayBlended(p.a.get(), *p.b, 0.25f, 0);
        for (u32 i = 0; i < 12; ++i) EXPECT_NEAR(shown(p, 0, i), c.want[i], 2e-3f) << i;
        // Only the row with both a point and a shared camera counts as a step; the other two are
        // re-viewed and leave this counter at 0.
        EXPECT_EQ(replayCounters().stepSnaps, c.point >= 0 && !c.ownCamera ? 1u : 0u);
    }
}

// ---- shadow texture matrices -------------------------------------------------------------

// Light-space scale and offset of the two shadow texture matrices.
const M34 kShadow1 = {0.5f, 0, 0, 0.5f, 0, -0.5f, 0, 0.5f, 0, 0, 1, 0};
// Half the scale of the first matrix with the same offset of 0.5, so the two give different
// coordinates for one caster camera.
const M34 kShadow2 = {0.25f, 0, 0, 0.5f, 0, -0.25f, 0, 0.5f, 0, 0, 1, 0};

void shadowViewOf(Tape& t, const M34& caster, bool valid = true) {
    t.shadowView.valid = valid;
    // Block 0 is the caster camera alone, and blocks 1 and 2 are that camera seen through the two
    // texture matrices. The texture records of the test start with the same products.
    const M34 one = mul(kShadow1, caster), two = mul(kShadow2, caster);
    for (int k = 0; k < 12; ++k) {
        t.shadowView.blocks[0][k] = caster[k];
        t.shadowView.blocks[1][k] = one[k];
        t.shadowView.blocks[2][k] = two[k];
    }
}

M34 inverseRigid(const M34& m) {
    M34 o{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o[4 * i + j] = m[4 * j + i];
    // The new translation is the old one turned by the inverse rotation and negated. It reads the
    // rotation written by the loop above, so the two loops cannot change places.
    for (int i = 0; i < 3; ++i) o[4 * i + 3] = -(o[4 * i] * m[3] + o[4 * i + 1] * m[7] + o[4 * i + 2] * m[11]);
    return o;
}

TEST_F(Snaps, UnpairedShadowTextureMatricesAreReprojectedThroughTheBlendedShadowCamera) {
    const M34 casterA = camera(0, 0, 0), casterB = camera(6, 0, 0);
    const M34 va = camera(0, 0, 0, 0), vb = camera(12, 0, 0, 20);
    for (bool paired : {true, false}) {
        SCOPED_TRACE(paired ? "shadow views paired" : "A without a shadow view");
        detail::resetReplayForTest();
        Pair p;
        p.a->views = {va};
        p.b->views = {vb};
        // In the second round A's shadow view is marked as not valid. There is then no caster
        // camera to blend from, and B has to go out as captured.
        shadowViewOf(*p.a, casterA, paired);
        shadowViewOf(*p.b, casterB);
        // Adds a record to B alone, so none of the texture matrices has a partner in A. The policy
        // marks it as a shadow texture, and the draw index tells which records belong to the same
        // draw.
        auto texture = [&](u64 key, s32 draw, u32 slot, const M34& values) {
            MatrixRecord r = rec(kKindTexture, key);
            r.policy = kPolicyShadowTexture;
            r.drawIndex = draw;
            r.slot = slot;
            add(*p.b, r, vec(values));
        };
        // Draw 1 through both caster matrices (the second shares the first's
        // placement); draw 2 a projection of B's own camera.
        texture(20, 1, 30, mul(mul(kShadow1, casterB), kPlace));
        texture(21, 1, 33, mul(mul(kShadow2, casterB), kPlace));
        texture(22, 2, 64, mul(mul(kShadow1, casterB), inverseRigid(vb)));
        p.finish();
        replayBlended(p.a.get(), *p.b, 0.25f, 0);
        if (!paired) {
            EXPECT_EQ(g_sink.bytes, p.b->bytes);
            continue;
        }
        const M34 caster = camera(6 * 0.25f, 0, 0);
        const M34 want[3] = {mul(mul(kShadow1, caster), kPlace), mul(mul(kShadow2, caster), kPlace),
                             mul(camera(12 * 0.25f, 0, 0, 20 * 0.25f), inverseRigid(vb))};
        for (size_t r = 0; r < 3; ++r)
            for (u32 i = 0; i < 12; ++i) EXPECT_NEAR(shown(p, r, i), want[r][i], 2e-3f) << r << "." << i;
        EXPECT_EQ(replayCounters().rebuilt, 3u);
    }
}

}  // namespace
