// The Silly page headless, in the menu's own tab tree: its rows in order,
// a save only when an edit ends (a slider drag writes settings.ini once,
// when let go), "Original sizes" only while a size is changed, the outfit
// presets ("Classic" keeping the colours and the tank), and a piece's
// colour widgets greyed while it is off with the colour kept; the world
// part's rows, greyed while what they belong to is off, saved once a click.
#include "port/menu/silly_page.h"

#include "port/base/settings.h"
#include "prism/imgui/compat.h"
#include "tests/port/menu/menu_rig.h"

namespace {

using namespace menu_test;

class SillyPage : public MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        ASSERT_TRUE(writes.start(config));
        startImGui();
        port::menu::state().open = true;
        port::menu::state().topTabRequest = "Enhancements";
        port::menu::state().subTabRequest = "Silly";
        frames(3);
        writes.take();
    }
    void TearDown() override {
        prism::imgui::compat::set_scripted_mouse(false, ImVec2(-1, -1), 0);
        MenuRig::TearDown();
    }
    static ImVec2 centre(const char* label) {
        ImVec2 lo, hi;
        EXPECT_TRUE(port::menu::widgetRect(label, lo, hi)) << label;
        return ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
    }
    void click(const char* label) {
        const ImVec2 at = centre(label);
        for (int down : {0, 1, 0}) {
            prism::imgui::compat::set_scripted_mouse(true, at, down);
            frames(1);
        }
    }
    WriteCounter writes;
};

TEST_F(SillyPage, RowsInOrder) {
    std::string text;
    frames(1, [&] { text = textOf([] { port::menu::drawSilly(false); }); });
    size_t at = 0;
    for (const char* want : {"Just for fun. Every option off = the original game.",
                             "Ollo",
                             "Head size",
                             "Body size",
                             "Wobbly head",
                             "Wobble strength",
                             "Paper Ollo",
                             "Ollo's clothes",
                             "Outfit:",
                             "Classic",
                             "Brann",
                             "Grubb",
                             "Drolm",
                             "Fire Ollo",
                             "Cap",
                             "Shirt",
                             "Overalls",
                             "Shoes",
                             "Hoovrix 3000",
                             "Hoovrix"}) {
        const size_t found = text.find(want, at);
        ASSERT_NE(found, std::string::npos) << want << " after " << at << "\n" << text;
        at = found + 1;
    }
    EXPECT_EQ(text.find("Original sizes"), std::string::npos) << "both sizes are 1";
    EXPECT_EQ(port::menu::widgetDisabled("Wobble strength"), true) << "wobble is off";
}

TEST_F(SillyPage, ADragSavesOnceWhenLetGo) {
    auto& o = port::settings().silly_ollo;
    ImVec2 lo, hi;
    ASSERT_TRUE(port::menu::widgetRect("Head size", lo, hi));
    const float y = (lo.y + hi.y) / 2;
    prism::imgui::compat::set_scripted_mouse(true, ImVec2(lo.x + 4, y), 0);
    frames(1);
    prism::imgui::compat::set_scripted_mouse(true, ImVec2(lo.x + 4, y), 1);
    frames(1);
    for (int step = 1; step <= 8; ++step) {
        prism::imgui::compat::set_scripted_mouse(true, ImVec2(lo.x + 4 + step * (hi.x - lo.x) / 10, y), 1);
        frames(1);
    }
    EXPECT_GT(o.head_scale, 1.0f) << "the game sees the size while it is dragged";
    EXPECT_EQ(writes.take(), 0) << "nothing written during the drag";
    prism::imgui::compat::set_scripted_mouse(true, ImVec2(hi.x - 10, y), 0);
    frames(2);
    EXPECT_EQ(writes.take(), 1) << "written once, when let go";
    const float dragged = o.head_scale;
    port::settings().silly_ollo.head_scale = 1.0f;
    port::loadSettings(config / "settings.ini");
    EXPECT_EQ(o.head_scale, dragged) << "the file holds the size it was let go at";

    // "Original sizes" is there while a size is changed, and goes once it
    // has set both back.
    o.body_scale = 0.5f;
    frames(2);
    click("Original sizes");
    EXPECT_EQ(o.head_scale, 1.0f);
    EXPECT_EQ(o.body_scale, 1.0f);
    EXPECT_EQ(writes.take(), 1);
    frames(2);
    ImVec2 a, b;
    EXPECT_FALSE(port::menu::widgetRect("Original sizes", a, b)) << "no longer drawn";
}

TEST_F(SillyPage, TheWorldPartItsRowsAndASaveWhenClicked) {
    std::string text;
    frames(1, [&] { text = textOf([] { port::menu::drawSilly(false); }); });
    size_t at = text.find("Hoovrix 3000");
    ASSERT_NE(at, std::string::npos) << text;
    for (const char* want :
         {"Ghosts", "Ghost size", "All ghosts", "Shees only", "Ghost colour shuffle", "Grelmont", "Disco grelmont",
          "Disco speed", "Ollo's voice", "Voice pitch", "Treasure", "Moon gravity", "Gravity", "Confetti coins"}) {
        const size_t found = text.find(want, at);
        ASSERT_NE(found, std::string::npos) << want << " after " << at << "\n" << text;
        at = found + 1;
    }
    EXPECT_EQ(text.find("not in this build"), std::string::npos);
    // The indented rows are greyed while what they belong to is off.
    for (const char* label : {"All ghosts##swsize", "Shees only##swsize", "Disco speed", "Gravity"})
        EXPECT_EQ(port::menu::widgetDisabled(label), true) << label;

    // Pressed as the menu's click script presses them (it scrolls to each).
    auto& w = port::settings().silly_world;
    port::menu::setClickScript("0:Disco grelmont");
    frames(14);
    EXPECT_TRUE(w.disco);
    EXPECT_EQ(writes.take(), 1) << "a click saves once";
    EXPECT_EQ(port::menu::widgetDisabled("Disco speed"), false);
    w.ghost_size = 2.0f;
    port::menu::setClickScript("0:Shees only##swsize");
    frames(14);
    EXPECT_EQ(w.ghost_size_targets, 1);
    EXPECT_EQ(writes.take(), 1);
    port::menu::setClickScript("");
    port::settings().silly_world = {};
    port::loadSettings(config / "settings.ini");
    EXPECT_TRUE(w.disco) << "the file holds what was clicked";
    EXPECT_EQ(w.ghost_size_targets, 1);
}

TEST_F(SillyPage, PresetsAndPieces) {
    auto& o = port::settings().silly_ollo;
    o.hoovrix_color_on = true;
    o.hoovrix_color = 0x2050D0;
    click("Brann");
    EXPECT_TRUE(o.hat_color_on && o.shirt_color_on && o.overalls_color_on && o.shoes_color_on);
    EXPECT_EQ(o.hat_color, 0xE01818u);
    EXPECT_EQ(o.overalls_color, 0x2848C8u);
    EXPECT_EQ(writes.take(), 1);
    click("Classic");
    EXPECT_FALSE(o.hat_color_on || o.shirt_color_on || o.overalls_color_on || o.shoes_color_on);
    EXPECT_EQ(o.shirt_color, 0xE01818u) << "Classic keeps the colours";
    EXPECT_EQ(o.shoes_color, 0x6A3A1Eu);
    EXPECT_TRUE(o.hoovrix_color_on) << "and the tank";
    EXPECT_EQ(o.hoovrix_color, 0x2050D0u);
    // A piece switched on by its checkbox brings its colour back.
    click("Overalls");
    EXPECT_TRUE(o.overalls_color_on);
    EXPECT_EQ(o.overalls_color, 0x2848C8u);
}

}  // namespace
