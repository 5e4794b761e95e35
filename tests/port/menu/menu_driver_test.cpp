// The menu's keys and when settings.ini is written: real key events into the
// driver, the file's writes counted as the file system reports them.
#include <sys/stat.h>

#include "port/controls/controls_update.h"
#include "src/recomp/game/dev/dev.h"
#include "tests/port/menu/menu_rig.h"

namespace {

using namespace menu_test;
using port::menu::state;

// Adds a count of settings.ini writes to the rig. Key events go straight to the driver, so the
// tests that only press keys need neither an ImGui context nor a frame.
class MenuDriver : public MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        // Has to follow MenuRig::SetUp, which sets config; the watch is put on that folder, not on
        // the file, because the file is deleted there and a save may replace it by a rename.
        ASSERT_TRUE(writes.start(config));
    }
    // take() returns the writes since the previous take() and resets the count, so each
    // expectation covers just the steps between two calls.
    WriteCounter writes;
};

// One row: the state before, the events sent in order with no frame drawn between them, and the
// state and number of writes expected after.
struct KeyCase {
    const char* name;
    bool openBefore;
    bool dirtyBefore;
    std::vector<prism::sdl::SDL_Event> keys;
    bool openAfter;
    int writes;
};

TEST_F(MenuDriver, KeysToggleCloseAndSaveOnlyWhenTheMenuIsClosed) {
    using E = prism::sdl::SDL_Event;
    const E f1 = key(kF1), f1Held = key(kF1, true, true), f1Up = key(kF1, false), esc = key(kEscape), a = key(kKeyA),
            aUp = key(kKeyA, false);
    const KeyCase cases[] = {
        {"F1 opens, and opening writes nothing", false, true, {f1}, true, 0},
        {"F1 twice in one frame toggles twice and writes at the close", false, true, {f1, f1}, false, 1},
        {"a held F1 (auto-repeat) toggles once", false, true, {f1, f1Held, f1Held, f1Up}, true, 0},
        {"Escape closes the open menu and writes", true, true, {esc}, false, 1},
        {"Escape with the menu closed still writes pending changes", false, true, {esc}, false, 1},
        {"Escape with the menu closed and nothing changed writes nothing", false, false, {esc}, false, 0},
        {"any key-down while closed writes pending changes", false, true, {a}, false, 1},
        {"a key-up while closed writes nothing", false, true, {aUp}, false, 0},
        {"other keys leave an open menu open, unsaved", true, true, {a, aUp}, true, 0},
        {"closing without a change writes nothing", true, false, {f1}, false, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole menu state, so that nothing left by the previous row, such as an open
        // menu, decides this one.
        state() = port::menu::MenuState{};
        state().open = c.openBefore;
        state().dirty = c.dirtyBefore;
        writes.take();
        for (const E& e : c.keys) port::menu::onKeyEvent(e);
        EXPECT_EQ(port::menu::isOpen(), c.openAfter);
        EXPECT_EQ(port::menu::blocksGameInput(), c.openAfter);
        EXPECT_EQ(writes.take(), c.writes);
        // A pending change is cleared by a write and by nothing else: the first row starts dirty,
        // expects 0 writes and must stay dirty; the second expects 1 write and must end clean.
        EXPECT_EQ(state().dirty, c.dirtyBefore && c.writes == 0);
    }
}

// F3 and F4 are the developer keys, taken before the menu's own, whether
// the menu is open or not; a held key toggles once. The model viewer open
// blocks game input as the menu does.
TEST_F(MenuDriver, TheDeveloperKeysToggleTheInfoOverlayAndTheViewer) {
    constexpr prism::sdl::Uint32 kF3 = 0x4000003C, kF4 = 0x4000003D;
    // The overlay flag belongs to the developer tools and is not reset by the rig, so the test
    // sets its own starting value.
    recomp::dev::setInfoOverlay(false);
    // Makes a leak visible: with the menu closed, a key-down that reached the menu's own handling
    // would save this change, and the count of 0 after the loop would fail.
    state().dirty = true;
    for (bool open : {false, true}) {
        state().open = open;
        port::menu::onKeyEvent(key(kF3));
        // The auto-repeat must not count: a second toggle here would turn the overlay off again
        // before the check.
        port::menu::onKeyEvent(key(kF3, true, true));
        port::menu::onKeyEvent(key(kF3, false));
        EXPECT_TRUE(recomp::dev::infoOverlay()) << open;
        port::menu::onKeyEvent(key(kF3));
        EXPECT_FALSE(recomp::dev::infoOverlay()) << open;
        EXPECT_EQ(port::menu::isOpen(), open);
    }
    EXPECT_EQ(writes.take(), 0);
    // With the menu closed, the viewer alone can make blocksGameInput() true below.
    state().open = false;
    // The menu learns of the viewer through this source, which the test connects to the real one
    // and clears again at the end.
    port::menu::sources().viewerOpen = recomp::dev::viewerOpen;
    port::menu::onKeyEvent(key(kF4));
    EXPECT_TRUE(recomp::dev::viewerOpen());
    EXPECT_TRUE(port::menu::blocksGameInput());
    port::menu::onKeyEvent(key(kF4));
    EXPECT_FALSE(port::menu::blocksGameInput());
    port::menu::sources().viewerOpen = nullptr;
}

// While a binding is being captured, the controls' handler gets the keys first. Without it F1
// would open the menu and Escape would save the pending change, so both the closed menu and the 0
// writes show that the keys were taken.
TEST_F(MenuDriver, TheBindingCaptureTakesF1AndEscapeFirst) {
    port::menu::sources().controlsKeyEvent = port::controls::onMenuKeyEvent;
    port::controls::aimState().capturing = true;
    state().dirty = true;
    port::menu::onKeyEvent(key(kF1));
    port::menu::onKeyEvent(key(kEscape));
    EXPECT_FALSE(port::menu::isOpen());
    EXPECT_EQ(writes.take(), 0);
    // Once the capture ends, the same F1 reaches the menu again, closes it and writes the change
    // still pending from above.
    port::controls::aimState().capturing = false;
    state().open = true;
    port::menu::onKeyEvent(key(kF1));
    EXPECT_FALSE(port::menu::isOpen());
    EXPECT_EQ(writes.take(), 1);
}

TEST_F(MenuDriver, AChangeOnAPageIsWrittenWhenTheMenuClosesNotBefore) {
    startImGui();
    // Both steps are due at frame 0, but a widget is pressed only after several sightings, hence
    // the 30 frames.
    port::menu::setClickScript("0:open=Enhancements/General;0:Show FPS");
    frames(30);
    ASSERT_TRUE(port::settings().enhancements.show_fps);
    EXPECT_TRUE(state().dirty);
    EXPECT_EQ(writes.take(), 0) << "drawing frames with the menu open writes nothing";
    port::menu::onKeyEvent(key(kF1));
    EXPECT_EQ(writes.take(), 1);
    EXPECT_NE(test_support::readText(config / "settings.ini").find("show_fps=true"), std::string::npos);
    frames(5);
    EXPECT_EQ(writes.take(), 0);
}

// Two ways out of the menu are tried in turn, the script's close step and the confirmed quit
// dialog; each must save the pending change exactly once.
TEST_F(MenuDriver, TheScriptsCloseAndTheQuitDialogWriteOnceAndQuit) {
    startImGui();
    state().dirty = true;
    port::menu::setClickScript("0:open=Visuals;3:close");
    frames(6);
    EXPECT_FALSE(port::menu::isOpen());
    EXPECT_EQ(writes.take(), 1);

    state().dirty = true;
    port::menu::setClickScript("0:open=Sound;4:Quit game;20:Quit");
    // Script steps are timed by this clock, which stands at 6 after the first part; back at 0, the
    // new steps fall due at their written frames, with the 16 frames between them for the dialog
    // to appear.
    clocks().frame = 0;
    frames(40);
    EXPECT_TRUE(port::menu::quitRequested());
    EXPECT_FALSE(state().dirty);
    EXPECT_EQ(writes.take(), 1);
    // The main loop's save at shutdown finds nothing left.
    port::menu::saveIfDirty();
    EXPECT_EQ(writes.take(), 0);
    state().dirty = true;
    port::menu::saveIfDirty();
    EXPECT_EQ(writes.take(), 1);
}

TEST_F(MenuDriver, RestoreDefaultsWritesOnceAndClosingDoesNotWriteAgain) {
    startImGui();
    // Any value other than the default of 1.0 will do; it lets the check below tell a restored
    // setting from an untouched one.
    port::settings().audio.master_volume = 0.25f;
    state().dirty = true;
    port::menu::setClickScript("0:open=Sound;2:Restore all defaults;20:Restore defaults");
    frames(40);
    EXPECT_FLOAT_EQ(port::settings().audio.master_volume, 1.0f);
    // Restoring saves at once and clears the flag, which is why the Escape below has nothing to
    // write.
    EXPECT_FALSE(state().dirty);
    EXPECT_EQ(writes.take(), 1);
    port::menu::onKeyEvent(key(kEscape));
    EXPECT_FALSE(port::menu::isOpen());
    EXPECT_EQ(writes.take(), 0);
}

// A failed write is not taken as done: the change stays pending, said once,
// and the next chance writes it.
TEST_F(MenuDriver, AFailedWriteKeepsTheChangeForTheNextSave) {
    // A folder where the file should be: no rename can replace it.
    fs::create_directories(config / "settings.ini");
    // The menu is closed, so each key-down below tries to save: two failed attempts, yet one
    // logged line.
    state().dirty = true;
    const std::string log = logOf([] {
        port::menu::onKeyEvent(key(kKeyA));
        port::menu::onKeyEvent(key(kKeyA));
    });
    EXPECT_TRUE(state().dirty);
    EXPECT_EQ(linesWith(log, "[menu] settings.ini was not written").size(), 1u) << log;
    fs::remove(config / "settings.ini");
    // Drops whatever was counted during the failed attempts, so that the 1 below is the retry
    // alone.
    writes.take();
    port::menu::onKeyEvent(key(kKeyA));
    EXPECT_FALSE(state().dirty);
    EXPECT_EQ(writes.take(), 1);
}

// The start screen has no closing step to save on, so a change made there must be written straight
// away. Its drawing function is passed as the frame body in place of the F1 menu's.
TEST_F(MenuDriver, TheStartScreenShowsThreeTabsAndSavesInTheSameFrame) {
    startImGui("", true);
    port::menu::setClickScript("0:open=Sound");
    frames(3, [] { port::menu::drawStartScreenSettings(); });
    EXPECT_EQ(tabsOf(barWithTab("Sound")), (std::vector<std::string>{"Visuals", "Sound", "Controls"}));
    EXPECT_EQ(selectedTab(barWithTab("Sound")), "Sound");
    port::menu::setClickScript("0:Swap left/right");
    writes.take();
    int frame = 0;
    // Draws one frame at a time and stops in the one where the checkbox flips, so the count taken
    // afterwards cannot include a save from a later frame. After 20 frames without a flip the
    // assertion fails.
    while (!port::settings().audio.swap_channels && frame++ < 20) {
        frames(1, [] { port::menu::drawStartScreenSettings(); });
        if (port::settings().audio.swap_channels) break;
    }
    ASSERT_TRUE(port::settings().audio.swap_channels);
    EXPECT_EQ(writes.take(), 1) << "written in the frame of the change";
    EXPECT_FALSE(state().dirty);
}

TEST_F(MenuDriver, MenuTabOpensEnhancementsAndHoldsItsSubTab) {
    startImGui();
    state().open = true;
    state().topTabRequest = "Enhancements";
    // Unlike the one-time tab requests, menuTab keeps holding its sub-tab: the script's attempt to
    // go to Silly must leave Gameplay selected.
    state().menuTab = "Gameplay";
    frames(3);
    port::menu::setClickScript("3:open=Enhancements/Silly");
    frames(6);
    EXPECT_EQ(selectedTab(barWithTab("Enhancements")), "Enhancements");
    EXPECT_EQ(selectedTab(barWithTab("Gameplay")), "Gameplay") << "the sub-tab cannot be left";
}

// Records the arguments of each platform call in order, so comparing a whole vector checks the
// number of calls as well as their values.
struct DisplayCalls {
    std::vector<bool> fullscreen, pause;
    std::vector<float> renderScale;
};
// The hooks capture nothing, so they reach their record through this one static object.
DisplayCalls& displayCalls() {
    static DisplayCalls d;
    return d;
}

// The display settings reach the platform; the window's fullscreen state is
// only changed by a change of the setting, so the command line's
// --fullscreen (in the window's start state) is not undone at start-up.
TEST_F(MenuDriver, DisplaySettingsReachThePlatform) {
    port::menu::Sources& s = port::menu::sources();
    s.setFullscreen = [](bool on) { displayCalls().fullscreen.push_back(on); };
    s.setPauseOnFocusLost = [](bool on) { displayCalls().pause.push_back(on); };
    s.setRenderScale = [](float v) { displayCalls().renderScale.push_back(v); };
    // The first call brings the platform in line with the current settings; its calls are then
    // thrown away, leaving only the effect of later changes.
    port::menu::applyDisplaySettings();
    displayCalls() = {};
    port::settings().video.resolution_scale = 3;
    port::settings().enhancements.pause_on_focus_loss = false;
    port::menu::applyDisplaySettings();
    EXPECT_TRUE(displayCalls().fullscreen.empty());
    EXPECT_EQ(displayCalls().renderScale, (std::vector<float>{3.0f}));
    EXPECT_EQ(displayCalls().pause, (std::vector<bool>{false}));
    // Flips whatever the value is, so the test does not depend on the default. Of the two calls
    // that follow, only the first may reach the platform.
    port::settings().video.fullscreen = !port::settings().video.fullscreen;
    port::menu::applyDisplaySettings();
    port::menu::applyDisplaySettings();
    EXPECT_EQ(displayCalls().fullscreen, (std::vector<bool>{port::settings().video.fullscreen}));
}

// QV_MENU opens the menu at start on its tab; the tab can be left after.
TEST_F(MenuDriver, QvMenuOpensTheMenuAtStartOnItsTab) {
    startImGui();
    setenv("QV_MENU", "Sound", 1);
    port::menu::init();
    // Removed as soon as init() has run, so that a later init() in the same process does not open
    // the menu too.
    unsetenv("QV_MENU");
    EXPECT_TRUE(port::menu::isOpen());
    frames(2);
    EXPECT_EQ(selectedTab(barWithTab("Sound")), "Sound");
    // Two frames have been drawn, so this step is due at once; it shows that the variable picks
    // the first tab without holding it.
    port::menu::setClickScript("2:open=Game");
    frames(3);
    EXPECT_EQ(selectedTab(barWithTab("Sound")), "Game");
}

}  // namespace
