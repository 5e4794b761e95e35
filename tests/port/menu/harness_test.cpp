// The menu's test harness on the real menu: click scripts and their exact
// lines, the settings schedule, the ID sweep over every page, the size test
// and the frame tag.
#include <algorithm>
#include <regex>

#include "tests/port/menu/menu_rig.h"

namespace {

using namespace menu_test;
using port::menu::state;

class Harness : public MenuRig {};

TEST_F(Harness, ScriptsAreReadAsWrittenAndBadStepsLeftOut) {
    const auto steps =
        port::menu::parseClickScript("0:open=Controls/Bindings;;nocolon;120:Quit game;130:Quit;7:a:b;9:");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].frame, 0);
    EXPECT_EQ(steps[0].label, "open=Controls/Bindings");
    EXPECT_EQ(steps[1].frame, 120);
    EXPECT_EQ(steps[3].label, "a:b") << "the label is everything after the first colon";
    EXPECT_EQ(port::menu::parseClickScript("99999999999999:close").at(0).frame, INT32_MAX);

    const auto sets = port::menu::parseSettingsAt(
        "100:video.vsync=0,enhanced_lighting.bloom=1,bad=x.y,a.b.c=2;nocolon;"
        "200:nosuch.key=1");
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[0].section, "video");
    EXPECT_EQ(sets[0].key, "vsync");
    EXPECT_EQ(sets[0].value, "0");
    EXPECT_EQ(sets[2].section, "a");
    EXPECT_EQ(sets[2].key, "b.c");
    EXPECT_EQ(sets[3].frame, 200u);
}

// The script of the harness's own example: the menu opens on the controls'
// Bindings tab, "Quit game" is pressed after frame 120 and confirmed; the
// confirm button goes with its dialog.
TEST_F(Harness, TheQuitScriptGivesItsLinesAndQuits) {
    startImGui();
    port::menu::setClickScript("0:open=Controls/Bindings;120:Quit game;130:Quit");
    std::string log = logOf([this] { frames(160); });
    EXPECT_EQ(linesWith(log, "[menu-click]"), (std::vector<std::string>{
                                                  "[menu-click] open=Controls/Bindings frame 0",
                                                  "[menu-click] Quit game frame 125",
                                                  "[menu-click] Quit (gone after the click) frame 137",
                                              }))
        << log;
    EXPECT_TRUE(port::menu::quitRequested());
    EXPECT_EQ(selectedTab(barWithTab("Controls")), "Controls");
}

TEST_F(Harness, AWidgetIsPressedOnItsFourthSightingAndAHiddenPageKeepsTheScriptWaiting) {
    startImGui();
    port::menu::setClickScript("5:Show FPS");
    state().open = true;
    std::string log = logOf([this] { frames(60); });
    EXPECT_TRUE(linesWith(log, "[menu-click]").empty()) << log;
    EXPECT_FALSE(port::settings().enhancements.show_fps);
    EXPECT_TRUE(port::menu::clickScriptActive());

    clocks().frame = 0;
    port::menu::setClickScript("0:open=Enhancements/General;5:Show FPS");
    int flippedAt = -1;
    log = logOf([&] {
        for (int i = 0; i < 20; ++i) {
            const std::uint32_t f = clocks().frame;
            frames(1);
            if (flippedAt < 0 && port::settings().enhancements.show_fps) flippedAt = int(f);
        }
    });
    // Seen at frames 5, 6, 7 and 8, pressed on the fourth sighting: the
    // checkbox toggles as it is drawn in the next frame.
    EXPECT_EQ(flippedAt, 9);
    EXPECT_EQ(
        linesWith(log, "[menu-click]"),
        (std::vector<std::string>{"[menu-click] open=Enhancements/General frame 0", "[menu-click] Show FPS frame 10"}))
        << log;
}

TEST_F(Harness, TheSettingsScheduleGoesByDisplayCopiesAndNamesUnknownKeys) {
    startImGui();
    port::menu::setSettingsAt("100:video.vsync=0,enhanced_lighting.bloom=1;200:nosuch.key=1");
    const std::string log = logOf([this] {
        for (int i = 0; i < 40; ++i) {
            clocks().copies += 7;
            frames(1);
        }
    });
    EXPECT_EQ(linesWith(log, "[settings]"), (std::vector<std::string>{
                                                "[settings] frame 105: video.vsync=0",
                                                "[settings] frame 105: enhanced_lighting.bloom=1",
                                                "[settings] frame 203: nosuch.key=1 (unknown key)",
                                            }))
        << log;
    EXPECT_FALSE(port::settings().video.vsync);
    EXPECT_FALSE(state().dirty) << "scheduled values are not written by themselves";
}

// A scheduled [debug] key reaches the developer tools once, in the frame it
// is applied.
TEST_F(Harness, ScheduledDebugSettingsReachTheDeveloperTools) {
    static int applied = 0;
    applied = 0;
    port::menu::sources().applyDevSettings = [] { ++applied; };
    startImGui();
    port::menu::setSettingsAt("10:debug.hud_test=2,debug.particle_report=1");
    logOf([this] {
        for (int i = 0; i < 4; ++i) {
            clocks().copies += 7;
            frames(1);
        }
    });
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(port::settings().debug.hud_test, 2);
    EXPECT_TRUE(port::settings().debug.particle_report);
    port::menu::sources().applyDevSettings = nullptr;
}

struct Sweep {
    std::string log;
    std::vector<std::string> conflicts, shots;
};

class IdSweep : public Harness {
protected:
    // The sweep ends the program (exit, selftest) when it is done.
    Sweep run(const char* value) {
        port::menu::setIdCheck(value);
        startImGui();
        port::menu::init();
        Sweep s;
        s.log = logOf([this] {
            for (int i = 0; i < 40000 && !port::menu::quitRequested(); ++i) frames(1);
        });
        s.conflicts = linesWith(s.log, "[menu-id] CONFLICT");
        s.shots = linesWith(s.log, "[menu-id] shot");
        return s;
    }
};

TEST_F(IdSweep, TheRealPagesHaveNoConflictsAndEveryPageIsShot) {
    const Sweep s = run("exit");
    EXPECT_NE(s.log.find("[menu-id] sweep start (16 pages)"), std::string::npos) << s.log.substr(0, 2000);
    EXPECT_TRUE(s.conflicts.empty()) << s.conflicts.front();
    EXPECT_NE(s.log.find("[menu-id] sweep done: 0 ID conflicts"), std::string::npos);
    EXPECT_TRUE(port::menu::quitRequested());
    std::vector<std::string> pages;
    for (const std::string& shot : s.shots) pages.push_back(shot.substr(shot.find("shot ") + 5));
    const std::vector<std::string> want = {"Visuals-General scroll 0",
                                           "Visuals-Rendering scroll 0",
                                           "Visuals-Enhanced lighting scroll 0",
                                           "Visuals-Enhanced lighting scroll 1",
                                           "Visuals-Enhanced lighting scroll 2",
                                           "Sound scroll 0",
                                           "Controls-Controller scroll 0",
                                           "Controls-Ports scroll 0",
                                           "Controls-Bindings scroll 0",
                                           "Controls-Analog scroll 0",
                                           "Controls-DSU scroll 0",
                                           "Controls-Online scroll 0",
                                           "Enhancements-General scroll 0",
                                           "Enhancements-Gameplay scroll 0",
                                           "Enhancements-Silly scroll 0",
                                           "Enhancements-Unused content scroll 0",
                                           "Enhancements-Unused content scroll 1",
                                           "Enhancements-Unused content scroll 2",
                                           "Enhancements-Debug scroll 0",
                                           "Enhancements-Debug scroll 1",
                                           "Game scroll 0"};
    EXPECT_EQ(pages, want);
    // The ini file is neither read nor written during a sweep.
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
}

TEST_F(IdSweep, TheSelfTestFindsExactlyItsOneConflict) {
    const Sweep s = run("selftest");
    ASSERT_EQ(s.conflicts.size(), 1u) << s.log.substr(s.log.size() > 3000 ? s.log.size() - 3000 : 0);
    const std::regex line(
        R"(\[menu-id\] CONFLICT 0x([0-9A-F]{8}) on Game at \((\d+), (\d+)\) scroll 0: 0x[0-9A-F]{8}/"tabs"/"Game"/"ID check self-test")");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s.conflicts[0], m, line)) << s.conflicts[0];
    // Found by the probe at 0.05 of the window's width, over the first button.
    EXPECT_EQ(m[2], "34");
    EXPECT_NE(s.log.find("[menu-id] sweep done: 1 ID conflict\n"), std::string::npos);
    EXPECT_TRUE(port::menu::quitRequested());
}

TEST_F(IdSweep, ZeroLeavesTheCheckOffAndOtherValuesTurnItOn) {
    for (const char* v : {"0", ""}) {
        port::menu::setIdCheck(v);
        EXPECT_FALSE(port::menu::idCheckEnabled()) << v;
    }
    for (const char* v : {"00", "exit", "1", "selftest"}) {
        port::menu::setIdCheck(v);
        EXPECT_TRUE(port::menu::idCheckEnabled()) << v;
    }
    port::menu::setIdCheck("00");
    EXPECT_FALSE(port::menu::idCheckSelfTest());
}

// The size test clicks "+" up to the largest size that fits, then "-" twice,
// then drags: the size in effect stays until the drag is released.
TEST_F(Harness, TheSizeTestStepsThenDragsWithoutChangingTheSizeMidDrag) {
    window = windowOf(1280, 720);
    startImGui();
    port::menu::setSizeTest(true);
    port::menu::setClickScript("0:open=Visuals/General");
    const std::string log = logOf([this] { frames(800); });
    const auto clicks = linesWith(log, "[ui-test] click");
    ASSERT_GE(clicks.size(), 5u) << log;
    // From Auto, "+" steps through the offered sizes; 1280 x 720 fits 200 %.
    EXPECT_NE(clicks[0].find("click 1: size 75%"), std::string::npos) << log;
    EXPECT_NE(clicks[1].find("click 2: size 100%"), std::string::npos) << log;
    EXPECT_NE(clicks[2].find("click 3: size 125%"), std::string::npos) << log;
    for (const std::string& c : clicks) EXPECT_EQ(c.find("size 250%"), std::string::npos) << c;
    // Ten clicks of "+" (the size never passes 299 % here), then two of "-".
    EXPECT_EQ(clicks.size(), 12u) << log;
    EXPECT_NE(clicks[11].find(" on -"), std::string::npos) << clicks[11];
    const auto drags = linesWith(log, "[ui-test] dragging");
    EXPECT_EQ(drags.size(), 2u) << log;
    for (const std::string& l : drags) EXPECT_NE(l.find("unchanged"), std::string::npos) << l;
    EXPECT_EQ(linesWith(log, "[ui-test] released: size 200%").size(), 1u) << log;
    EXPECT_NE(log.find("[ui-test] done"), std::string::npos) << log;
    EXPECT_EQ(port::settings().ui.menu_scale, 300) << "the drag ends on the slider's right end";
}

TEST_F(Harness, TheFrameRateLogCountsMenuFramesEveryTwoSeconds) {
    startImGui();
    port::menu::setFpsLog(true);
    const std::string log = logOf([this] {
        for (int i = 0; i < 130; ++i) {
            frame();
            clocks().ns += 40'000'000;  // 25 frames a second
        }
    });
    // The clock starts at the first frame: 51 frames in the first 2 s.
    EXPECT_EQ(linesWith(log, "[fps]"), (std::vector<std::string>{"[fps] 25.5 phase -1", "[fps] 25.0 phase -1"})) << log;
}

TEST_F(Harness, TheFrameTagEncodesTheLastPresent) {
    startImGui();
    port::menu::setFrameTag(true);
    port::menu::sources().lastPresent = [](std::uint32_t& count, std::uint32_t& frame, float& alpha) {
        count = 0x1234;
        frame = 0x1AB;
        alpha = 0.5f;
    };
    frame();
    // The foreground list: the bar, the white mark, then one square per set bit.
    prism::imgui::new_frame(window);
    port::menu::drawFrame();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const std::uint32_t code = (0x1234u << 16) | (0xABu << 8) | 128u;
    int bits = 0;
    for (int i = 0; i < 32; ++i) bits += (code >> i) & 1;
    // Each filled rectangle is 4 vertices.
    EXPECT_EQ(list->VtxBuffer.Size, 4 * (2 + bits));
    prism::imgui::snapshot_draw_data();
}

}  // namespace
