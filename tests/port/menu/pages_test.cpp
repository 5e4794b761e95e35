// The pages of this build headless: the Sound page with the jukebox's list
// and buttons (pressed by the click script and the jukebox's own script), the
// start screen's form of it, and the pages that say what is not built yet.
#include "port/menu/pages.h"
#include "port/menu/jukebox_page.h"
#include "tests/port/menu/menu_rig.h"
#include "tests/recomp/console/audio/jai_archive.h"

namespace {

using namespace menu_test;

// Fixture for the page tests. The jukebox is reached through free functions, so what one test sets
// in it would carry over to the next; it is therefore reset both before and after each test.
class Pages : public MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        recomp::audio::jukebox::resetForTest();
        recomp::audio::jukebox::setDiscReader([](const std::string& path) {
            // An empty vector stands for a file the disc does not have; one path alone gets the
            // archive.
            if (path != "/AudioRes/JaiInit.aaf") return std::vector<std::uint8_t>();
            // A row's number on the page is its position here, counted from 0. Entries 1 and 3
            // carry the same pair of numbers (0x2200, 0x800), which the page test expects to see
            // as "same as 1". Changing names, order or numbers breaks the expected texts and the
            // clicks on jb1 and jb2.
            return jai_test::archive({{"se_all", 0x0, 0x2200},
                                      {"bgm_title", 0x2200, 0x800},
                                      {"bgm_hall", 0x2A00, 0x900},
                                      {"bgm_title_b", 0x2200, 0x800},
                                      {"silence", 0x3300, 0x20}});
        });
        // TearDown does not take back a script set through setUiScript, so it is dropped here
        // before the next test draws anything.
        port::menu::jukebox::setUiScript(nullptr);
        startImGui();
    }
    void TearDown() override {
        recomp::audio::jukebox::setDiscReader(nullptr);
        recomp::audio::jukebox::resetForTest();
        MenuRig::TearDown();
    }
    // Draws the Sound page by itself inside one ImGui frame and returns the text it produced. The
    // menu around it is not opened, and the page's own result is ignored.
    std::string soundPage(bool startScreen = false) {
        std::string text;
        frames(1, [&] { text = textOf([&] { port::menu::drawSound(startScreen); }); });
        return text;
    }
};

TEST_F(Pages, TheSoundPageListsTheSequencesButEntryZero) {
    // This frame's text is thrown away; the checks below read the page as its second frame draws
    // it.
    frames(1, [] { textOf([] { port::menu::drawSound(false); }); });
    const std::string text = soundPage();
    for (const char* want : {"Jukebox", "Stop music", " 1  bgm_title", " 2  bgm_hall", "same as 1", " 4  silence",
                             "empty (no notes)", "Playing: No audio device"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_EQ(text.find("se_all"), std::string::npos) << "entry 0 is never listed";
    // Without the retail list nothing is called unheard (the filter's label
    // is the only such text).
    EXPECT_EQ(text.find("not heard in retail"), text.rfind("not heard in retail"));
}

TEST_F(Pages, OnTheStartScreenTheSoundPageHasNoStatusLineAndNoJukebox) {
    const std::string text = soundPage(true);
    // Shows that the page drew something; without it the two absence checks below would pass on
    // empty text.
    EXPECT_NE(text.find("Master volume"), std::string::npos) << text;
    EXPECT_EQ(text.find("Playing:"), std::string::npos) << text;
    EXPECT_EQ(text.find("Jukebox"), std::string::npos) << text;
}

TEST_F(Pages, PlayAndStopAreRequestsForTheGamesNextFrame) {
    // Each step is a frame, a colon and an action, with semicolons between steps. The presses come
    // five frames after the frame named: 2 gives frame 7 and 12 gives frame 17, so 30 frames cover
    // both.
    port::menu::setClickScript("0:open=Sound;2:###jb2;12:Stop music");
    const std::string log = logOf([this] { frames(30); });
    EXPECT_EQ(linesWith(log, "[menu-click]"),
              (std::vector<std::string>{"[menu-click] open=Sound frame 0", "[menu-click] ###jb2 frame 7",
                                        "[menu-click] Stop music frame 17"}))
        << log;
    EXPECT_EQ(linesWith(log, "[jukebox] menu: play 2").size(), 1u) << log;
    EXPECT_EQ(linesWith(log, "[jukebox] menu: stop").size(), 1u) << log;
    EXPECT_TRUE(recomp::audio::jukebox::menuPickInFlight()) << "no game frame has taken the pick yet";
}

TEST_F(Pages, APressedRowShowsPlayingUntilTheGamePlaysSomethingElse) {
    // ImGui takes a widget's ID from "###" onward, so the part before it can change without making
    // it another widget. The press is due at 2 and lands by frame 7, within the ten frames run.
    port::menu::setClickScript("0:open=Sound;2:Play###jb1");
    frames(10);
    std::string text = soundPage();
    EXPECT_NE(text.find("Playing"), std::string::npos) << text;
}

TEST_F(Pages, TheJukeboxScriptPressesItsButtonsAtTheirFrames) {
    port::menu::state().open = true;
    port::menu::state().topTabRequest = "Sound";
    // Entries are a sequence number or "stop", then "@" and a frame. "bad" and "x@y" fit neither
    // form: they log no click and do not keep "stop@20", which stands between them, from running.
    // Stop is logged as click 0.
    port::menu::jukebox::setUiScript("2@5,bad,stop@20,x@y");
    const std::string log = logOf([this] { frames(40); });
    EXPECT_EQ(linesWith(log, "[jukebox-ui]"),
              // Due at 5 and 20: scrolled to, pressed on the fourth sighting, done on the sixth.
              (std::vector<std::string>{"[jukebox-ui] click 2 frame 10", "[jukebox-ui] click 0 frame 25"}))
        << log;
    EXPECT_EQ(linesWith(log, "[jukebox] menu: play 2").size(), 1u) << log;
    EXPECT_EQ(linesWith(log, "[jukebox] menu: stop").size(), 1u) << log;
}

TEST_F(Pages, WithoutAnArchiveThePageSaysSo) {
    // SetUp has already installed the test archive, so it is taken away again before the page is
    // first drawn.
    recomp::audio::jukebox::resetForTest();
    recomp::audio::jukebox::setDiscReader(nullptr);
    const std::string text = soundPage();
    EXPECT_NE(text.find("No music table found on the disc."), std::string::npos) << text;
    EXPECT_EQ(text.find("Stop music"), std::string::npos);
}

TEST_F(Pages, PagesNotBuiltYetSaySoAndChangeNothing) {
    // Still to come: the controls window is not installed here.
    for (const port::menu::TopTab& top : port::menu::tabTree()) {
        for (const port::menu::Page& page : top.pages) {
            // A page may have a null label; its name then ends at the slash, which is how
            // "Controls/" comes about.
            const std::string name = std::string(top.label) + "/" + (page.label ? page.label : "");
            const bool waiting = name == "Controls/";
            std::string text;
            // Starts as true so that the check below fails if the page's draw never ran.
            bool changed = true;
            frames(1, [&] { text = textOf([&] { changed = page.draw(false); }); });
            EXPECT_FALSE(changed) << name;
            // Checked both ways: the waiting page must show the phrase and every other page must
            // not.
            EXPECT_EQ(text.find("not in this build yet") != std::string::npos, waiting) << name << ": " << text;
        }
    }
}

TEST_F(Pages, TheSoundPageHandsItsChangesToTheSoundCode) {
    static int applied = 0;
    // The static is initialised once per process, so a repeated run would otherwise start from the
    // last count.
    applied = 0;
    port::menu::sources().applyAudioSettings = [] { ++applied; };
    port::menu::setClickScript("0:open=Sound;2:Voice filters");
    frames(12);
    EXPECT_FALSE(port::settings().audio.voice_filters);
    // Exactly one call: the page is drawn on many of the twelve frames, but only the click may
    // hand the settings over.
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(port::menu::state().dirty);
}

}  // namespace

namespace {

// QV_MENU_TAB opens the top tab that holds its sub-tab; "General" stays the
// Enhancements page.
TEST(MenuTab, TheTopTabOfASubTab) {
    // "no such tab" pins the fallback: an unknown name gives Enhancements.
    const std::pair<const char*, const char*> cases[] = {
        {"Rendering", "Visuals"},           {"Enhanced lighting", "Visuals"}, {"General", "Enhancements"},
        {"Gameplay", "Enhancements"},       {"Debug", "Enhancements"},        {"no such tab", "Enhancements"},
        {"Unused content", "Enhancements"},
    };
    for (const auto& [sub, top] : cases) EXPECT_EQ(port::menu::topTabForSubTab(sub), top) << sub;
}

using namespace menu_test;

// The restored-content rows of the Unused content page: each checkbox
// clicked through the harness sets its [unused2] key and marks the settings
// for saving; the rows show their notes.
TEST_F(Pages, TheUnusedContentRowsSetTheirSettings) {
    // The member pointer lets one loop set and read whichever flag a row names. In
    // "unused2.*r.field" the dot binds tighter than ".*", so r.field is taken first.
    struct Row {
        const char* label;
        bool port::Settings::unused2_t::*field;
    } rows[] = {
        {"Play as Brann", &port::Settings::unused2_t::play_as_brann},
        {"Unused ghost placements", &port::Settings::unused2_t::ghost_placements},
        {"Pink mice", &port::Settings::unused2_t::pink_mice},
        {"Blue Hoodlings", &port::Settings::unused2_t::blue_hoodlings},
        {"Extra Zipwraiths 16-20 (not original)", &port::Settings::unused2_t::extra_zipwraiths},
        {"Bordered view", &port::Settings::unused2_t::bordered_view},
        {"Brann as player 2", &port::Settings::unused2_t::brann_p2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // Fresh settings for each row; a flag left on by the row before would fail the check on
        // the others.
        port::settings() = port::Settings{};
        // Brann as player 2 sits in the 2-player block, which is greyed
        // while 2-player mode is off.
        port::settings().enhancements.two_player = true;
        port::menu::state().dirty = false;
        port::menu::setClickScript(std::string("0:open=Enhancements/Unused content;2:") + r.label);
        frames(12);
        EXPECT_TRUE(port::settings().unused2.*r.field);
        EXPECT_TRUE(port::menu::state().dirty);
        // Works on a copy: with the row's own flag cleared, every listed flag must be false. For
        // "Pink mice", a click that also set blue_hoodlings would be caught here.
        port::Settings others = port::settings();
        others.unused2.*r.field = false;
        for (const Row& o : rows) EXPECT_FALSE(others.unused2.*o.field) << o.label;
    }
    std::string text;
    // Drawn directly, with the settings the last row left: two_player and brann_p2 are still on.
    frames(1, [&] { text = textOf([&] { port::menu::drawUnusedContent(false); }); });
    for (const char* note : {"(next map load)", "(from the next load of the main map or the training room)",
                             "(from the next load of the main map)"})
        EXPECT_NE(text.find(note), std::string::npos) << note << "\n" << text;
}

}  // namespace
