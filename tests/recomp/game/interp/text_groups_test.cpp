// The text replay on tapes built by hand: a sliding box with its letters,
// panel, scissor and viewport; the long-move rule; a scrolled page; letters
// fading in; groups paired by occurrence; letters moved through their own
// matrix or projection; the text-box log; and draws it must leave alone.
#include "src/recomp/game/interp/text_groups.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/pairing.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/switches.h"
#include "tests/recomp/game/interp/text_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace text_fixture;

// Filled by sinkReplay with a copy of the bytes the replay hands over. Frames::replay returns a
// reference to this one vector, so a second replay overwrites what an earlier `out` refers to.
std::vector<u8> g_out;
void sinkRestore(u8) {}
void sinkEfb(u8) {}
void sinkReplay(const void* p, u32 n) { g_out.assign(static_cast<const u8*>(p), static_cast<const u8*>(p) + n); }
void sinkSave(u8) {}
// The replay's output table takes four callbacks. Three of them do nothing here, because the tests
// look at the patched vertex, matrix and clip bytes alone.
const ReplayOutput kSink{sinkRestore, sinkEfb, sinkReplay, sinkSave};

// The group key is a signed 32-bit field, so the address is cast and becomes negative; the log
// test expects it printed in hex as 80044138.
constexpr s32 kTextBox = static_cast<s32>(0x80044138);

// A is the previous frame and B the one being shown. The builders hold references into the two
// tapes, so a and b must be declared before ba and bb: members are initialised in declaration
// order.
struct Frames {
    TapeRef a = std::make_shared<Tape>(), b = std::make_shared<Tape>();
    Builder ba{*a}, bb{*b};
    // Call once both tapes are built, and before replay. mainView and cut are set after pairTapes,
    // so the values here hold whatever the pairing wrote: no main view, no cut. The frame number 7
    // turns up as f7 in the log test.
    void finish() {
        a->sequence = 1;
        b->sequence = 2;
        b->gameFrame = 7;
        pairTapes(*a, *b);
        b->mainView = kNoView;
        b->cut = 0;
    }
    // B's bytes as the replay hands them on at alpha.
    const std::vector<u8>& replay(float alpha) {
        // Cleared first, so that a replay that emits nothing shows up as an empty buffer and not
        // as the bytes of the previous call.
        g_out.clear();
        replayBlended(a.get(), *b, alpha, 0);
        return g_out;
    }
    // Records describe offsets into B's bytes. They also serve to read the output, because the
    // replay patches values in place and keeps the size. The reference is invalid once another
    // record is added to B.
    const MatrixRecord& rb(u32 i) const { return b->records[i]; }
};

// Capture, replay, switches and the output table are global state, so each test starts from a
// reset and leaves none of its own settings to the next one.
class TextGroups : public ::testing::Test {
protected:
    void SetUp() override {
        detail::resetCaptureForTest();
        detail::resetReplayForTest();
        detail::setSwitchesForTest(Switches{});
        detail::setReplayOutputForTest(&kSink);
    }
    // The sink is detached first, so that nothing can reach g_out while the rest is reset.
    void TearDown() override {
        detail::setReplayOutputForTest(nullptr);
        detail::resetReplayForTest();
        detail::setSwitchesForTest(Switches{});
    }
};

// Reads the 24-bit value of a BP load and takes 11 bits from it. `at` must point past the 0x61 and
// the register byte, hence +2 for the first load and +7 for the second. With left 110 and top 300
// the value is 0x1C4282: shift 12 gives 0x1C4 = 452 = 110 + 342, shift 0 gives 0x282 = 642 = 300 +
// 342.
u32 field(const std::vector<u8>& bytes, u32 at, int shift) {
    const u32 reg = u32{bytes[at]} << 16 | u32{bytes[at + 1]} << 8 | bytes[at + 2];
    return (reg >> shift) & 0x7FF;
}
float floatAt(const std::vector<u8>& bytes, u32 at) { return flt(readBE32(bytes.data() + at)); }

// One box slid `dx` units right between the frames; the scissor and
// viewport are loaded after the panel.
struct Slide {
    // Both passes of the constructor emit the same sequence of draws and loads, so the record
    // indices and byte offsets saved here fit either tape; what remains stored is from the second
    // pass, B.
    Frames f;
    u32 panel = 0, firstLetter = 0, scissor = 0, viewport = 0;
    // widthB changes B's panel alone. The clips stay 200 wide and the letters keep their size, so
    // a different width makes the box scale and not just slide.
    explicit Slide(float dx, float widthB = 200, float clipScale = 1, float clipShift = 0) {
        for (int side = 0; side < 2; ++side) {
            Builder& b = side ? f.bb : f.ba;
            const float x = 100 + (side ? dx : 0);
            b.begin(kTextBox);
            panel = b.panel(x, 300, side ? widthB : 200, 80);
            scissor = b.scissor(static_cast<u32>(x), 300, 200, 80, clipScale, clipShift);
            viewport = b.viewport(x, 300, 200, 80, clipScale, clipShift);
            firstLetter = static_cast<u32>(b.t.records.size());
            for (u16 k = 0; k < 5; ++k) b.quad({x + 10 + 12 * k, 310, 10, 12, static_cast<u16>(1 + k)});
            b.end();
        }
        f.finish();
    }
};

TEST_F(TextGroups, ASlidingBoxIsShownAtAlphaWithItsLettersPanelScissorAndViewport) {
    for (const float alpha : {0.0f, 0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(alpha);
        // A new pair for each alpha, since the replay stores its matches and motion on tape B.
        Slide s(20);
        const std::vector<u8>& out = s.f.replay(alpha);
        ASSERT_EQ(out.size(), s.f.b->bytes.size());
        // How far behind B the box is shown. At alpha 0.25 it is 20 * 0.75 = 15, so the panel that
        // runs from 100 to 120 appears at 105; at alpha 0 it stands exactly where A had it.
        const float back = 20 * (1 - alpha);
        // The panel is record 0 and the letters are 1 to 5. The clip loads between them add bytes
        // but no records, so the range is unbroken.
        for (u32 r = s.panel; r < s.firstLetter + 5; ++r) {
            for (u32 v = 0; v < 4; ++v) {
                const auto [bx, by] = xy(s.f.b->bytes, s.f.rb(r), v);
                const auto [x, y] = xy(out, s.f.rb(r), v);
                EXPECT_NEAR(x, bx - back, 1e-3f) << "record " << r << " vertex " << v;
                EXPECT_FLOAT_EQ(y, by);
                EXPECT_EQ(alphaOf(out, s.f.rb(r), v), alphaOf(s.f.b->bytes, s.f.rb(r), v)) << "matched: no fade";
            }
        }
        // Scissor registers: left and right follow, top and bottom keep, with
        // the GX biases 342 and 341.
        const int left = static_cast<int>(std::lround(120 - back));
        EXPECT_EQ(field(out, s.scissor + 2, 0), 300u + 342) << "top";
        EXPECT_EQ(field(out, s.scissor + 2, 12), static_cast<u32>(left + 342)) << "left";
        EXPECT_EQ(field(out, s.scissor + 7, 0), 380u + 341) << "bottom";
        EXPECT_EQ(field(out, s.scissor + 7, 12), static_cast<u32>(left + 200 + 341)) << "right";
        EXPECT_EQ(out[s.scissor], 0x61);
        EXPECT_EQ(out[s.scissor + 1], 0x20);
        EXPECT_EQ(out[s.scissor + 6], 0x21);
        // Viewport: same size, origin moved with the box.
        EXPECT_FLOAT_EQ(floatAt(out, s.viewport + 5), 100);
        // Six floats follow the five header bytes: half width at +5, negative half height at +9, x
        // origin at +17 and y origin at +21. A pure slide may change the x origin and nothing
        // else.
        EXPECT_FLOAT_EQ(floatAt(out, s.viewport + 9), -40);
        EXPECT_NEAR(floatAt(out, s.viewport + 17), 120 + 100 + 342 - back, 1e-3f);
        EXPECT_NEAR(floatAt(out, s.viewport + 21), 300 + 40 + 342, 1e-3f);
        // The move is kept as the first letter's 2-D motion for the next tape.
        ASSERT_EQ(s.f.b->record2dMotion.size(), s.f.b->records.size());
        // The full step from A to B, 20 units, whatever alpha is being shown. A later tape
        // compares its own move with this value.
        EXPECT_FLOAT_EQ(s.f.b->record2dMotion[s.panel][0], 20);
        EXPECT_FLOAT_EQ(s.f.b->record2dMotion[s.panel][1], 0);
        EXPECT_EQ(replayCounters().textBoxes, 1u);
        EXPECT_EQ(replayCounters().textBoxesMoving, 1u);
        // Puts the counters back to zero, so the expected count of 1 holds on each pass of the
        // loop.
        detail::resetReplayForTest();
    }
}

TEST_F(TextGroups, ClipsUseTheirWidescreenFactorsAndAWiderBoxScales) {
    // The box grows from 200 to 240 wide (so it blends at any move up to
    // 160); its clips were laid out with scale 0.75 and x offset 80.
    Slide s(20, 240, 0.75f, 80);
    const std::vector<u8>& out = s.f.replay(0.5f);
    // The box is mapped by x -> sx * x + ox. Halfway, the left edge is (100 + 120) / 2 = 110 and
    // the right edge (300 + 360) / 2 = 330, so sx = 220 / 240 = 0.9167 and ox = 110 - 110 = 0.
    const float sx = 220.0f / 240.0f, ox = 110 - sx * 120;  // shown 110..330 onto B's 120..360
    // A clip coordinate is X = 0.75 * x + 80. Putting the mapped x through that gives sx * X +
    // 0.75 * ox + (1 - sx) * 80, and the last two terms are this offset, about 6.67. The left edge
    // becomes 110 + 6.67, rounded to 117, and the right edge 293.33 + 6.67 = 300.
    const float xOffset = 0.75f * ox + (1 - sx) * 80;
    EXPECT_EQ(field(out, s.scissor + 2, 12), static_cast<u32>(std::lround(120 * sx + xOffset) + 342));
    EXPECT_EQ(field(out, s.scissor + 7, 12), static_cast<u32>(std::lround(320 * sx + xOffset) + 341));
    EXPECT_NEAR(floatAt(out, s.viewport + 5), 100 * sx, 1e-3f);
    // The origin is scaled about 340 and not about 0: 562 - 340 = 222, times sx is 203.5, plus
    // 6.67 and 340 gives about 550.17.
    EXPECT_NEAR(floatAt(out, s.viewport + 17), xOffset + (120 + 100 + 342 - 340) * sx + 340, 1e-3f);
    const auto [x0, y0] = xy(out, s.f.rb(s.panel), 0);
    const auto [x1, y1] = xy(out, s.f.rb(s.panel), 1);
    EXPECT_NEAR(x0, 110, 1e-3f);
    EXPECT_NEAR(x1, 330, 1e-3f);
}

TEST_F(TextGroups, ALongMoveOfAnUnchangedBoxBlendsOnlyAlongThePreviousMotion) {
    struct Case {
        const char* what;
        float dx, widthB;
        float prevX, prevY;  // A's 2-D motion of its first letter
        bool blends;
    };
    // A move of 32 needs no history. A move of 100 by a box of the same size needs a previous
    // motion that is long enough and points the same way: (90, 10) passes, while the reverse, the
    // right angle and the length of 0.4 fail. A changed width lifts that demand, but 161 is
    // refused even with a changed width and a matching history.
    const Case cases[] = {
        {"first sudden move", 100, 200, NAN, NAN, false},
        {"continues the last move", 100, 200, 90, 10, true},
        {"turns back", 100, 200, -90, 0, false},
        {"at right angles", 100, 200, 0, 80, false},
        {"a previous motion too short", 100, 200, 0.4f, 0, false},
        {"short moves need no history", 32, 200, NAN, NAN, true},
        {"a box that changed width", 100, 230, NAN, NAN, true},
        {"beyond 160", 161, 230, 150, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slide s(c.dx, c.widthB);
        // Must follow the construction of Slide, when A's record count is final, and precede the
        // replay that reads it. NAN stands for no known motion; the group's motion is kept at its
        // first draw, the panel, which has the same index in both tapes.
        s.f.a->record2dMotion.assign(s.f.a->records.size(), {NAN, NAN});
        s.f.a->record2dMotion[s.panel] = {c.prevX, c.prevY};
        const std::vector<u8>& out = s.f.replay(0.5f);
        const auto [bx, by] = xy(s.f.b->bytes, s.f.rb(s.firstLetter), 0);
        const auto [x, y] = xy(out, s.f.rb(s.firstLetter), 0);
        // The smallest blended case moves 32, so half way back is 16 units, well clear of the
        // margin of 1. A refused move must give B's position exactly.
        if (c.blends) EXPECT_LT(x, bx - 1) << "moved back towards A";
        else EXPECT_FLOAT_EQ(x, bx) << "shown as captured";
        EXPECT_EQ(replayCounters().textBoxesMoving, c.blends ? 1u : 0u);
        detail::resetReplayForTest();
    }
}

// A page of `lines` lines of letters; B shows it scrolled up by `scrolled`
// lines with new lines below. A has `extra` letters more, on a line below.
struct Page {
    Frames f;
    std::vector<u32> aLetters, bLetters;  // per line, per letter (row-major)
    // Glyph codes are 100 * text line + column, so a line keeps its codes when it scrolls and no
    // two lines share one while perLine stays at 100 or less. The panel is the same in both
    // frames, so the box itself does not move.
    Page(u32 lines, u32 scrolled, u32 perLine = 6, u32 extra = 0) {
        for (int side = 0; side < 2; ++side) {
            Builder& b = side ? f.bb : f.ba;
            std::vector<u32>& out = side ? bLetters : aLetters;
            b.begin(kTextBox);
            b.panel(50, 100, 400, 120);
            for (u32 line = 0; line < lines; ++line) {
                const u32 text = line + (side ? scrolled : 0);  // which line of the text is shown here
                for (u32 k = 0; k < perLine; ++k)
                    out.push_back(
                        b.quad({60 + 12.0f * k, 110 + 16.0f * line, 10, 12, static_cast<u16>(100 * text + k)}));
            }
            // These letters go to A alone and use codes from 9000, so nothing in B matches them.
            // They raise the number of unused letters without adding votes.
            for (u32 k = 0; k < extra && !side; ++k)
                b.quad({60 + 12.0f * k, 110 + 16.0f * lines, 10, 12, static_cast<u16>(9000 + k)});
            b.end();
        }
        f.finish();
    }
};

TEST_F(TextGroups, AScrolledPageMatchesByTheVotedShiftAndCarriesLettersBack) {
    Page p(3, 1);
    const std::vector<u8>& out = p.f.replay(0.5f);
    const TextMatches& m = p.f.b->textCache->matches;
    for (u32 line = 0; line < 2; ++line) {
        for (u32 k = 0; k < 6; ++k) {
            const u32 r = p.bLetters[6 * line + k];
            EXPECT_EQ(m.kind[r], kTextScrolled) << line << "," << k;
            // The partner is a record index in A, one line further down the page than the letter's
            // own place in B.
            EXPECT_EQ(m.partner[r], static_cast<s32>(p.aLetters[6 * (line + 1) + k]));
            EXPECT_FLOAT_EQ(m.shift[r][1], -16);
            const auto [bx, by] = xy(p.f.b->bytes, p.f.rb(r), 0);
            EXPECT_NEAR(xy(out, p.f.rb(r), 0).second, by + 8, 1e-3f) << "half way back along the scroll";
        }
    }
    // The new last line scrolls in with the page and fades in.
    for (u32 k = 0; k < 6; ++k) {
        // The third line has no counterpart in A, yet it is carried by the page's shift so that it
        // does not stand still under moving text. Its alpha is 200 * 0.5 = 100.
        const u32 r = p.bLetters[12 + k];
        EXPECT_EQ(m.partner[r], -1);
        const auto [bx, by] = xy(p.f.b->bytes, p.f.rb(r), 0);
        EXPECT_NEAR(xy(out, p.f.rb(r), 0).second, by + 8, 1e-3f);
        EXPECT_EQ(alphaOf(out, p.f.rb(r), 0), 100);
    }
    EXPECT_EQ(replayCounters().textBoxesScrolling, 1u);
    EXPECT_EQ(replayCounters().textBoxesFading, 1u);
}

TEST_F(TextGroups, TheScrollNeedsThreeVotesAndAQuarterOfTheUnusedLetters) {
    struct Case {
        u32 lines, perLine, extra;
        bool scrolls;
    };
    // Scrolled by one line: (lines - 1) * perLine letters vote; lines *
    // perLine + extra letters of A are unused.
    const Case cases[] = {{2, 3, 0, true}, {2, 2, 0, false}, {5, 1, 0, true}, {2, 3, 6, true}, {2, 3, 7, false}};
    // With 2 lines of 3 letters, 3 vote. Six extra letters leave 12 unused, and 3 is exactly a
    // quarter, which is enough; seven leave 13, a quarter is 3.25, and the vote fails. With 2
    // lines of 2 there are just 2 votes, too few whatever the share.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines of " << c.perLine << ", " << c.extra << " more in A");
        detail::resetReplayForTest();
        Page p(c.lines, 1, c.perLine, c.extra);
        p.f.replay(0.5f);
        const TextMatches& m = p.f.b->textCache->matches;
        const u32 r = p.bLetters[0];
        EXPECT_EQ(m.kind[r], c.scrolls ? kTextScrolled : kTextUnmatched);
        EXPECT_FLOAT_EQ(m.shift[r][1], c.scrolls ? -16 : 0);
    }
}

TEST_F(TextGroups, ANewLetterFadesInUnlessTheGroupIsOnePanel) {
    for (const u8 flag : {u8{0}, u8{1}}) {
        SCOPED_TRACE(int{flag});
        detail::resetReplayForTest();
        Frames f;
        u32 fresh = 0;
        for (int side = 0; side < 2; ++side) {
            Builder& b = side ? f.bb : f.ba;
            b.begin(kTextBox, flag);
            b.box(100, 300, 3);
            // Placed where the fourth letter of the line would be: 100 + 10 + 12 * 3 = 146.
            if (side) fresh = b.quad({146, 310, 10, 12, 4});
            b.end();
        }
        f.finish();
        const std::vector<u8>& out = f.replay(0.25f);
        // With flag 0 the new letter is at a quarter of its alpha, 200 * 0.25 = 50. With flag 1 it
        // appears at full strength at once.
        for (u32 v = 0; v < 4; ++v) EXPECT_EQ(alphaOf(out, f.rb(fresh), v), flag ? 200 : 50);
        // Starts at 1 to pass over the panel, whose alpha is 255 and not 200.
        for (u32 r = 1; r < fresh; ++r) EXPECT_EQ(alphaOf(out, f.rb(r), 0), 200) << "the old letters keep";
        EXPECT_EQ(replayCounters().textBoxesFading, flag ? 0u : 1u);
    }
}

TEST_F(TextGroups, GroupsWithTheSameKeyPairByOccurrence) {
    Frames f;
    u32 second = 0, third = 0;
    for (int side = 0; side < 2; ++side) {
        Builder& b = side ? f.bb : f.ba;
        b.begin(kTextBox);
        b.box(100 + (side ? 10 : 0), 50, 3);
        b.end();
        b.begin(kTextBox);
        // Taken before the box is drawn, so it is the index of the second box's panel.
        const u32 at = static_cast<u32>(b.t.records.size());
        b.box(100 + (side ? 30 : 0), 300, 3, 20);
        if (side) second = at;
        b.end();
    }
    // A third group with the same key, in B alone. Pairing goes by order among equal keys, so it
    // finds no partner and must not borrow one of the other two.
    f.bb.begin(kTextBox);
    third = static_cast<u32>(f.b->records.size());
    f.bb.box(300, 200, 2, 40);
    f.bb.end();
    f.finish();
    const std::vector<u8>& out = f.replay(0.5f);
    const TextCache& cache = *f.b->textCache;
    ASSERT_EQ(cache.groups.size(), 3u);
    EXPECT_EQ(cache.groups[0].partner, 0);
    EXPECT_EQ(cache.groups[1].partner, 1);
    EXPECT_EQ(cache.groups[2].partner, -1) << "A has no third";
    EXPECT_NEAR(xy(out, f.rb(0), 0).first, 105, 1e-3f);
    EXPECT_NEAR(xy(out, f.rb(second), 0).first, 115, 1e-3f);
    EXPECT_FLOAT_EQ(xy(out, f.rb(third), 0).first, 300) << "a new box stays where it is";
    // The count covers the two paired groups; the third, which has no partner, is not in it.
    EXPECT_EQ(replayCounters().textBoxes, 2u);
    // The cache belongs to the tape: a second present reuses it.
    const TextCache* built = f.b->textCache.get();
    f.replay(0.75f);
    EXPECT_EQ(f.b->textCache.get(), built);
    // 100 + 30 * 0.75 = 122.5. The cached matches do not depend on alpha, so a second present just
    // blends them anew.
    EXPECT_NEAR(xy(g_out, f.rb(second), 0).first, 122.5f, 1e-3f);
}

TEST_F(TextGroups, LettersMoveThroughTheGroupsOwnMatrixOrProjectionWhenTheyCan) {
    enum Via { kOwnMatrix, kOwnProjection, kSharedMatrix, kBoth };
    for (const Via via : {kOwnMatrix, kOwnProjection, kSharedMatrix, kBoth}) {
        SCOPED_TRACE(static_cast<int>(via));
        detail::resetReplayForTest();
        Frames f;
        u32 letter = 0, mtx = 0, proj = 0;
        for (int side = 0; side < 2; ++side) {
            Builder& b = side ? f.bb : f.ba;
            b.begin(kTextBox);
            if (via != kOwnProjection) mtx = b.matrix(0, 0);
            if (via == kOwnProjection || via == kBoth) proj = b.ortho();
            // Each draw names the matrix and projection records it uses, with -1 for none. The
            // replay can move a whole group by one edit if all its draws use a record that no
            // other group uses.
            const s32 m = via == kOwnProjection ? -1 : static_cast<s32>(mtx);
            const s32 p = via == kOwnProjection || via == kBoth ? static_cast<s32>(proj) : -1;
            const float x = 100 + (side ? 20 : 0);
            b.quad({x, 300, 200, 80, 0x7000, 255, m, p});
            letter = b.quad({x + 10, 310, 10, 12, 1, 200, m, p});
            b.quad({x + 22, 310, 10, 12, 2, 200, m, p});
            b.end();
            // This letter makes the matrix unfit for such an edit, because changing it would drag
            // the other group along.
            if (via == kSharedMatrix) {
                b.begin(static_cast<s32>(0x80001000));  // another group's letter on the same matrix
                b.quad({10, 10, 10, 12, 9, 200, m});
                b.end();
            }
        }
        f.finish();
        const std::vector<u8>& out = f.replay(0.5f);
        const float bx = xy(f.b->bytes, f.rb(letter), 0).first;
        switch (via) {
            case kOwnMatrix:
                EXPECT_FLOAT_EQ(xy(out, f.rb(letter), 0).first, bx) << "vertices as captured";
                // The fourth float of the matrix, 12 bytes in, is its x translation. Half of the
                // 20-unit move is taken back here, and the vertices stay untouched, since changing
                // both would move the letter twice.
                EXPECT_NEAR(floatAt(out, f.rb(mtx).dataOffset + 12), -10, 1e-3f) << "translation x";
                break;
            case kOwnProjection:
                EXPECT_FLOAT_EQ(xy(out, f.rb(letter), 0).first, bx);
                // The projection maps x to x * 2 / 640 + offset, so moving back 10 units means
                // lowering the offset by 10 * 2 / 640 = 0.03125, from -1 to -1.03125.
                EXPECT_NEAR(floatAt(out, f.rb(proj).dataOffset + 4), -1 - 10 * 2.0f / 640, 1e-6f) << "x offset";
                EXPECT_FLOAT_EQ(floatAt(out, f.rb(proj).dataOffset), 2.0f / 640) << "same width";
                break;
            case kBoth:
                EXPECT_FLOAT_EQ(xy(out, f.rb(letter), 0).first, bx);
                EXPECT_NEAR(floatAt(out, f.rb(mtx).dataOffset + 12), -10, 1e-3f) << "moved by the matrix";
                EXPECT_FLOAT_EQ(floatAt(out, f.rb(proj).dataOffset + 4), -1) << "and not again by the projection";
                break;
            case kSharedMatrix:
                EXPECT_NEAR(xy(out, f.rb(letter), 0).first, bx - 10, 1e-3f) << "moved vertex by vertex";
                EXPECT_FLOAT_EQ(floatAt(out, f.rb(mtx).dataOffset + 12), 0) << "the shared matrix keeps";
                break;
        }
    }
}

TEST_F(TextGroups, WholeUnitLettersLandOnWholeUnits) {
    Frames f;
    for (int side = 0; side < 2; ++side) {
        Builder& b = side ? f.bb : f.ba;
        const float x = 100 + (side ? 15 : 0);
        b.begin(kTextBox);
        // The last argument selects 16-bit integer positions, which cannot hold a half unit.
        b.quad({x, 300, 200, 80, 0x7000, 255, -1, -1, true});
        b.quad({x + 10, 310, 10, 12, 1, 200, -1, -1, true});
        b.end();
    }
    f.finish();
    const std::vector<u8>& out = f.replay(0.5f);  // 107.5 rounds to 108
    EXPECT_FLOAT_EQ(xy(out, f.rb(0), 0).first, 108);
    // The letter's own midpoint is 117.5 and it also goes up, to 118, so it keeps its distance of
    // 10 from the panel and does not jitter against it.
    EXPECT_FLOAT_EQ(xy(out, f.rb(1), 0).first, 118);
}

TEST_F(TextGroups, ALetterThatMovedAloneIsBlendedVertexByVertex) {
    Frames f;
    u32 lone = 0;
    for (int side = 0; side < 2; ++side) {
        Builder& b = side ? f.bb : f.ba;
        b.begin(kTextBox);
        b.box(100, 300, 4);
        // The panel and the four letters stand still, so the box has a shift of zero and the
        // cursor's step from 200 to 206 has to be found for that letter on its own; halfway is
        // 203.
        lone = b.quad({200 + (side ? 6.0f : 0), 320, 10, 12, 50});  // a cursor stepping right
        b.end();
    }
    f.finish();
    const std::vector<u8>& out = f.replay(0.5f);
    EXPECT_EQ(f.b->textCache->matches.kind[lone], kTextNearby);
    EXPECT_NEAR(xy(out, f.rb(lone), 0).first, 203, 1e-3f);
}

TEST_F(TextGroups, ClipsCoveringTheScreenAreLeftAlone) {
    Slide s(20);
    // More loads of the group after its letters: a full-height scissor and a
    // full-width viewport.
    Builder& b = s.f.bb;
    // Set by hand because begin would open another group. Group numbers on records and clips start
    // at 1, with 0 for none, so 1 is the box's group.
    b.group = 1;
    const u32 scissor = b.scissor(120, 0, 200, 469), viewport = b.viewport(0, 0, 478, 100);
    b.group = 0;
    s.f.replay(0.5f);
    // The scissor is two loads of 5 bytes, 10 in all; the viewport is a 5-byte header and six
    // floats, 29 in all. Both must come through byte for byte.
    for (u32 k = 0; k < 10; ++k) EXPECT_EQ(g_out[scissor + k], s.f.b->bytes[scissor + k]) << k;
    for (u32 k = 0; k < 29; ++k) EXPECT_EQ(g_out[viewport + k], s.f.b->bytes[viewport + k]) << k;
    EXPECT_EQ(field(g_out, s.scissor + 2, 12), 110u + 342) << "the box's own scissor still follows";
}

TEST_F(TextGroups, PanelsOpenBoxesThatTouchingLettersOfTheirRunExtend) {
    Tape t;
    Builder b(t);
    b.begin(kTextBox);
    const u32 loose = b.quad({0, 0, 10, 12, 1});         // before any panel: box 0
    const u32 caption = b.quad({100, 89, 10, 12, 2});    // drawn before its panel, touching it
    b.panel(100, 100, 200, 80);                          // box 1
    const u32 inside = b.quad({110, 110, 10, 12, 3});    //
    const u32 below = b.quad({110, 180.5f, 10, 12, 4});  // touches within a unit: extends
    const u32 away = b.quad({500, 400, 10, 12, 5});      // closes the box, still in it
    const u32 late = b.quad({110, 192, 10, 12, 6});      // touches, but the box is closed
    b.panel(100, 300, 200, 80);                          // box 2
    const u32 second = b.quad({110, 310, 10, 12, 7});
    b.end();
    const TextLayout l = buildTextLayout(t, 0);
    ASSERT_EQ(l.boxes.size(), 3u);
    // Returns -9 for a record with no item, a value that cannot be mistaken for a box index or for
    // -1.
    auto boxOf = [&](u32 record) {
        for (const LetterItem& item : l.items)
            if (item.record == record) return item.box;
        return -9;
    };
    EXPECT_EQ(boxOf(loose), 0);
    EXPECT_EQ(boxOf(caption), 1);
    EXPECT_EQ(l.boxes[1].firstItem, 1) << "the caption is the box's first item";
    EXPECT_EQ(boxOf(inside), 1);
    EXPECT_EQ(boxOf(below), 1);
    EXPECT_EQ(boxOf(away), 1);
    EXPECT_EQ(boxOf(late), 1);
    EXPECT_EQ(boxOf(second), 2);
    EXPECT_FLOAT_EQ(l.boxes[1].y0, 89);
    // The panel ends at 180 and the letter below spans 180.5 to 192.5, so the gap of 0.5 counts as
    // touching and the edge becomes 192.5. The late letter would reach 204, but the distant letter
    // before it has ended the growth.
    EXPECT_FLOAT_EQ(l.boxes[1].y1, 192.5f) << "grown by the letter below, not by the late one";
    EXPECT_FLOAT_EQ(l.boxes[1].x1, 300);
    EXPECT_FLOAT_EQ(l.boxes[0].x0, 0);
    EXPECT_FLOAT_EQ(l.boxes[0].y1, 412) << "box 0 is the whole group";
    for (const LetterItem& item : l.items)
        if (item.record == inside) {
            // Layout positions are relative to the box's top left corner after it has grown. The
            // caption moved that corner to (100, 89), so the letter at (110, 110) is at (10, 21).
            EXPECT_FLOAT_EQ(item.layoutX, 10);
            EXPECT_FLOAT_EQ(item.layoutY, 21);
        }

    // One panel for the whole group: everything before it joins its box.
    t.textGroups[0].flag = 1;
    // Under this flag the second panel opens no box either: there is the whole-group box 0 and one
    // more, to which all the items belong, the loose letter included.
    const TextLayout one = buildTextLayout(t, 0);
    ASSERT_EQ(one.boxes.size(), 2u);
    for (const LetterItem& item : one.items) EXPECT_EQ(item.box, 1) << item.record;
    EXPECT_EQ(one.boxes[1].firstItem, 0);
}

TEST_F(TextGroups, BoxesMatchByRunKeyAndNeverBackwards) {
    // The boxes differ in their run key alone, so the result cannot come from their places or
    // sizes.
    const auto box = [](u64 run) { return TextBox{0, 0, 0, 1, 1, run}; };
    const std::vector<TextBox> a{box(0), box(5), box(6), box(5)};
    // The result gives, for each box of B, its index in A. The second 5 takes A's index 3, and the
    // 6 that follows would have to go back to index 2, so it gets -1.
    EXPECT_EQ(matchBoxes(a, {box(0), box(5), box(5), box(6)}), (std::vector<s32>{0, 1, 3, -1}));
    // Once 6 has taken index 2, the 5 skips A's earlier one at index 1 and takes index 3.
    EXPECT_EQ(matchBoxes(a, {box(0), box(6), box(5)}), (std::vector<s32>{0, 2, 3}));
    EXPECT_EQ(matchBoxes({}, {box(0), box(5)}), (std::vector<s32>{-1, -1}));
}

TEST_F(TextGroups, TheTextBoxLogWritesItsLines) {
    const test_support::TempDir tmp("textbox_log");
    ASSERT_FALSE(tmp.path().empty());
    const std::string path = (tmp / "textbox.log").string();
    Switches sw;
    sw.textboxLog = path;
    sw.textboxLogBlocks = true;
    detail::setSwitchesForTest(sw);
    Slide s(20);
    s.f.replay(0.5f);
    // The log must be flushed before it is read through a second stream, or its last lines could
    // still be in the writer's buffer.
    textboxLogFile().flush();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // A search with rfind from position 0 tests the start of the text, so this must be the log's
    // first line. The 2 blocks are the whole group and the panel's box; the 6 matches are the
    // panel and its five letters.
    EXPECT_EQ(log.rfind("P 2 0.500 f7 gf 0 g 80044138 blocks 2 matched 6 new 0 faded 0 own 0 panels 1 | box ", 0), 0u)
        << log;
    EXPECT_NE(log.find(" | box 120.00 300.00 320.00 380.00 shown 110.00 300.00 310.00 380.00 a 1\n"), std::string::npos)
        << log;
    EXPECT_NE(
        log.find("  B 0 box k1 m 0 p 1 b 120.00 300.00 320.00 380.00 shown 110.00 300.00 layout 0.00 0.00 al 255"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("  V scissor 120 300 320 380 -> 110 300 310 380\n"), std::string::npos) << log;
    // The origin is the centre plus 342: 120 + 100 + 342 = 562, shown 10 units back at 552; y is
    // 300 + 40 + 342 = 682 and stays.
    EXPECT_NE(log.find("  V viewport origin 562.00 682.00 -> 552.00 682.00\n"), std::string::npos) << log;
    // tmp goes out of scope at the end of this body, before TearDown runs, so the log path is
    // dropped from the switches while the directory object still exists.
    detail::setSwitchesForTest(Switches{});
}

// Draws the layout cannot read stay as captured; nothing crashes.
TEST_F(TextGroups, UnreadableLettersStayAsCaptured) {
    enum Fault { kPastEnd, kNotFinite };
    for (const Fault fault : {kPastEnd, kNotFinite}) {
        SCOPED_TRACE(static_cast<int>(fault));
        detail::resetReplayForTest();
        Slide s(20);
        // The record is damaged after the tapes were paired, so the fault meets the text layout
        // and the replay and not the pairing.
        MatrixRecord& bad = s.f.b->records[s.firstLetter + 1];
        if (fault == kPastEnd) {
            // Four vertices of 16 bytes need 64 bytes and just 20 are left, so the draw would run
            // 44 bytes past the end.
            bad.dataOffset = static_cast<u32>(s.f.b->bytes.size() - 20);
        } else {
            const u32 at = bad.dataOffset + 2 * kStride;  // vertex 2's x
            writeBE32(s.f.b->bytes.data() + at, bits32(std::numeric_limits<float>::infinity()));
        }
        const std::vector<u8>& out = s.f.replay(0.5f);
        ASSERT_EQ(out.size(), s.f.b->bytes.size());
        // Five items remain of six: the panel and the four sound letters.
        EXPECT_EQ(buildTextLayout(*s.f.b, 0).items.size(), 5u) << "left out of the layout";
        // Compared for this fault alone. In the other case the record's range passes the end of
        // the buffers, and the comparison itself would read outside them.
        if (fault == kNotFinite) {
            for (u32 v = 0; v < 4; ++v)
                EXPECT_EQ(std::memcmp(out.data() + bad.dataOffset + v * kStride,
                                      s.f.b->bytes.data() + bad.dataOffset + v * kStride, kStride),
                          0);
        }
        EXPECT_NEAR(xy(out, s.f.rb(s.firstLetter), 0).first, 100 + 10 + 10, 1e-3f) << "the rest still slides";
    }
}

TEST_F(TextGroups, TheScrollVoteIsSkippedBeyondItsCost) {
    // 2,048 letters of one glyph per side: 2,048 x 2,048 comparisons is the
    // most the vote makes; one letter more and it is skipped.
    for (const u32 n : {2048u, 2049u}) {
        SCOPED_TRACE(n);
        detail::resetReplayForTest();
        Frames f;
        u32 first = 0;
        for (int side = 0; side < 2; ++side) {
            Builder& b = side ? f.bb : f.ba;
            b.begin(kTextBox);
            b.panel(0, 0, 640, 480);
            first = static_cast<u32>(b.t.records.size());
            // Each side numbers its glyphs from 1 up, so a letter has one counterpart with the
            // same code. Rows are 5 apart and A's page is 5 lower, so each row of B after the
            // first lies where A had the row before it, with other glyphs.
            for (u32 k = 0; k < n; ++k)
                b.quad({2.0f + 14 * (k % 40), 5.0f * (k / 40) + (side ? 0 : 5), 10, 4, static_cast<u16>(k + 1)});
            b.end();
        }
        f.finish();
        f.replay(0.5f);
        const TextMatches& m = f.b->textCache->matches;
        // The panel is the same on both sides, so the -5 can come from the vote alone. At 2,049
        // letters the product is over the limit of 4,194,304, and the letter is left unmatched
        // with no shift.
        EXPECT_FLOAT_EQ(m.shift[first][1], n == 2048 ? -5 : 0);
        EXPECT_EQ(m.kind[first], n == 2048 ? kTextScrolled : kTextUnmatched);
    }
}

}  // namespace
