// The Enhancements, Game and Updates pages headless: "Reset gameplay
// options", the Umbravale rules' items by requirement code, the European
// language combo, the Data folder's refusals, and the Updates page through
// the updater's states 0 to 10 (its real state record, set by the test).
#include <imgui_internal.h>

#include "port/base/install_ini.h"
#include "port/menu/pages.h"
#include "port/update/update_state.h"
#include "port/update/updater_testing.h"
#include "prism/imgui/compat.h"
#include "tests/port/menu/menu_rig.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace menu_test;
namespace up = port::update;

// Fixture for drawing a single menu page and reading back its text. The version, data location,
// install record, updater and scripted mouse are process-wide, so each test starts from saved or
// reset values and puts them back. A test that changes another global must restore it too, or
// later tests inherit the change.
class GamePages : public MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        // Copies, not references: tests overwrite both globals in place, some several times, and
        // TearDown assigns these copies back. They are taken before the test body can change
        // anything.
        savedVersion = recomp::ver::current();
        savedLocation = port::dataLocation();
        up::testing::reset();
        startImGui();
    }
    void TearDown() override {
        recomp::ver::current() = savedVersion;
        port::dataLocation() = savedLocation;
        // The install record has no saved copy. It goes back to an empty record, which is what
        // TheDiscsAndTheVersionToPlay relies on when it fills in one disc at a time.
        port::installRecord() = port::InstallRecord{};
        up::testing::reset();
        // clickAt leaves the scripted pointer resting where it last clicked. Switching it off
        // keeps the next test from starting with a widget hovered.
        prism::imgui::compat::set_scripted_mouse(false, ImVec2(-1, -1), 0);
        MenuRig::TearDown();
    }
    // Draws the page n times and returns the text of the last frame, since each frame overwrites
    // the string. A change made by a click in an earlier frame therefore shows in the result,
    // while text that appeared just in that earlier frame does not.
    std::string page(port::menu::PageFn draw, int n = 2) {
        std::string text;
        frames(n, [&] {
            // Runs before the page is drawn in the same frame, so a scripted click is already set
            // when the widget it names comes up.
            port::menu::runClickScript();
            text = textOf([&] { draw(false); });
        });
        return text;
    }
    // A left click at a point over three frames of the page.
    void clickAt(const ImVec2& at, port::menu::PageFn draw) {
        // Hover, press, release, one frame each. ImGui reacts to changes of the button between
        // frames, so a press and release within one frame would not stand for a real click. The
        // leading 0 also gives it a frame to find the item under the pointer before the press.
        for (int down : {0, 1, 0}) {
            prism::imgui::compat::set_scripted_mouse(true, at, down);
            page(draw, 1);
        }
        // The pointer stays at the point with the button up, so pages drawn afterwards still see
        // it hovering there.
        prism::imgui::compat::set_scripted_mouse(true, at, 0);
    }
    // Clicks the middle of a widget's recorded rectangle: one from (10, 20) to (110, 40) is
    // clicked at (60, 30). The page must have been drawn beforehand so that the rectangle is
    // known. The ASSERT leaves just this helper; the calling test runs on with its next line.
    void clickWidget(const char* label, port::menu::PageFn draw) {
        ImVec2 lo, hi;
        ASSERT_TRUE(port::menu::widgetRect(label, lo, hi)) << label;
        clickAt(ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2), draw);
    }

    recomp::ver::Version savedVersion;
    port::DataLocation savedLocation;
};

TEST_F(GamePages, ResetGameplayOptionsLeavesTheUnfinishedStatesAlone) {
    auto& g = port::settings().gameplay;
    // Every option is first moved away from its neutral value, so a reset that skipped one of them
    // would show below.
    g.pal_darkness_everywhere = g.no_heart_drops = g.always_ride = g.mirror_world = true;
    g.ambient_scale = 0.3f;
    g.damage_scale = 0.0f;
    g.health_scale = 4.0f;
    g.ghost_health_scale = 2.0f;
    g.vacuum_strength = 0.5f;
    // These belong to unused2, not gameplay, and must come through the reset untouched.
    auto& u = port::settings().unused2;
    u.poison_state = u.overheat = true;
    u.poison_damage = 50.0f;
    port::menu::setClickScript("0:open=Enhancements/Gameplay;2:Reset gameplay options");
    // The script's step 0 opens the page and step 2 presses the button, so the run needs enough
    // frames for both and for the result to settle.
    const std::string log = logOf([this] { frames(14); });
    // Exactly one logged click proves that the button was found and pressed; without it the values
    // below could not be put down to the reset.
    EXPECT_EQ(linesWith(log, "[menu-click] Reset gameplay options").size(), 1u) << log;
    const port::Settings neutral;
    EXPECT_EQ(g.pal_darkness_everywhere, false);
    EXPECT_EQ(g.no_heart_drops, false);
    EXPECT_EQ(g.always_ride, false);
    EXPECT_EQ(g.mirror_world, false);
    for (float f : {g.ambient_scale, g.damage_scale, g.health_scale, g.ghost_health_scale, g.vacuum_strength})
        EXPECT_EQ(f, 1.0f);
    // Ties the literal 1.0 above to the default in Settings, so changing that default without the
    // button, or the reverse, fails here.
    EXPECT_EQ(g.ambient_scale, neutral.gameplay.ambient_scale);
    EXPECT_TRUE(u.poison_state && u.overheat);
    EXPECT_EQ(u.poison_damage, 50.0f);
    EXPECT_TRUE(port::menu::state().dirty);
}

// The unfinished player states at the end of the Gameplay page: each
// checkbox sets its [unused2] key; a state's sliders are greyed (a click
// moves nothing) while it is off, step within their ranges once it is on.
// The Gameplay page in a window tall enough for the mouse to reach its end.
bool tallGameplay(bool startScreen) {
    // Position and size apply to the next Begin, so both calls must come before it. The function
    // has the same signature as the real pages, which lets page() and clickWidget() draw it in
    // their place.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("Gameplay page");
    const bool changed = port::menu::drawGameplay(startScreen);
    ImGui::End();
    return changed;
}

TEST_F(GamePages, TheUnfinishedStatesRowsSetTheirSettingsAndGreyTheirSliders) {
    auto& u = port::settings().unused2;
    // A pointer to member names the setting without naming an object, so the loop below can check
    // both the clicked row's field and those of the other rows.
    const struct Row {
        const char* label;
        bool port::Settings::unused2_t::*field;
    } rows[] = {{"Poison mushrooms poison Ollo", &port::Settings::unused2_t::poison_state},
                {"Crawling fear", &port::Settings::unused2_t::crawl_fear},
                {"Vacuum overheat", &port::Settings::unused2_t::overheat}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // The assignment replaces the contents of the same object, so the reference u and the
        // pointers in the slider table further down stay valid. Each row starts from the defaults,
        // with dirty cleared so that a later true comes from this click.
        port::settings() = port::Settings{};
        port::menu::state().dirty = false;
        port::menu::setClickScript(std::string("0:open=Enhancements/Gameplay;2:") + r.label);
        frames(14);
        EXPECT_TRUE(u.*r.field);
        EXPECT_TRUE(port::menu::state().dirty);
        // Just the clicked row may be on. After "Crawling fear", crawl_fear must be true while
        // poison_state and overheat are still false.
        for (const Row& o : rows) EXPECT_EQ(u.*o.field, &o == &r) << o.label;
    }
    port::menu::setClickScript("");
    const std::string text = page(port::menu::drawGameplay);
    for (const char* t : {"Unfinished Ollo states", "Restored from code left in the game. All off by default."})
        EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    // One step button per slider with the expected result. Where before equals after, the value
    // already sits at its lower limit: "Poison duration/-" starts at 1.0 and must stay there. The
    // others must move by one step, such as 3.0 to 3.1 for the blowing rate.
    const struct Slider {
        const char* step;  // the step button clicked
        bool* state;
        float before, after;  // the value before and after, while the state is on
        float* value;
    } sliders[] = {
        {"Poison damage/+", &u.poison_state, 25.0f, 26.0f, &u.poison_damage},
        {"Poison duration/-", &u.poison_state, 1.0f, 1.0f, &u.poison_seconds},
        {"Time to overheat/+", &u.overheat, 119.0f, 120.0f, &u.overheat_fill_seconds},
        {"Cool-down time/-", &u.overheat, 5.0f, 5.0f, &u.overheat_cool_seconds},
        {"Cooling while blowing (L)/+", &u.overheat, 3.0f, 3.1f, &u.overheat_blow_cool},
    };
    for (const Slider& k : sliders) {
        // Off comes first and must leave the value at before; on must bring it to after. The same
        // click is used both times, so the state alone makes the difference.
        for (bool on : {false, true}) {
            SCOPED_TRACE(std::string(k.step) + (on ? " on" : " off"));
            port::settings() = port::Settings{};
            *k.state = on;
            *k.value = k.before;
            // Draws with the new values first, so that the greyed flag and the button rectangle
            // read below belong to this round.
            page(tallGameplay);
            std::string label(k.step);
            // Cuts the two characters of the step suffix: "Poison damage/+" becomes "Poison
            // damage", the label under which the slider itself is looked up.
            label.resize(label.size() - 2);
            // The expected side is an optional holding a value, so an empty result matches neither
            // true nor false and fails the check.
            EXPECT_EQ(port::menu::widgetDisabled(label.c_str()), std::optional<bool>(!on));
            clickWidget(k.step, tallGameplay);
            EXPECT_FLOAT_EQ(*k.value, on ? k.after : k.before);
        }
    }
    // The burn damage is whole hit points, at most 50.
    port::settings() = port::Settings{};
    u.overheat = true;
    // Starts at the upper limit, so "+" must leave 50 as it is. The "-" that follows gives 49,
    // which shows that the clicks do reach the widget and that the unchanged 50 was the limit at
    // work.
    u.overheat_damage = 50;
    page(tallGameplay);
    clickWidget("Burn damage/+", tallGameplay);
    EXPECT_EQ(u.overheat_damage, 50);
    clickWidget("Burn damage/-", tallGameplay);
    EXPECT_EQ(u.overheat_damage, 49);
}

// The Umbravale combo opened by the mouse: each release's item greyed while
// its data is missing, with the reason beside it and at the section's end.
TEST_F(GamePages, UmbravaleItemsFollowTheirDataRequirements) {
    struct Case {
        bool crossData;
        bool europeanGreyed;
        const char* reason;
    } cases[] = {
        {false, true, "(needs the European disc: F1 > Game > Add or change discs)"},
        {true, false, nullptr},
    };
    for (const Case& c : cases) {
        // Back to a default version before each case, so that crossDataReady is the one thing that
        // differs between them.
        recomp::ver::current() = recomp::ver::Version{};
        recomp::ver::current().crossDataReady = c.crossData;
        // Read while the combo is still closed, so the reason has to be visible on the page itself
        // and not just inside the list.
        std::string text = page(port::menu::drawEnhancementsGeneral);
        // With the data present the looser "needs the" is searched for, which rules out other
        // requirement texts as well as the European one.
        if (c.reason) EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        else EXPECT_EQ(text.find("needs the"), std::string::npos) << text;
        clickWidget("Umbravale version", port::menu::drawEnhancementsGeneral);
        // The click opened the list; one more frame draws its items, whose greyed state can then
        // be looked up by label.
        text = page(port::menu::drawEnhancementsGeneral, 1);
        EXPECT_EQ(port::menu::widgetDisabled("USA (original)"), false) << text;
        EXPECT_EQ(port::menu::widgetDisabled("European (harder, mirrored)"), c.europeanGreyed) << text;
        // Closed again by a click beside it.
        clickAt(ImVec2(5, 395), port::menu::drawEnhancementsGeneral);
    }
}

TEST_F(GamePages, TheLanguageComboShowsAStoredZeroAsEnglishAndStoresOne) {
    // A European release makes the combo usable; the second half of the test goes back to the
    // default version to see it greyed.
    recomp::ver::current().release = recomp::ver::Release::Europe;
    port::settings().enhancements.pal_language = 0;
    std::string text = page(port::menu::drawGame);
    EXPECT_NE(text.find("English"), std::string::npos) << text;
    EXPECT_NE(text.find("Used for a new save; an existing save keeps its language"), std::string::npos) << text;
    EXPECT_EQ(port::menu::widgetDisabled("Language (European version)"), false);
    // Opened by the mouse, then its first item clicked.
    clickWidget("Language (European version)", port::menu::drawGame);
    page(port::menu::drawGame, 1);  // the list placed
    ImGuiWindow* list = nullptr;
    // ImGui draws an open combo's list as a window of its own whose name begins with "##Combo_".
    // Such windows stay in the context after closing, hence the Active test. rfind with position 0
    // matches at the start of the name only.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string(w->Name).rfind("##Combo_", 0) == 0) list = w;
    ASSERT_NE(list, nullptr) << "the list is open";
    // Aims at the middle of the first row: down from the window's top by its padding and half a
    // line of text, and 20 pixels in from the left edge.
    clickAt(ImVec2(list->Pos.x + 20, list->Pos.y + list->WindowPadding.y + ImGui::GetTextLineHeight() / 2),
            port::menu::drawGame);
    EXPECT_EQ(port::settings().enhancements.pal_language, 1);

    // On the USA version without the European disc: greyed, with the reason.
    recomp::ver::current() = recomp::ver::Version{};
    text = page(port::menu::drawGame);
    EXPECT_EQ(port::menu::widgetDisabled("Language (European version)"), true);
    EXPECT_NE(text.find("(needs the European disc"), std::string::npos) << text;
    EXPECT_EQ(text.find("Used for a new save"), std::string::npos);
}

TEST_F(GamePages, TheDiscsAndTheVersionToPlay) {
    // With one disc recorded, the page must list the other as not installed and offer no choice of
    // version.
    port::installRecord().usDisc = "discs/usa.iso";
    std::string text = page(port::menu::drawGame);
    for (const char* want : {"USA disc:", "discs/usa.iso", "Europe disc:", "not installed", "Playing: USA version",
                             "Add or change discs..."})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_EQ(text.find("Version to play:"), std::string::npos) << "one disc: nothing to choose";
    port::installRecord().palDisc = "discs/pal.iso";
    // The record now asks for Europe while the program is still running as the USA version. That
    // mismatch is what brings up the restart hint and the "Restart now" button.
    port::installRecord().base = recomp::ver::Release::Europe;
    text = page(port::menu::drawGame);
    EXPECT_NE(text.find("Version to play:"), std::string::npos) << text;
    EXPECT_NE(text.find("(restart to switch)"), std::string::npos) << text;
    // Static so that the lambda can write to it without a capture and the stored callback does not
    // refer to a dead local. -1 means not called, 0 a plain restart, 1 a restart into setup. The
    // assignment below repeats the start value because a static is initialised just once per
    // process.
    static int restarts = -1;
    restarts = -1;
    port::menu::sources().restartProgram = [](bool setup) { restarts = setup ? 1 : 0; };
    port::menu::setClickScript("0:Restart now");
    page(port::menu::drawGame, 8);
    EXPECT_EQ(restarts, 0);
    port::menu::setClickScript("0:Add or change discs...");
    page(port::menu::drawGame, 8);
    EXPECT_EQ(restarts, 1);
}

TEST_F(GamePages, TheDataFolderSection) {
    test_support::TempDir program{"menu-data-folder"};
    port::DataLocation& loc = port::dataLocation();
    // Portable mode forced by QV_PORTABLE=1: the way back is greyed and says why.
    loc.portable = true;
    // This flag makes the difference: the data is portable, yet the way back is greyed because the
    // environment, not the user, chose the mode.
    loc.forcedByEnv = true;
    loc.portableDir = program.path() / "portable";
    std::string text = page(port::menu::drawGame);
    EXPECT_NE(text.find("Portable: settings, saves, the game module and caches are stored next to the program in"),
              std::string::npos)
        << text;
    EXPECT_EQ(port::menu::widgetDisabled("Move data back to the system folder..."), true);

    // Not portable, and the portable folder is in the way: refused in red, no dialog.
    loc = savedLocation;
    loc.portable = false;
    loc.programDir = program.path();
    loc.moveResult = "The data was moved.";
    std::filesystem::create_directories(program.path() / "portable");
    // A file inside matters, as the refusal is for a folder that exists and is not empty.
    test_support::writeText(program.path() / "portable" / "left.txt", "x");
    port::menu::setClickScript("0:Make this installation portable...");
    // Page text and log are collected from the same frames: the lambda stores the text while logOf
    // returns the log.
    std::string log = logOf([&] { text = page(port::menu::drawGame, 8); });
    EXPECT_NE(text.find("The data was moved."), std::string::npos) << text;
    EXPECT_NE(text.find("System folder"), std::string::npos) << text;
    EXPECT_NE(text.find("already exists and is not empty."), std::string::npos) << text;
    EXPECT_EQ(linesWith(log, "[data] make portable: ").size(), 1u) << log;
    // With AnyPopupId ImGui ignores the name and reports whatever popup is open at this level. The
    // call therefore works out here, outside the page's window, where an ID made from the name
    // would not match.
    EXPECT_FALSE(ImGui::IsPopupOpen("Make portable?", ImGuiPopupFlags_AnyPopupId));

    // With the way clear the dialog asks first; "Cancel" moves nothing.
    std::filesystem::remove_all(program.path() / "portable");
    port::menu::setClickScript("0:Make this installation portable...");
    log = logOf([&] { page(port::menu::drawGame, 10); });
    EXPECT_EQ(linesWith(log, "[data] make portable: confirm").size(), 1u) << log;
    EXPECT_TRUE(ImGui::IsPopupOpen("Make portable?", ImGuiPopupFlags_AnyPopupId));
    // ImGui shows just the part before "##"; the rest keeps this button's ID apart from other
    // Cancel buttons, and the script needs the full label.
    port::menu::setClickScript("0:Cancel##portable");
    log = logOf([&] { page(port::menu::drawGame, 10); });
    EXPECT_EQ(linesWith(log, "[menu-click] Cancel##portable").size(), 1u) << log;
    EXPECT_FALSE(ImGui::IsPopupOpen("Make portable?", ImGuiPopupFlags_AnyPopupId));
    // Cancelling must leave no trace on disk, so the program folder may not contain this entry
    // either.
    EXPECT_FALSE(std::filesystem::exists(program.path() / ".qv-data-move"));
    text = page(port::menu::drawGame);
    EXPECT_EQ(text.find("already exists"), std::string::npos) << "the refusal is replaced";
}

TEST(DownloadProgress, ZeroTotalShowsNoProgress) {
    // A total of zero gives 0 instead of a division by zero, whatever has been downloaded. Above
    // the total the result is held at 1: 12 of 10 gives 1.0, not 1.2.
    EXPECT_EQ(port::menu::downloadFraction(0, 0), 0.0f);
    EXPECT_EQ(port::menu::downloadFraction(5, 0), 0.0f);
    EXPECT_EQ(port::menu::downloadFraction(5, 10), 0.5f);
    EXPECT_EQ(port::menu::downloadFraction(12, 10), 1.0f);
}

// The updater's state as its jobs leave it.
void setUpdater(int state, const std::string& message, bool fromMenu = false, std::uint64_t downloaded = 0,
                std::uint64_t total = 0) {
    up::Updater& u = up::updater();
    // The lock is held to the end of the function, so a reader that takes the same mutex cannot
    // see the new state paired with the old release or byte counts.
    std::lock_guard lock(u.mutex);
    u.status.state = state;
    u.status.message = message;
    u.status.fromMenu = fromMenu;
    u.status.total = total;
    // Cleared on each call, so that a release filled in for an earlier state does not linger in
    // one that has none.
    u.status.release = up::ReleaseSummary{};
    // States from kAvailable on carry a release. kCheckFailed lies in that range too but found
    // nothing, so it is left out.
    if (state >= up::kAvailable && state != up::kCheckFailed) {
        up::ReleaseSummary& r = u.status.release;
        r.tag = "v9.9.9";
        r.version = "9.9.9";
        r.title = "Quellhaven Recompiled 9.9.9";
        r.publishedAt = "2027-01-01";
        r.pageAddress = "https://example.invalid/releases/v9.9.9";
        r.assetName = "QuellhavenRecompiled-linux-x64.zip";
        r.assetSize = 50u << 20;
        r.noteLines = {{up::kNoteHeading, "Fixes", 0}, {up::kNoteItem, "Doors open again", 1}};
    }
    u.downloaded = downloaded;
}

TEST_F(GamePages, TheUpdatesPageThroughTheUpdatersStates) {
    struct Case {
        // checkGreyed is true for the states in which a job is at work: checking, downloading,
        // verifying, unpacking and installing. A failed or finished job must make the button
        // usable again.
        int state;
        const char* message;
        std::vector<const char*> shown, absent;
        bool checkGreyed;
    };
    const std::vector<Case> cases = {
        {up::kIdle, "", {"Tandry ", "Check for updates at startup"}, {"Update available", "checking..."}, false},
        {up::kChecking, "", {"checking..."}, {"Update available"}, true},
        {up::kUpToDate, "You have the latest version.", {"You have the latest version."}, {"Update available"}, false},
        {up::kAvailable,
         "",
         {"Update available: v9.9.9", "Quellhaven Recompiled 9.9.9, 2027-01-01", "Fixes", "Doors open again",
          "Download and install", "Skip this version", "Later", "Open download page"},
         {},
         false},
        {up::kCheckFailed,
         "The release site could not be reached.",
         {"could not be reached"},
         {"Update available"},
         false},
        {up::kDownloading, "", {"12.0 / 48.0 MB", "Cancel download"}, {"Download and install"}, true},
        {up::kVerifying, "Checking the SHA-256...", {"Checking the SHA-256...", "Cancel download"}, {}, true},
        {up::kUnpacking, "Unpacking...", {"Unpacking...", "Cancel download"}, {}, true},
        {up::kReadyToInstall,
         "",
         {"v9.9.9 is downloaded and verified. Installing restarts Tandry.", "Install and restart"},
         {"Download and install"},
         false},
        {up::kInstalling, "", {"Installing..."}, {"Install and restart"}, true},
        {up::kFailed, "The download was cut short.", {"The download was cut short.", "Open download page"}, {}, false},
    };
    for (const Case& c : cases) {
        // 12u << 20 is 12 times 1,048,576 bytes, shown as "12.0 MB". The total of 48 differs on
        // purpose from the release's asset size of 50, so "12.0 / 48.0 MB" can come only from the
        // updater's running total.
        setUpdater(c.state, c.message, false, 12u << 20, 48u << 20);
        const std::string text = page(port::menu::drawUpdates);
        for (const char* want : c.shown)
            EXPECT_NE(text.find(want), std::string::npos) << c.state << ": " << want << "\n" << text;
        for (const char* not_ : c.absent) EXPECT_EQ(text.find(not_), std::string::npos) << c.state << ": " << not_;
        EXPECT_EQ(port::menu::widgetDisabled("Check for updates"), c.checkGreyed) << c.state;
        // The offer is shown but cannot be taken here, because the test does not run from an
        // unpacked release folder.
        if (c.state == up::kAvailable) {
            EXPECT_EQ(port::menu::widgetDisabled("Download and install"), true) << "not a release folder";
        }
    }
    // Nothing downloaded of an unknown total yet.
    setUpdater(up::kDownloading, "", false, 0, 0);
    EXPECT_NE(page(port::menu::drawUpdates).find("0.0 / 0.0 MB"), std::string::npos);
}

TEST_F(GamePages, ASkippedVersionIsShownOnlyAfterTheMenusOwnCheck) {
    // Has to equal the release's tag, with its leading v, as set in setUpdater; the version field
    // there is "9.9.9" without it.
    port::settings().updates.skip_version = "v9.9.9";
    setUpdater(up::kAvailable, "", false);
    std::string text = page(port::menu::drawUpdates);
    EXPECT_NE(text.find("Version v9.9.9 is available; you chose to skip it ('Check for updates' shows it again)."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Download and install"), std::string::npos);
    // The skipped tag is still stored. Just fromMenu changes, so the full offer returns because
    // the user asked for the check.
    setUpdater(up::kAvailable, "", true);
    text = page(port::menu::drawUpdates);
    EXPECT_NE(text.find("Update available: v9.9.9"), std::string::npos) << text;
    // "Later" hides the offer for the run.
    port::settings().updates.skip_version.clear();
    // The updater still holds the available release from the menu's check, and the skip is
    // cleared, so what hides the offer now is "Later" alone.
    port::menu::setClickScript("0:Later");
    page(port::menu::drawUpdates, 8);
    EXPECT_TRUE(up::laterChosen());
    text = page(port::menu::drawUpdates);
    EXPECT_NE(text.find("Update available: v9.9.9 (Later; 'Check for updates' shows it again)."), std::string::npos)
        << text;
}

TEST_F(GamePages, InstallAsksInAModalFirst) {
    setUpdater(up::kReadyToInstall, "");
    port::menu::setClickScript("0:Install and restart");
    page(port::menu::drawUpdates, 8);
    // Pressing the button may only open the question; the install itself waits for a second,
    // explicit answer.
    EXPECT_TRUE(ImGui::IsPopupOpen("Install update?", ImGuiPopupFlags_AnyPopupId));
    port::menu::setClickScript("0:Not now");
    const std::string log = logOf([&] { page(port::menu::drawUpdates, 8); });
    EXPECT_EQ(linesWith(log, "[menu-click] Not now").size(), 1u) << log;
    EXPECT_FALSE(ImGui::IsPopupOpen("Install update?", ImGuiPopupFlags_AnyPopupId));
    // Had the install begun, the state would have moved on. Staying at kReadyToInstall also means
    // the user can still install later.
    EXPECT_EQ(up::status().state, up::kReadyToInstall) << "nothing installed";
}

}  // namespace
