// The menu size: the tables from window and display, the "QVUiScale"
// records of imgui.ini read, written and refused, windows resized around
// their anchor, and sizes and densities no display has.
#include <cmath>

#include "tests/port/menu/menu_rig.h"

namespace {

using namespace menu_test;
using port::menu::computeScale;
using port::menu::ScaleInput;

// ImGui takes a window's ID from "###" onward, so the shown text before it can change without
// losing the window. The bracketed names in the ini texts below spell out the same string.
constexpr const char* kTitle = "Tandry  (F1)###Quellhaven PC  (F1)";

struct SizeCase {
    const char* name;
    ScaleInput in;
    // The size in effect, what automatic sizing picks, and the largest that fits. When 300 is
    // asked of 1280 x 720 they are 200, 100 and 200: the request replaces the automatic size but
    // is still held to the fit.
    unsigned size, autoSize, fitSize;
};

TEST(MenuScale, SizesFromTheWindowAndTheDisplay) {
    // Each input gives window width and height, framebuffer width, display scale, the Steam Deck
    // flag, the start screen flag and the percentage asked for, where 0 means automatic. Density
    // is framebuffer width over window width, so 2560 over 1280 is 2 and cancels a display scale
    // of 2.
    const SizeCase cases[] = {
        {"1280 x 720 at 100 %", {1280, 720, 1280, 1.0, false, false, 0}, 100, 100, 200},
        {"3840 x 2160", {3840, 2160, 3840, 1.0, false, false, 0}, 200, 200, 300},
        {"1280 x 800 on a Steam Deck", {1280, 800, 1280, 1.0, true, false, 0}, 150, 150, 200},
        {"400 x 300 fits 75 %", {400, 300, 400, 1.0, false, false, 0}, 75, 75, 75},
        {"300 % asked of 1280 x 720 gives 200 %", {1280, 720, 1280, 1.0, false, false, 300}, 200, 100, 200},
        {"a 2x HiDPI window: scale 2 over density 2 is no gain",
         {1280, 720, 2560, 2.0, false, false, 0},
         100,
         100,
         200},
        {"a display at 150 % without a denser framebuffer", {1920, 1080, 1920, 1.5, false, false, 0}, 150, 150, 300},
        {"the start screen sizes by h / 600", {1280, 1200, 1280, 1.0, false, true, 0}, 200, 200, 200},
        {"a window of zero size counts as 1 x 1", {0, 0, 0, 0.0, false, false, 0}, 75, 75, 75},
    };
    for (const SizeCase& c : cases) {
        const port::menu::ScaleResult r = computeScale(c.in);
        EXPECT_EQ(r.size, c.size) << c.name;
        EXPECT_EQ(r.autoSize, c.autoSize) << c.name;
        EXPECT_EQ(r.fitSize, c.fitSize) << c.name;
        EXPECT_FLOAT_EQ(r.scale, float(c.size) / 100.0f) << c.name;
    }
}

TEST(MenuScale, StoredValuesGoToTheNearestOfferedSizeTheSmallerOnATie) {
    // The steps are 25 wide up to 200 and 50 wide above it. 112 is 12 from 100 and 13 from 125, so
    // it goes down, and 113 goes up. Whole numbers tie only in the wide steps: 225 is 25 from both
    // 200 and 250 and takes 200.
    const std::pair<int, unsigned> cases[] = {{112, 100}, {113, 125},   {225, 200}, {75, 75},   {1, 75},
                                              {-40, 75},  {99999, 300}, {162, 150}, {163, 175}, {275, 250}};
    for (auto [stored, want] : cases) EXPECT_EQ(port::menu::nearestOfferedSize(stored), want) << stored;
    // stepPercent takes a factor, not a percentage, and both ends are held to the offered range.
    EXPECT_EQ(port::menu::stepPercent(0.0), 75u);
    EXPECT_EQ(port::menu::stepPercent(0.995), 100u) << "99.5 + 0.5 reaches 100";
    EXPECT_EQ(port::menu::stepPercent(1e9), 300u);
}

TEST(MenuScale, AbsurdInputIsClampedNotFollowed) {
    // A framebuffer 1e7 wide over a 1280 window is a density of 7812.5, which is cut to 8 and
    // flagged.
    ScaleInput in{1280, 720, 1e7, 1.0, false, false, 0};
    port::menu::ScaleResult r = computeScale(in);
    EXPECT_TRUE(r.densityClamped);
    EXPECT_DOUBLE_EQ(r.density, 8.0);
    // Only the range is checked here, as the point is that a clamped density still yields an
    // offered size.
    EXPECT_GE(r.size, 75u);
    EXPECT_LE(r.size, 300u);
    in = {1280, 720, 1280, std::nan(""), false, false, 0};
    r = computeScale(in);
    EXPECT_EQ(r.size, 100u) << "an unknown display scale counts as 1";
    in = {1280, 720, 1280, INFINITY, false, false, 0};
    // An infinite scale is not treated like NaN: it asks for the most, and the 200 % fit of 1280 x
    // 720 decides.
    EXPECT_EQ(computeScale(in).size, 200u) << "limited to what fits";
    in = {1280, 720, 1280, 1.0, false, false, 1 << 30};
    EXPECT_EQ(computeScale(in).size, 200u);
}

class MenuScaleFrames : public MenuRig {};

// Read from imgui.ini, written back at the size the window was laid out at;
// values outside 0.1 to 10, damaged lines and names too long are refused
// with a line.
TEST_F(MenuScaleFrames, TheIniRecordsRoundTripAndBadOnesAreRefused) {
    const std::string longName(1500, 'n');
    // Two values lie outside the accepted range on either side, one is not a number, and one is a
    // number followed by control bytes. The last section has a valid scale, so only its name can
    // be the reason for refusing it.
    const std::string ini =
        "[Window][Other]\nPos=10,10\nSize=100,100\n\n"
        "[QVUiScale][Tandry  (F1)###Quellhaven PC  (F1)]\nScale=1.250\n\n"
        "[QVUiScale][Big]\nScale=25\n\n"
        "[QVUiScale][Small]\nScale=0.05\n\n"
        "[QVUiScale][Words]\nScale=large\n\n"
        "[QVUiScale][Bytes]\nScale=1.5\x01\x02\n\n"
        "[QVUiScale][" +
        longName + "]\nScale=2.0\n\n";
    std::string log = logOf([&] { startImGui(ini); });
    const port::menu::WindowScaleRecord* menu = port::menu::findScaleRecord(kTitle);
    ASSERT_NE(menu, nullptr);
    EXPECT_FLOAT_EQ(menu->iniScale, 1.25f);
    // A refused value still leaves a record under its name, with iniScale 0 standing for no stored
    // scale.
    for (const char* refused : {"Big", "Small", "Words", "Bytes"}) {
        const auto* r = port::menu::findScaleRecord(refused);
        ASSERT_NE(r, nullptr) << refused;
        EXPECT_EQ(r->iniScale, 0.0f) << refused;
    }
    // Unlike a bad value, a name that is too long leaves no record at all.
    EXPECT_EQ(port::menu::findScaleRecord(longName.c_str()), nullptr);
    // Four sections are refused but three lines carry this text, so a change to the messages has
    // to keep this count in step.
    EXPECT_EQ(linesWith(log, "[ui] imgui.ini: Scale=").size(), 3u) << log;
    EXPECT_EQ(linesWith(log, "with a name of 1500 bytes passed over").size(), 1u) << log;

    port::menu::state().open = true;
    // The menu must be laid out before saving: that replaces the 1.25 read from the file with the
    // 1.00 it was drawn at.
    frames(2);
    const std::string saved = ImGui::SaveIniSettingsToMemory();
    EXPECT_NE(saved.find("[QVUiScale][Tandry  (F1)###Quellhaven PC  (F1)]\nScale=1.000\n\n"), std::string::npos)
        << saved;
    EXPECT_EQ(saved.find("[QVUiScale][Big]"), std::string::npos) << "records without a scale are not written";
}

// A file with binary data was not written by ImGui: neither its windows nor
// its size records are used.
TEST_F(MenuScaleFrames, ABinaryIniIsNotReadAtAll) {
    // The length 9 is needed, two NULs and seven letters, because a plain C string would end at
    // the first NUL and add nothing. A valid scale record stands before the binary bytes, so the
    // check fails if reading merely stops at them.
    const std::string ini = std::string("[QVUiScale][Tandry  (F1)###Quellhaven PC  (F1)]\nScale=2.000\n\n") +
                            std::string("\0\0garbage", 9) + "\n[Window][Other]\nPos=5,5\n";
    startImGui(ini);
    const auto* menu = port::menu::findScaleRecord(kTitle);
    // Either outcome will do, no record or one without a scale, as long as the 2.000 is not taken
    // over.
    EXPECT_TRUE(menu == nullptr || menu->iniScale == 0.0f);
    EXPECT_EQ(std::string(ImGui::SaveIniSettingsToMemory()).find("[Window][Other]"), std::string::npos);
}

// A window laid out at 125 % in the last run opens at 100 % at 0.8 of the
// size it was saved with.
TEST_F(MenuScaleFrames, AWindowSavedAtAnotherSizeIsResized) {
    // 1.00 / 1.25 is 0.8, so 850 x 500 becomes 680 x 400. With the centre kept at (525, 350), the
    // corner moves from (100, 100) to (185, 150).
    startImGui(
        "[Window][Tandry  (F1)###Quellhaven PC  (F1)]\nPos=100,100\nSize=850,500\nCollapsed=0\n\n"
        "[QVUiScale][Tandry  (F1)###Quellhaven PC  (F1)]\nScale=1.250\n\n");
    port::menu::state().open = true;
    frames(2);
    ImGuiWindow* w = ImGui::FindWindowByName(kTitle);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 680.0f);
    EXPECT_FLOAT_EQ(w->Size.y, 400.0f);
    // Around its centre: (100 + 425, 100 + 250) stays where it was.
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x / 2, 525.0f);
    EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y / 2, 350.0f);
}

// From 100 % to 200 % with the mouse over the menu: the menu doubles around
// the mouse point, and stays on the display.
TEST_F(MenuScaleFrames, TheMenuGrowsAroundItsAnchorAndStaysOnTheDisplay) {
    window = windowOf(2560, 1440);
    startImGui();
    // A fixed percentage keeps automatic sizing for the large window out of the starting size.
    port::settings().ui.menu_scale = 100;
    port::menu::state().open = true;
    frames(2);
    ImGuiWindow* w = ImGui::FindWindowByName(kTitle);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 680.0f);
    // A copy, since w->Pos changes when the menu grows.
    const ImVec2 p = w->Pos;
    const ImVec2 anchor(p.x + 60.0f, p.y + 80.0f);
    // The anchor is set before the new size, so that it is in place when the next frame resizes
    // the window. It lies 60 and 80 inside the corner, and doubling makes that 120 and 160.
    port::menu::setScaleAnchor(kTitle, anchor);
    port::settings().ui.menu_scale = 200;
    frames(2);
    EXPECT_FLOAT_EQ(w->Size.x, 1360.0f);
    EXPECT_FLOAT_EQ(w->Size.y, 800.0f);
    EXPECT_FLOAT_EQ(w->Pos.x, anchor.x - 120.0f);
    EXPECT_FLOAT_EQ(w->Pos.y, anchor.y - 160.0f);

    // Near the display's corner the grown window is pushed back onto it.
    port::settings().ui.menu_scale = 100;
    frames(2);
    // The move is made inside a frame and the menu drawn in the same one, so the window is at its
    // new place before the anchor is set.
    frame([] {
        ImGui::SetWindowPos(kTitle, ImVec2(1800, 1000));
        port::menu::drawFrame();
    });
    port::menu::setScaleAnchor(kTitle, ImVec2(2400, 1350));
    port::settings().ui.menu_scale = 200;
    frames(2);
    // The anchor is (600, 350) into the window, so doubling alone puts the corner at (1200, 650).
    // The right edge then lands on 2560 exactly, while the bottom would reach 1450, so y is pushed
    // up to 640.
    EXPECT_FLOAT_EQ(w->Pos.x, 2560.0f - 1360.0f);
    EXPECT_FLOAT_EQ(w->Pos.y, 1440.0f - 800.0f);
}

TEST_F(MenuScaleFrames, TheSizeRowNotesASizeThatDoesNotFit) {
    startImGui();
    port::settings().ui.menu_scale = 300;
    std::string text;
    // Each frame overwrites the text, so the checks see the last one, drawn with the size settled.
    frames(2, [&] { text = textOf([] { port::menu::drawMenuSize(); }); });
    EXPECT_EQ(port::menu::sizePercent(), 200u);
    EXPECT_NE(text.find("300%"), std::string::npos) << text;
    EXPECT_NE(text.find("(200% is the largest that fits this window)"), std::string::npos) << text;
    // 0 goes back to automatic, which always fits, so the note has to disappear.
    port::settings().ui.menu_scale = 0;
    frames(1, [&] { text = textOf([] { port::menu::drawMenuSize(); }); });
    EXPECT_NE(text.find("Auto (100%)"), std::string::npos) << text;
    EXPECT_EQ(text.find("largest that fits"), std::string::npos) << text;
}

TEST_F(MenuScaleFrames, FontsAreBuiltAtTheSizeInEffectAndTheLogSaysWhenItChanges) {
    const std::string log = logOf([this] {
        startImGui();
        frames(1);
        // The window changes between two frames of one run, so the log gets one line for the first
        // size and one for the change.
        window = windowOf(3840, 2160);
        frames(1);
    });
    EXPECT_EQ(linesWith(log, "[ui] menu size").size(), 2u) << log;
    EXPECT_NE(log.find("[ui] menu size 200% (auto; auto 200%, fits 300%; window 3840x2160, display scale 1.00)"),
              std::string::npos)
        << log;
    ImGuiIO& io = ImGui::GetIO();
    // Still two fonts after two sizes: the atlas is rebuilt, not added to. At 200 % they are 26
    // and 39, which is 13 and 19.5 at 100 %. The count is asserted because the next lines index
    // into it.
    ASSERT_EQ(io.Fonts->Fonts.Size, 2);
    EXPECT_FLOAT_EQ(io.Fonts->Fonts[0]->FontSize, 26.0f);
    EXPECT_FLOAT_EQ(io.Fonts->Fonts[1]->FontSize, 39.0f);
    EXPECT_EQ(port::menu::largeFont(), io.Fonts->Fonts[1]);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().MouseCursorScale, 2.0f);
}

}  // namespace
