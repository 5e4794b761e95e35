// The blended replay on tapes built by hand: what goes to prism and in what
// order (state slots, EFB copy flags, the ring), when B goes out as
// captured, the world-space blend under a panning camera, the self-check,
// the per-record rules (colours, draws, projections, extra lights, vertex
// arrays) and the instance votes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/recomp/game/interp/instances.h"
#include "src/recomp/game/interp/pairing.h"
#include "src/recomp/game/interp/texwrap.h"
#include "src/recomp/game/interp/vertex_values.h"
#include "tests/recomp/game/interp/replay_fixture.h"

namespace {

using namespace recomp;
using namespace recomp::interp;
using namespace replay_fixture;

// A world-fixed object and an object moving at constant speed under a
// camera that pans and turns between the two frames.
Pair panningScene(float yawB = 8) {
    Pair p;
    // View B's eye stands 12 units along x from view A's and is turned by yawB degrees, so a
    // replay at alpha 0.5 has to show an eye at x 6 with half the turn.
    const M34 va = camera(0, 0, 0, 0), vb = camera(12, 0, 0, yawB);
    p.a->views = {va};
    p.b->views = {vb};
    // A position record holds view times world placement. This object keeps one placement, so its
    // values differ between the tapes only because the two views differ.
    add(*p.a, rec(kKindPosition, 1), vec(mul(va, translation(5, 2, -100))));
    add(*p.b, rec(kKindPosition, 1), vec(mul(vb, translation(5, 2, -100))));
    // This object goes from x -20 to x -10 in the world, so at alpha 0.25 it belongs at -17.5
    // whatever the camera does.
    add(*p.a, rec(kKindPosition, 2), vec(mul(va, translation(-20, 0, -80))));
    add(*p.b, rec(kKindPosition, 2), vec(mul(vb, translation(-10, 0, -80))));
    // finish() pairs the two tapes. A test that adds records to the returned pair has to call it
    // again, or the new records take no part in the pairing.
    p.finish();
    return p;
}

TEST_F(Replay, BGoesOutAsCapturedAtAlphaOneWithoutAOrPairedElsewhereOrCut) {
    Pair p = panningScene();
    Tape other;
    struct Case {
        const char* what;
        const Tape* a;
        float alpha;
        bool cut;
    };
    // Each row breaks one condition for blending. Only the last sets the cut flag, so the counter
    // of cut replays has to stay at 0 for four rows and reach 1 on the fifth.
    const Case cases[] = {{"alpha 1", p.a.get(), 1.0f, false},
                          {"alpha above 1", p.a.get(), 1.5f, false},
                          {"no A", nullptr, 0.5f, false},
                          {"A not the tape B was paired with", &other, 0.5f, false},
                          {"B a camera cut", p.a.get(), 0.5f, true}};
    u32 cuts = 0;
    for (const Case& c : cases) {
        p.b->cut = c.cut;
        // The sink is emptied for each row, since bytes left over from the row before could
        // otherwise satisfy the comparison with B.
        g_sink = Sink{};
        EXPECT_EQ(replayBlended(c.a, *p.b, c.alpha, 0), 2u) << c.what;
        EXPECT_EQ(g_sink.bytes, p.b->bytes) << c.what;
        cuts += c.cut;
        EXPECT_EQ(replayCounters().cutReplays, cuts) << c.what;
    }
    // The last row left the cut flag set, which would send B out as captured again. With it
    // cleared, the same pair at 0.5 must differ from B, which proves that the rows were decided by
    // their conditions and not by a pair that cannot blend.
    p.b->cut = 0;
    replayBlended(p.a.get(), *p.b, 0.5f, 0);
    EXPECT_NE(g_sink.bytes, p.b->bytes) << "blended in between";
    EXPECT_EQ(g_sink.bytes.size(), p.b->bytes.size()) << "the copy keeps B's length";
}

TEST_F(Replay, AWorldFixedObjectStaysFixedUnderAPanningCameraAtEveryAlpha) {
    Pair p = panningScene();
    // The last value lies just below 1, where B goes out untouched, so a visible step between the
    // blended and the captured path would fail here.
    for (float alpha : {0.0f, 0.25f, 0.5f, 0.75f, 0.999f}) {
        SCOPED_TRACE(alpha);
        replayBlended(p.a.get(), *p.b, alpha, 0);
        // The camera the replay should show: eye on the line, turn slerped.
        const M34 v = camera(12 * alpha, 0, 0, 8 * alpha);
        // Mixing the two captured matrices entry by entry would not pass. Halfway between 0 and 8
        // degrees such a mix shrinks the rotation by cos 4 = 0.9976, about 0.24 units at depth 100
        // from the turn alone, against a tolerance of 0.002.
        const M34 fixedWant = mul(v, translation(5, 2, -100));
        const M34 movingWant = mul(v, translation(-20 + 10 * alpha, 0, -80));
        for (u32 i = 0; i < 12; ++i) {
            EXPECT_NEAR(shown(p, 0, i), fixedWant[i], 2e-3f) << "fixed " << i;
            EXPECT_NEAR(shown(p, 1, i), movingWant[i], 2e-3f) << "moving " << i;
        }
    }
}

TEST_F(Replay, TheSelfCheckFindsNoDifferenceAtAlphaOne) {
    Pair p = panningScene(25);
    MatrixRecord light = rec(kKindLight, 3);
    // A light record has six values, a position and then a direction. Both change between the
    // tapes, so the check covers more than matrices.
    add(*p.a, light, {1, 2, -30, 0, 0.6f, -0.8f});
    add(*p.b, light, {3, 2, -28, 0.2f, 0.6f, -0.77f});
    MatrixRecord nrm = rec(kKindNormal, 4);
    add(*p.a, nrm, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // Nine values, a 3x3 matrix without translation. B's is roughly a 25 degree turn about y, with
    // the cosine and sine rounded to 0.9 and 0.43, so its rows are not exactly of unit length.
    add(*p.b, nrm, {0.9f, 0, -0.43f, 0, 1, 0, 0.43f, 0, 0.9f});
    // The scene was already paired inside panningScene(); this second call brings in the light and
    // the normal and makes up the 4 records that the report below counts.
    p.finish();
    setSelfCheck(true);
    testing::internal::CaptureStdout();
    replayBlended(p.a.get(), *p.b, 0.5f, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The self-check is a global setting, so it is switched off before the expectations; left on,
    // it would go on reporting in later tests.
    setSelfCheck(false);
    EXPECT_NE(out.find("[interp]   self-check: 0 of 4 rebuilt values differ at alpha 1"), std::string::npos) << out;
    EXPECT_NE(out.find("[interp]   view pair a0 b0: eye moved 12, turned 25.0 deg"), std::string::npos) << out;
}

TEST_F(Replay, StateSlotsEfbFlagsAndTheRingFollowTheSequence) {
    Pair p = panningScene();
    // B (sequence 2) before its predecessor was ever replayed: nothing to restore.
    replayBlended(p.a.get(), *p.b, 0.5f, 0);
    const std::string n = std::to_string(p.b->bytes.size());
    // The flag value is 128 plus the slot, here 128 + 2, and the slot number is the one the save
    // names. The flags are set before the replay and the state is saved after it.
    EXPECT_EQ(g_sink.calls, (std::vector<std::string>{"efb 130", "replay " + n, "save 2"}));
    // A (1) then B (2) twice: B restores A's slot each time; bit 6 marks the repeat.
    g_sink = Sink{};
    // Replaying A fills slot 1, which gives B something to restore. B already went out once above,
    // so its next replay is the repeat and its flag value is 128 + 64 + 2 = 194. The restore has
    // to come before B's bytes are replayed.
    replayBlended(nullptr, *p.a, 1.0f, 0);
    replayBlended(p.a.get(), *p.b, 0.25f, 0);
    const std::string na = std::to_string(p.a->bytes.size());
    EXPECT_EQ(g_sink.calls, (std::vector<std::string>{"efb 129", "replay " + na, "save 1", "restore 1", "efb 194",
                                                      "replay " + n, "save 2"}));
    // A skipped sequence never restores a stale slot.
    Tape lone;
    // Sequence 7 uses slot 3, the remainder of 7 divided by 4. Its predecessor would be 6, whose
    // slot 2 still holds the state saved by sequence 2, so the expected calls contain no restore.
    lone.sequence = 7;
    lone.bytes.assign(32, 0);
    g_sink = Sink{};
    replayBlended(nullptr, lone, 1.0f, 0);
    EXPECT_EQ(g_sink.calls, (std::vector<std::string>{"efb 131", "replay 32", "save 3"}));
    // The ring names the replay; after 16 more replays its entry and its
    // handle on the tape's call log are gone.
    lone.gxCalls = std::make_shared<const GxCallLog>(GxCallLog{{0, 0x80001234}});
    // The weak pointer watches the log without keeping it alive. Once the tape drops its own
    // handle, whatever still holds the log must be the ring.
    const std::weak_ptr<const GxCallLog> calls = lone.gxCalls;
    // Read before the replay, so this count modulo 16 is the ring entry that the replay takes.
    const u64 first = detail::replayCount();
    replayBlended(nullptr, lone, 1.0f, 0);
    lone.gxCalls.reset();
    EXPECT_FALSE(calls.expired()) << "held by the ring";
    // These 15 replays fill the other entries of the ring. The next one comes back round to the
    // watched entry and releases the log.
    for (int i = 0; i < 15; ++i) replayBlended(nullptr, *p.a, 1.0f, 0);
    EXPECT_FALSE(calls.expired());
    replayBlended(nullptr, *p.a, 1.0f, 0);
    EXPECT_TRUE(calls.expired()) << "the 17th replay overwrote entry " << first % 16;
}

TEST_F(Replay, TheDumpTagGoesOverTheFrameDumpTarget) {
    Pair p = panningScene();
    p.b->bytes.resize(p.b->bytes.size() + 16, 0xEE);
    // The 8-byte tag starts 4 bytes into the 16 bytes of padding and ends 4 bytes before the end,
    // so an off-by-one at its start overwrites a 0xEE and shows.
    p.b->dumpCopyOffset = static_cast<u32>(p.b->bytes.size() - 12);
    // Alpha 1 sends B out unblended, so the tag is the one thing that can change the bytes. It is
    // written with the highest byte first, which makes the bytes count up from 1 to 8.
    replayBlended(p.a.get(), *p.b, 1.0f, 0x0102030405060708ull);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g_sink.bytes[p.b->dumpCopyOffset + i], i + 1);
    EXPECT_EQ(g_sink.bytes[p.b->dumpCopyOffset - 1], 0xEE);
    // Out of the copy: not written.
    p.b->dumpCopyOffset = static_cast<u32>(p.b->bytes.size() - 4);
    // Only 4 bytes are left at this offset for a tag of 8. The whole tag is dropped instead of
    // being cut short, so the output equals B byte for byte.
    replayBlended(p.a.get(), *p.b, 1.0f, 0x0102030405060708ull);
    EXPECT_EQ(g_sink.bytes, p.b->bytes);
}

// ---- per-record rules ------------------------------------------------------------------

TEST_F(Replay, ColourRegistersBlendUpToAJumpOf96) {
    struct Case {
        u16 type;
        u32 a, b;
        u32 want;  // at alpha 0.5
    };
    // The limit applies to each 8-bit channel. From 0x10 to 0x70 is 96 and gives 0x40 halfway;
    // from 0x64 to 0xC5 is 97, and the whole word stays B's. The top byte of the fog words names
    // the register, so F2 against F3 is never mixed.
    const Case cases[] = {
        {kColorTransform, 0x10203040u, 0x70203040u, 0x40203040u},  // 96 blends
        {kColorTransform, 0x10203040u, 0x71203040u, 0x71203040u},  // 97 keeps B
        {kColorFog, 0xF2000010u, 0xF2000070u, 0xF2000040u},
        {kColorFog, 0xF2000010u, 0xF3000070u, 0xF3000070u},  // another register
        {kColorTev, 0xE0800064u, 0xE08000C4u, 0xE0800094u},  // constant form, 96
        {kColorTev, 0xE0800064u, 0xE08000C5u, 0xE08000C5u},  // 97
    };
    for (const Case& c : cases) {
        Pair p;
        p.a->views = p.b->views = {camera(0, 0, 0)};
        MatrixRecord r = rec(kKindColor, 5);
        // For a colour record this field carries the register type and is not a distance in bytes.
        r.stride = c.type;
        r.count = 1;
        r.category = static_cast<u8>(DrawCategory::World);  // accepted as it is
        for (Tape* t : {p.a.get(), p.b.get()}) {
            r.dataOffset = static_cast<u32>(t->bytes.size());
            const u32 w = t == p.a.get() ? c.a : c.b;
            for (int s = 24; s >= 0; s -= 8) t->bytes.push_back(static_cast<u8>(w >> s));
            t->records.push_back(r);
        }
        p.finish();
        replayBlended(p.a.get(), *p.b, 0.5f, 0);
        // The loop above wrote B's offset into r last, so r.dataOffset is the place in B, whose
        // layout the copy keeps.
        EXPECT_EQ(readBE32(g_sink.bytes.data() + r.dataOffset), c.want) << std::hex << c.a << " " << c.b;
    }
}

// Three vertices of 16 bytes (position, then a colour).
MatrixRecord& addDraw(Tape& t, u64 key, const std::vector<std::array<float, 3>>& v, u32 colour = 0x80808080u) {
    MatrixRecord r = rec(kKindDraw, key);
    r.stride = 16;
    r.posOffset = 0;
    r.colorOffset = 12;
    r.colorSize = 4;
    r.count = static_cast<u16>(v.size());
    // The offset is taken before the vertices are appended, so it points at the first of them.
    r.dataOffset = static_cast<u32>(t.bytes.size());
    for (const auto& p : v) {
        for (float f : p) putFloat(t.bytes, f);
        for (int s = 24; s >= 0; s -= 8) t.bytes.push_back(static_cast<u8>(colour >> s));
    }
    t.records.push_back(r);
    // The reference points into the record vector, so adding another record to the same tape can
    // leave it dangling.
    return t.records.back();
}

TEST_F(Replay, InlineVerticesBlendUnlessTheyMovedTooFarOrTurnedBack) {
    struct Case {
        float move;
        bool blends;
    };
    // 200 units is the last distance that blends. The row of -150 shows that a move towards -x is
    // no reversal by itself; that takes an earlier motion to compare with, which this loop does
    // not set.
    for (const Case& c : {Case{200, true}, Case{201, false}, Case{-150, true}}) {
        Pair p;
        p.a->views = p.b->views = {camera(0, 0, 0)};
        addDraw(*p.a, 9, {{0, 0, -50}, {10, 0, -50}, {0, 10, -50}}, 0x00000000u);
        // Each colour channel goes from 0 to 0x60, which is 96 and still within the colour limit.
        // At alpha 0.25 that gives 24, or 0x18.
        addDraw(*p.b, 9, {{c.move, 0, -50}, {10 + c.move, 0, -50}, {c.move, 10, -50}}, 0x60606060u);
        p.finish();
        replayBlended(p.a.get(), *p.b, 0.25f, 0);
        const MatrixRecord& r = p.b->records[0];
        const float x = vertexValue(g_sink.bytes, r, 1, 0);
        if (c.blends) {
            EXPECT_FLOAT_EQ(x, 10 + c.move * 0.25f) << c.move;
            EXPECT_EQ(readBE32(g_sink.bytes.data() + r.dataOffset + 12), 0x18181818u) << "colours too";
        } else {
            EXPECT_FLOAT_EQ(x, 10 + c.move) << "not blended: " << c.move;
            EXPECT_EQ(replayCounters().movedTooFar, 1u);
        }
    }
    // A mean motion that reverses (the draw went +x last frame, -x now) snaps.
    Pair p;
    p.a->views = p.b->views = {camera(0, 0, 0)};
    addDraw(*p.a, 9, {{0, 0, -50}, {10, 0, -50}, {0, 10, -50}});
    addDraw(*p.b, 9, {{-6, 0, -50}, {4, 0, -50}, {-6, 10, -50}});
    p.finish();
    // The earlier motion of +5 in x is put on A by hand. The move to B is -6, far below the 200
    // unit limit, so only the change of direction can stop this blend. Blended, vertex 1 would
    // show 7 instead of B's 4.
    p.a->recordMotion.assign(1, {5, 0, 0});
    replayBlended(p.a.get(), *p.b, 0.5f, 0);
    EXPECT_FLOAT_EQ(vertexValue(g_sink.bytes, p.b->records[0], 1, 0), 4.0f);
    EXPECT_EQ(replayCounters().reversed, 1u);
    EXPECT_FLOAT_EQ(p.b->recordMotion[0][0], -6.0f) << "B's mean motion is kept for the next tape";
}

TEST_F(Replay, ProjectionsBlendOnlyAsPerspectivesOfTheSameAspect) {
    struct Case {
        u32 typeA, typeB;
        float scaleXB;  // A's is 1 with a vertical scale of 1.33
        bool blends;
    };
    // Type 0 is the one that blends, and only when both sides have it. The last two rows change
    // the horizontal scale alone, by 0.95 and 1.15 percent, and place the limit on the aspect
    // change between those values.
    const Case cases[] = {{0, 0, 1.1f, true}, {1, 1, 1.1f, false},   {0, 1, 1.1f, false},
                          {0, 0, 1.0f, true}, {0, 0, 1.0095f, true}, {0, 0, 1.0115f, false}};
    for (const Case& c : cases) {
        Pair p;
        p.a->views = p.b->views = {camera(0, 0, 0)};
        for (Tape* t : {p.a.get(), p.b.get()}) {
            const bool isB = t == p.b.get();
            // At 1.1 both scales grow together, a zoom that keeps the aspect. In the other rows
            // the vertical scale stays at 1.33, so any change of the horizontal one changes the
            // aspect.
            const float sx = isB ? c.scaleXB : 1.0f, sy = isB ? 1.33f * (c.scaleXB == 1.1f ? 1.1f : 1.0f) : 1.33f;
            MatrixRecord r = rec(kKindProjection, 6, kNoView);
            add(*t, r, {sx, 0, sy, 0, -1.0f, isB ? -2.2f : -2.0f});
            const u32 type = isB ? c.typeB : c.typeA;
            // The projection type is a big-endian word directly after the six values.
            for (int s = 24; s >= 0; s -= 8) t->bytes.push_back(static_cast<u8>(type >> s));
        }
        p.finish();
        replayBlended(p.a.get(), *p.b, 0.5f, 0);
        // The last value goes from -2.0 to -2.2 in every row, so it tells a blend (-2.1) from B's
        // own value even where the scales are equal.
        const float z = shown(p, 0, 5);
        if (c.blends) EXPECT_FLOAT_EQ(z, -2.1f) << c.typeA << c.typeB << " " << c.scaleXB;
        else EXPECT_FLOAT_EQ(z, -2.2f) << c.typeA << c.typeB << " " << c.scaleXB;
    }
}

TEST_F(Replay, ExtraLightsPairByKeyWithin200Units) {
    for (float moved : {200.0f, 201.0f}) {
        Pair p;
        p.a->views = p.b->views = {camera(0, 0, 0)};
        for (Tape* t : {p.a.get(), p.b.get()}) {
            BeamBlock blk;
            blk.offset = static_cast<u32>(t->bytes.size());
            blk.count = 1;
            const float x = t == p.b.get() ? moved : 0.0f;
            // Floats 0 to 2 are the position and float 7, at byte 28, is the intensity, which goes
            // from 0.5 to 1 and so reads 0.75 halfway.
            const float entry[8] = {x, 0, -50, 0, 0, 0, 0, t == p.b.get() ? 1.0f : 0.5f};
            for (float f : entry) putFloat(t->bytes, f);
            // One entry takes 88 bytes. The eight floats fill the first 32 and zeros the rest.
            t->bytes.resize(t->bytes.size() + 88 - 32, 0);
            t->beamBlocks = {blk};
            t->beamKeys = {0xABC};
        }
        p.finish();
        replayBlended(p.a.get(), *p.b, 0.5f, 0);
        const u32 at = p.b->beamBlocks[0].offset;
        const float x = flt(readBE32(g_sink.bytes.data() + at));
        const float intensity = flt(readBE32(g_sink.bytes.data() + at + 28));
        if (moved == 200.0f) {
            EXPECT_FLOAT_EQ(x, 100.0f);
            EXPECT_FLOAT_EQ(intensity, 0.75f);
            EXPECT_EQ(replayCounters().lightsPaired, 1u);
        } else {
            EXPECT_FLOAT_EQ(x, 201.0f) << "a new light stays where it is";
            EXPECT_FLOAT_EQ(intensity, 1.0f);
            EXPECT_EQ(replayCounters().lightsNew, 1u);
            EXPECT_EQ(replayCounters().lightsRejected, 1u);
        }
        // The counters are checked for exact values, so they start from zero again for the second
        // distance.
        detail::resetReplayForTest();
    }
}

TEST_F(Replay, VertexArraysOfTheSameLengthBlendIntoANewBuffer) {
    for (bool sameLength : {true, false}) {
        Pair p;
        p.a->views = p.b->views = {camera(0, 0, 0)};
        ArrayValueRecord r;
        r.key = 0xA1;
        r.copy = 0;
        r.stride = 12;
        r.componentCount = 1;
        r.componentType = kCompF32;
        std::vector<u8> sa, sb;
        for (float f : {0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f}) putFloat(sa, f);
        for (float f : {4.0f, 0.0f, 0.0f, 30.0f, 0.0f, 0.0f}) putFloat(sb, f);
        if (!sameLength) sb.resize(36, 0);
        p.a->arrays = {sa};
        p.b->arrays = {sb};
        for (Tape* t : {p.a.get(), p.b.get()}) {
            r.pointerOffset = static_cast<u32>(t->bytes.size());
            // Eight bytes of 0x11 mark the pointer as not yet patched. If no blended buffer is
            // made, the test reads back that same pattern.
            t->bytes.resize(t->bytes.size() + 8, 0x11);
            t->arrayRecords = {r};
        }
        p.finish();
        if (!sameLength) p.b->arrayPartners = {0};  // even when paired, a different length stays as captured
        replayBlended(p.a.get(), *p.b, 0.5f, 0);
        const u32 at = p.b->arrayRecords[0].pointerOffset;
        const u64 host = u64{readBE32(g_sink.bytes.data() + at)} << 32 | readBE32(g_sink.bytes.data() + at + 4);
        if (!sameLength) {
            EXPECT_EQ(host, 0x1111111111111111ull);
            continue;
        }
        // This has to be an assertion that ends the test. Without a blended array the pointer
        // below would still be the 0x11 pattern, and reading through it would crash.
        ASSERT_EQ(replayCounters().arraysBlended, 1u);
        const u8* buffer = reinterpret_cast<const u8*>(static_cast<uintptr_t>(host));
        EXPECT_FLOAT_EQ(readComponent(buffer, kCompF32, 0), 2.0f);
        EXPECT_FLOAT_EQ(readComponent(buffer + 12, kCompF32, 0), 20.0f);
        // The buffer lives on for 8 further replays.
        EXPECT_EQ(detail::retainedReplays(), 1u);
    }
}

// ---- instance votes ----------------------------------------------------------------------

// An instance of `members` position matrices near the camera; the first
// `jumped` of them come from 300 units away, the others moved `step`.
Pair instance(u32 members, u32 jumped, float step, float outlierAt = 0) {
    Pair p;
    // Both tapes share one view, so every motion below belongs to the members and none to the
    // camera.
    p.a->views = p.b->views = {camera(0, 0, 0)};
    for (u32 m = 0; m < members; ++m) {
        MatrixRecord r = rec(kKindPosition, 100 + m);
        r.instanceKey = 0x1234;
        const float x = (m == members - 1 && outlierAt > 0) ? outlierAt : static_cast<float>(m);
        // The step is subtracted from A's position, so the members end in the same place in B
        // however far they came. With outlierAt set, the last member also makes the 300 unit step.
        const float from = m < jumped || (outlierAt > 0 && m == members - 1) ? 300.0f : step;
        add(*p.a, r, vec(translation(x - from, 0, -40)));
        add(*p.b, r, vec(translation(x, 0, -40)));
    }
    p.finish();
    return p;
}

TEST_F(Replay, MembersVoteWhetherTheirInstanceJumped) {
    struct Case {
        u32 members, jumped;
        bool switched;
    };
    // The vote alone: without the screw blend a jump in an instance of
    // several matrices (a skinned mesh to the pairing) does not make it linear.
    Switches noScrew;
    noScrew.screwBlend = false;
    detail::setSwitchesForTest(noScrew);
    const Case cases[] = {{3, 1, true}, {10, 4, false}, {10, 5, true}, {10, 0, false}};
    for (const Case& c : cases) {
        Pair p = instance(c.members, c.jumped, 100);
        replayBlended(p.a.get(), *p.b, 0.5f, 0);
        for (u32 m = 0; m < c.members; ++m)
            EXPECT_EQ(p.b->recordPolicy[m], c.switched ? kInstanceSwitched : kInstanceBlend)
                << c.members << "/" << c.jumped << " member " << m;
        // A switched instance shows B on every member; otherwise the
        // members that stayed near blend.
        const float x = shown(p, c.members - 1, 3);
        // The last member moved only 100 units itself. With 4 of 10 jumped it still blends and
        // shows 9 - 50 = -41; with 5 of 10 it shows B's 9, because the decision covers the whole
        // instance.
        EXPECT_FLOAT_EQ(x, c.switched ? c.members - 1.0f : c.members - 1.0f - 50.0f) << c.members << "/" << c.jumped;
    }
    // With the screw blend a skinned instance that had jump votes but was not
    // switched blends entry by entry.
    detail::setSwitchesForTest(Switches{});
    Pair p = instance(10, 4, 100);
    replayBlended(p.a.get(), *p.b, 0.5f, 0);
    // Member 9 is not one of the four that jumped, so its policy comes from the votes of the
    // others.
    EXPECT_EQ(p.b->recordPolicy[9], kInstanceLinear);
}

TEST_F(Replay, OutliersAndErraticMembersDoNotVote) {
    Switches s;
    s.trace = true;
    detail::setSwitchesForTest(s);
    // The last member jumps 300 units in both rounds; only its distance from the other five, which
    // stand at x 0 to 4, changes. At 240 its vote is logged, while at 300 it is too far from the
    // group to have one.
    for (float at : {240.0f, 300.0f}) {
        Pair p = instance(6, 0, 100, at);
        testing::internal::CaptureStdout();
        replayBlended(p.a.get(), *p.b, 0.5f, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("jump vote") != std::string::npos, at == 240.0f) << at << ": " << out;
    }
    // A member whose step is far above its group's median jumped on its own:
    // it holds its vote for the next 16 tapes.
    Pair p = instance(6, 1, 10);
    replayBlended(p.a.get(), *p.b, 0.5f, 0);
    EXPECT_EQ(p.b->recordJumpHold[0], 16);
    EXPECT_EQ(p.b->recordPolicy[0], kInstanceBlend) << "one erratic member switches nothing";
    // The next tape: everything stands still.
    Tape c;
    c.sequence = 3;
    c.bytes = p.b->bytes;
    // With B's bytes and records copied as they are, every member's step into this tape is zero,
    // so only the hold carried over from B can matter.
    c.records = p.b->records;
    c.views = p.b->views;
    c.viewKeys = p.b->viewKeys;
    c.drawKeys = p.b->drawKeys;
    c.drawShadowPass = p.b->drawShadowPass;
    c.drawPoints = p.b->drawPoints;
    pairTapes(*p.b, c);
    // Written after pairTapes(), so these two values stand whatever the pairing stored in them.
    c.mainView = 0;
    c.cut = 0;
    replayBlended(p.b.get(), c, 0.5f, 0);
    EXPECT_EQ(c.recordJumpHold[0], 15) << "counts down in the next tape";
}

TEST(InstanceTests, FreeSpinAndTheStepAllowance) {
    EXPECT_EQ(freeSpinAllowance(1, -1), 1000.0f);
    EXPECT_EQ(freeSpinAllowance(0, -1), -1.0f);
    const M34 a = translation(0, 0, 0);
    const M34 turned = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};  // half a turn about z
    // With an allowance of -1 the half turn is refused; the next line passes 1000 and the same
    // turn is accepted.
    EXPECT_FALSE(mayBlendInstance(a.data(), turned.data(), 10, -1, -1, 0, std::nullopt));
    EXPECT_TRUE(mayBlendInstance(a.data(), turned.data(), 10, -1, 1000, 1, std::nullopt)) << "a particle stream spins";
    const M34 far = translation(250, 0, 0);
    // The step is 250. Half of a distance of 100 is too little, half of 600 allows 300, and a last
    // step of 100 allows 2 * 100 + 60 = 260.
    EXPECT_FALSE(mayBlendInstance(a.data(), far.data(), 100, -1, -1, 0, std::nullopt));
    EXPECT_TRUE(mayBlendInstance(a.data(), far.data(), 600, -1, -1, 0, std::nullopt)) << "half the distance";
    EXPECT_TRUE(mayBlendInstance(a.data(), far.data(), 100, 100, -1, 0, std::nullopt)) << "twice the last step + 60";
}

}  // namespace
