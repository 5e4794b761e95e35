// The widescreen unit on its own: the factor from the settings, the command
// line and the window's shape, the field-of-view scale, the HUD stacks at
// their limits, the placement flags, and the pillar and box maths. Expected
// values are worked out here from what a display of that shape shows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "prism/command_processor/viewport.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/game/gx/widescreen.h"
#include "tests/recomp/game/gx/coop_for_test.h"

namespace {

using namespace recomp;
namespace ws = recomp::widescreen;

// Shared by the whole file: a test edits it freely, and nothing changes for the unit until
// update() or setSettings publishes it. SetUp puts the defaults back before each test.
ws::Settings g_settings;
// The picture size update() hands to the unit. Both at 0 means no size is known yet, which leaves
// the window mode at a factor of 1.
u32 g_fbWidth = 0, g_fbHeight = 0;
// The picture modes prism was switched to (0 the 4:3 picture, 1 the wide one).
std::vector<int> g_switches;

// Applies a requested picture mode and records it. With nothing requested the result is negative
// and not recorded, so g_switches lists real switches and not frames.
void noteSwitch() {
    if (const int mode = prism::command_processor::apply_aspect_mode(); mode >= 0) g_switches.push_back(mode);
}

class Widescreen : public ::testing::Test {
protected:
    void SetUp() override {
        ws::detail::resetForTest();
        g_settings = ws::Settings{};
        g_fbWidth = g_fbHeight = 0;
        // Uses up a request that the reset or an earlier test left pending. The list is cleared
        // after it, so the first entry is always one the test itself caused.
        prism::command_processor::apply_aspect_mode();
        g_switches.clear();
    }
    void TearDown() override {
        ws::detail::resetForTest();
        // Prism's picture mode and the co-op flags outlive the fixture, so both are put back here;
        // the request takes effect only through the apply call after it.
        prism::command_processor::request_aspect_mode(0);
        prism::command_processor::apply_aspect_mode();
        coop::setForTest();
    }
    // The settings published as the program publishes a change, then one
    // host frame's update with the picture's size; what they logged.
    std::string update() {
        // The capture spans both steps because each logs its own line: setSettings the aspect,
        // ws::update the factor. gtest allows one stdout capture at a time, so a test must end its
        // own capture before it calls this.
        testing::internal::CaptureStdout();
        ws::setSettings(g_settings);
        noteSwitch();
        ws::update(g_fbWidth, g_fbHeight);
        return testing::internal::GetCapturedStdout();
    }
};

// Each row is one combination of setting, command line and window, run from a reset unit. The
// factor is 4/3 over the display's aspect and never goes above 1.
TEST_F(Widescreen, TheFactorFollowsTheSettingsTheCommandLineAndTheWindow) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        int mode;
        float commandLine;
        u32 w, h;
        float factor;  // the 4:3 width over the display's width
        int wide;      // what the graphics platform is switched to
    };
    // For example, 2560 x 1080 gives 1440 / 2560 = 0.5625. A 1280 x 1024 window has an aspect of
    // 1.25, so the factor stays 1, yet the picture is still switched to the wide mode: the switch
    // follows the mode chosen, not the resulting factor. A command line aspect of 0 leaves the
    // choice to the setting.
    const Case cases[] = {
        {"4:3", 0, 0, 1920, 1080, 1.0f, 0},
        {"the window, 1920 x 1080", 1, 0, 1920, 1080, 0.75f, 1},
        {"the window, 2560 x 1080", 1, 0, 2560, 1080, 1080.0f * 4 / 3 / 2560, 1},
        {"the window, 1280 x 1024 (narrower than 4:3)", 1, 0, 1280, 1024, 1.0f, 1},
        {"the window, no height", 1, 0, 1920, 0, 1.0f, 1},
        {"the window, no size", 1, 0, 0, 0, 1.0f, 1},
        {"the window, 100 times wider than high: as wide as 6:1", 1, 0, 10000, 100, (4.0f / 3) / 6, 1},
        {"16:9", 2, 0, 0, 0, 0.75f, 1},
        {"16:10", 3, 0, 0, 0, (4.0f / 3) / 1.6f, 1},
        {"21:9 (7:3)", 4, 0, 0, 0, 4.0f / 7, 1},
        {"32:9", 5, 0, 0, 0, 0.375f, 1},
        {"an index past the table is 4:3", 6, 0, 1920, 1080, 1.0f, 0},
        {"a negative index is 4:3", -3, 0, 1920, 1080, 1.0f, 0},
        {"--aspect over the setting", 2, 7.0f / 3, 0, 0, 4.0f / 7, 1},
        {"--aspect 1.334 is still 4:3", 2, 1.334f, 0, 0, 1.0f, 0},
        {"--aspect 1.335 is not", 0, 1.335f, 0, 0, (4.0f / 3) / 1.335f, 1},
        {"--aspect not a number: the setting", 2, nan, 0, 0, 0.75f, 1},
        {"--aspect infinite: the setting", 2, inf, 0, 0, 0.75f, 1},
        {"--aspect 1000: the setting", 0, 1000, 1920, 1080, 1.0f, 0},
        {"--aspect negative: the setting", 1, -2, 1920, 1080, 0.75f, 1},
    };
    for (const Case& c : cases) {
        // Every row expects exactly one switch, even when the row before it wanted the same mode.
        // Without the reset an unchanged mode would record nothing and the list would be empty.
        ws::detail::resetForTest();
        g_switches.clear();
        // The table holds plain ints so that values outside the enum, 6 and -3, can be passed in
        // as well.
        g_settings.aspect = static_cast<ws::AspectMode>(c.mode);
        g_settings.commandLineAspect = c.commandLine;
        g_fbWidth = c.w;
        g_fbHeight = c.h;
        update();
        EXPECT_NEAR(ws::factor(), c.factor, 1e-6) << c.what;
        EXPECT_EQ(g_switches, std::vector<int>{c.wide}) << c.what;
        // The field of view scale is at its default of 1 here, so the factor alone decides. The
        // 1.335 row, at about 0.9988, already counts as active.
        EXPECT_EQ(ws::active(), c.factor < 0.9999f) << c.what;
    }
}

// Follows one run of changes without a reset in between, so each expected text depends on the
// state the step before it left.
TEST_F(Widescreen, EachChangeIsLoggedOnceAndTheAspectOnlyWhenItsModeChanges) {
    g_settings.aspect = ws::AspectMode::Fill;
    g_fbWidth = 1920;
    g_fbHeight = 1080;
    testing::internal::CaptureStdout();
    // The steps of update() are spelled out here to show that publishing alone logs the aspect and
    // switches the picture, before any frame has given a size.
    ws::setSettings(g_settings);
    noteSwitch();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ws] aspect auto (window)\n");
    EXPECT_EQ(g_switches, std::vector<int>{1});
    EXPECT_EQ(update(), "[ws] widescreen factor 0.7500 (aspect 1.7778)\n");
    EXPECT_EQ(update(), "");
    g_fbWidth = 2560;
    // Only the width changed: 2560 / 1080 = 2.3704, and 1440 / 2560 = 0.5625. The aspect mode is
    // the same, so it has no line.
    EXPECT_EQ(update(), "[ws] widescreen factor 0.5625 (aspect 2.3704)\n");
    g_settings.aspect = ws::AspectMode::Console4x3;
    EXPECT_EQ(update(), "[ws] aspect 4:3 (original)\n[ws] widescreen factor 1.0000 (aspect 1.3333)\n");
    g_settings.commandLineAspect = 16.0f / 9;
    // The command line wins over the 4:3 setting still in place, and the picture goes back to
    // wide.
    EXPECT_EQ(update(), "[ws] aspect fixed\n[ws] widescreen factor 0.7500 (aspect 1.7778)\n");
    g_settings.commandLineAspect = 0;
    g_settings.aspect = ws::AspectMode::Fill;
    EXPECT_EQ(update(), "[ws] widescreen factor 0.5625 (aspect 2.3704)\n") << "still wide: no new aspect line";
    // Five later updates added just two switches: to 4:3 and back to wide. Going from the fixed
    // aspect to the window keeps mode 1 and adds none.
    EXPECT_EQ(g_switches, (std::vector<int>{1, 0, 1}));
}

// A frame reads only what was published: a setting changed but not
// published changes neither the factor nor prism's picture.
TEST_F(Widescreen, OnlyAPublishedChangeReachesTheFactorAndPrism) {
    g_settings.aspect = ws::AspectMode::Wide16x9;
    update();
    g_settings.aspect = ws::AspectMode::Console4x3;
    g_settings.fovScale = 1.25f;
    // Calls the unit directly, since the fixture's update() would publish the edited settings
    // first.
    ws::update(1920, 1080);
    noteSwitch();
    EXPECT_NEAR(ws::factor(), 0.75f, 1e-6);
    EXPECT_EQ(ws::fovScale(), 1.0f);
    EXPECT_EQ(g_switches, std::vector<int>{1});
    update();
    EXPECT_EQ(ws::factor(), 1.0f);
    EXPECT_EQ(ws::fovScale(), 1.25f);
    EXPECT_EQ(g_switches, (std::vector<int>{1, 0}));
}

TEST_F(Widescreen, TheFovScaleIsClampedAndWidensByTheHalfAngle) {
    const struct {
        // Finite values are held in 0.5 .. 2. Values that are not finite fall back to 1 and not to
        // the nearer limit, so minus infinity gives 1, not 0.5.
        float setting, used;
    } clamps[] = {{1, 1}, {1.25f, 1.25f}, {3, 2}, {0.1f, 0.5f}, {std::nanf(""), 1}, {-INFINITY, 1}, {INFINITY, 1}};
    for (const auto& c : clamps) {
        g_settings.fovScale = c.setting;
        update();
        EXPECT_EQ(ws::fovScale(), c.used) << c.setting;
    }
    // The factor makes the half angle h of a projection s times as wide:
    // tan(h) / tan(s h), with s h kept in 0.01 .. 1.5 radians.
    const double pi = 3.14159265358979323846;
    struct Case {
        float scale;
        float x;  // the projection's x-scale, cot(h)
        double want;
    };
    // With scale 2 and h = 30 degrees the result is tan 30 / tan 60 = 1/3. With x = 0.01 the half
    // angle is about 1.561 radians; doubled it passes the limit, so the result is 100 / tan(1.5),
    // about 7.09. An x that is zero, negative or not a number has no usable half angle and gives
    // 1.
    const Case cases[] = {
        {2, float(1 / std::tan(pi / 6)), std::tan(pi / 6) / std::tan(pi / 3)},
        {0.5f, float(1 / std::tan(pi / 6)), std::tan(pi / 6) / std::tan(pi / 12)},
        {1.25f, 1, 1 / std::tan(1.25 * pi / 4)},
        {2, 0.01f, 100 / std::tan(1.5)},       // twice nearly 90 degrees: held at 1.5 radians
        {0.5f, 1000, 0.001 / std::tan(0.01)},  // half of nearly nothing: at least 0.01
        {2, 0, 1},
        {2, -1, 1},
        {2, std::nanf(""), 1},
        {1, 1.7f, 1},
    };
    for (const Case& c : cases) {
        g_settings.fovScale = c.scale;
        update();
        // The tolerance is relative, because the expected values run from about 0.1 to 7.
        EXPECT_NEAR(ws::fovScaleFactor(c.x), c.want, 1e-4 * std::fabs(c.want)) << c.scale << " " << c.x;
    }
    // At 4:3 the factor is 1, so only the field of view scale can make the view active.
    g_settings.aspect = ws::AspectMode::Console4x3;
    g_settings.fovScale = 1.25f;
    update();
    EXPECT_TRUE(ws::active()) << "a 4:3 view with a wider field of view";
    g_settings.fovScale = 1;
    update();
    EXPECT_FALSE(ws::active());
}

TEST_F(Widescreen, TheHudStacksCountPastTheirLastEntryAndNeverBelowEmpty) {
    // Wide with the HUD at the edges: in any other state currentAnchor() gives 0 and would hide
    // what the anchor stack holds.
    ws::detail::setFactorForTest(0.75f, 1, true);
    // Eight offsets are stored but the depth goes on counting, so pushes and pops stay paired. The
    // first pop takes the depth from 9 to 8 and uncovers nothing new.
    for (s32 i = 1; i <= 9; ++i) ws::pushHudOffset(-10 * i);
    EXPECT_EQ(ws::hudOffsetDepth(), 9);
    EXPECT_EQ(ws::currentHudOffset(), -80) << "the ninth is counted, not stored";
    ws::popHudOffset();
    EXPECT_EQ(ws::currentHudOffset(), -80) << "the eighth on top again";
    ws::popHudOffset();
    EXPECT_EQ(ws::currentHudOffset(), -70);
    for (int i = 0; i < 7; ++i) ws::popHudOffset();
    EXPECT_EQ(ws::hudOffsetDepth(), 0);
    EXPECT_EQ(ws::currentHudOffset(), 0);

    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i) ws::popHudOffset();
    // The offset stack has used up its 8 messages by now, yet this pop is still reported: the two
    // stacks count theirs separately.
    ws::popHudAnchor();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ws::hudOffsetDepth(), 0);
    EXPECT_EQ(ws::hudAnchorDepth(), 0);
    size_t lines = 0;
    for (size_t at = said.find("[ws] HUD offset stack popped while empty; it stays empty\n"); at != std::string::npos;
         at = said.find("[ws] HUD offset stack popped while empty", at + 1))
        ++lines;
    EXPECT_EQ(lines, 8u) << "said the first 8 times: " << said;
    EXPECT_NE(said.find("[ws] HUD anchor stack popped while empty; it stays empty\n"), std::string::npos);

    testing::internal::CaptureStdout();
    // Left and right alternate, so neighbouring entries can be told apart: the 15th is left, the
    // 16th right and the 17th left again. Pushes 17 and 18 both go past the limit, but the message
    // comes once.
    for (int i = 0; i < 17; ++i) ws::pushHudAnchor(i % 2 ? ws::kAnchorRight : ws::kAnchorLeft);
    ws::pushHudAnchor(ws::kAnchorRight);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ws] HUD anchor stack deeper than 16: the deeper entries keep the last one on top\n");
    EXPECT_EQ(ws::hudAnchorDepth(), 18);
    EXPECT_EQ(ws::currentAnchor(), ws::kAnchorRight) << "the 16th";
    // The depth goes from 18 to 15, which passes the two counted entries and the 16th.
    for (int i = 0; i < 3; ++i) ws::popHudAnchor();
    EXPECT_EQ(ws::currentAnchor(), ws::kAnchorLeft) << "the 15th";
}

TEST_F(Widescreen, TheAnchorCountsOnlyInAWideViewWithTheHudAtTheEdges) {
    struct Case {
        float factor;
        bool edges;
        s32 offset;
        bool pushed;
        s32 anchor;
        bool placement;
    };
    // An offset in force sets the anchor to 0 but keeps placement active, even at 4:3, while an
    // anchor alone needs a wide view. The order matters: the check after the loop reads the state
    // the last row leaves, so that row must be one with placement active.
    const Case cases[] = {
        {0.75f, true, 0, true, ws::kAnchorLeft, true},
        {0.75f, false, 0, true, 0, true},
        {1.0f, true, 0, true, 0, false},
        {0.75f, true, -320, true, 0, true},
        {0.75f, true, 0, false, 0, false},
        {1.0f, true, -320, false, 0, true},
        {0.75f, true, 0, true, ws::kAnchorLeft, true},
    };
    for (const Case& c : cases) {
        ws::detail::resetForTest();
        ws::detail::setFactorForTest(c.factor, 1, c.edges);
        if (c.pushed) ws::pushHudAnchor(ws::kAnchorLeft);
        if (c.offset) ws::pushHudOffset(c.offset);
        EXPECT_EQ(ws::currentAnchor(), c.anchor) << c.factor << c.edges << c.offset << c.pushed;
        EXPECT_EQ(ws::hudPlacementActive(), c.placement) << c.factor << c.edges << c.offset << c.pushed;
        // A render-to-texture pass places nothing.
        ws::enterRenderToTexture();
        EXPECT_FALSE(ws::hudPlacementActive());
        ws::leaveRenderToTexture();
    }
    ws::leaveRenderToTexture();  // below nothing: stays at 0
    EXPECT_EQ(ws::hudPlacementActive(), true);
    ws::enterStretchRegion();
    EXPECT_TRUE(ws::stretchActive());
    // Changes the factor but not the region depth, which is still 1. The first leave below brings
    // it to 0 and the second must not take it lower.
    ws::detail::setFactorForTest(1.0f);
    EXPECT_FALSE(ws::stretchActive()) << "a 4:3 view has no edges to reach";
    ws::leaveStretchRegion();
    ws::leaveStretchRegion();
    EXPECT_EQ(ws::stretchRegionDepth(), 0);
}

// Checks the pillar width as a range over several shapes, then exactly at 16:9, and uses that
// width to extend boxes.
TEST_F(Widescreen, PillarsAndBoxesReachTheDisplaysEdges) {
    // Each side of a display F times as wide as 4:3 holds (640 / F - 640) / 2
    // units beyond the 4:3 frame; the pillar is that, rounded up, plus 2.
    for (float f : {1.0f, 0.75f, 4.0f / 7, 0.375f, (4.0f / 3) / 1.6f}) {
        ws::detail::setFactorForTest(f);
        const double beyond = (640.0 / f - 640.0) / 2;
        // Whole units covering it (a float quotient may land one above).
        EXPECT_GE(ws::pillarWidth() - 2, beyond - 1e-3) << f;
        EXPECT_LT(ws::pillarWidth() - 2, beyond + 1) << f;
    }
    ws::detail::setFactorForTest(0.75f);
    // 640 / 0.75 is 853.33, which leaves 106.67 on each side; rounded up that is 107, plus 2 makes
    // 109.
    EXPECT_EQ(ws::pillarWidth(), 109.0f);
    // A box touching a 4:3 edge is carried to the display's edge on that
    // side; its other side stays.
    const float d = 109;
    const struct {
        s32 x, width;
    } boxes[] = {{0, 640}, {-20, 300}, {0, 12}, {100, 600}, {100, 200}, {-700, 100}, {639, 1}, {700, 10}};
    // A touched side is set to the display's edge, not moved by d: the box at -20, 300 wide, runs
    // from -109 to 280. The one at 100, 600 wide, ends at 749, and the one at 639, 1 wide, grows
    // to 110.
    for (const auto& b : boxes) {
        const ws::Box got = ws::extendBox(b.x, b.width, d);
        const s32 left = b.x <= 0 ? -s32(d) : b.x;
        const s32 right = b.x + b.width >= 640 ? 640 + s32(d) : b.x + b.width;
        EXPECT_EQ(got.x, left) << b.x << "+" << b.width;
        EXPECT_EQ(got.x + got.width, right) << b.x << "+" << b.width;
    }
}

// A viewport counts as a half when it starts near 0 or 320 and is about 320 wide, with both co-op
// flags on.
TEST_F(Widescreen, CoopHalfViewportsAreOnePlayersHalfInTwoPlayerModeOnly) {
    struct Case {
        bool two, improvements;
        float x, width;
        bool half;
    };
    // Less than one unit of deviation is accepted, as in 0.9 and 320.9 or 319.5 and 319.5; a whole
    // unit, as in a start of 1 or a width of 321, is not. A start of 160 has the right width but
    // belongs to neither half.
    const Case cases[] = {
        {true, true, 0, 320, true},   {true, true, 320, 320, true},  {true, true, 0.9f, 320.9f, true},
        {true, true, 1, 320, false},  {true, true, 320, 321, false}, {true, true, 160, 320, false},
        {true, false, 0, 320, false}, {false, true, 0, 320, false},  {true, true, 319.5f, 319.5f, true},
    };
    for (const Case& c : cases) {
        // These flags are global, so each row sets both, and TearDown clears them for the tests
        // that follow.
        coop::setForTest(c.two, c.improvements);
        EXPECT_EQ(ws::isCoopHalfViewport(c.x, c.width), c.half) << c.two << c.improvements << c.x << " " << c.width;
    }
}

}  // namespace
