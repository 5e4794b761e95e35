// The start screen's states and rules without a window: real disc images,
// the real plan and job thread, stand-in module builds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "../setup/setup_test_util.h"
#include "port/base/data_location.h"
#include "port/base/settings.h"
#include "port/mods/mod_browser.h"
#include "port/mods/texture_packs.h"
#include "port/precache/precache.h"
#include "port/setup/disc_image.h"
#include "port/setup/testing.h"
#include "port/start/start_screen.h"
#include "prism/texture/replacement/replacement.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/online/online.h"

using namespace setuptest;

namespace {

class StartScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Data on disk outlives a test as well. It is cleared because later checks count builds
        // and look for the bonus data. remove_all accepts a folder that does not exist.
        fs::remove_all(port::dataDir() / "game");
        fs::remove_all(port::umbravaleDir());
        // With 0 of 0 pipelines there is nothing to wait for, so a finished build leads on to the
        // start menu. A test that wants the shader wait sets its own numbers after this.
        port::precache::setProgress(0, 0);
        recomp::online::setStartMode(-1);
        writeTestDiscs(t.path());
        setup::Services s = setup::defaultServices();
        s.identifyDol = markerIdentify;
        s.inputs = testInputs;
        // The lambda keeps a pointer to the fixture, so TearDown has to replace the services
        // before the fixture is destroyed.
        s.buildModule = [this](const setup::DiscImage&, const setup::BuildContext& ctx) -> support::Result<> {
            ++builds;
            if (blockUntilCancel) {
                while (!ctx.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Set before returning, so that a test which has waited for the job to end can
                // rely on the flag.
                sawCancel = true;
                return support::fail("Cancelled");
            }
            ctx.progress("stage", 0.5f);
            if (!buildError.empty()) return support::fail(buildError);
            return {};
        };
        // Succeeds without writing a file, so the bonus data exists only where a test writes its
        // manifests by hand.
        s.buildOverlay = [](const setup::DiscImage&, const setup::DiscImage&, const fs::path&) -> support::Result<> {
            return {};
        };
        setup::testing::setServices(s);
        // The mods page's list fetch asks no real site: without a site it
        // ends at once with its error.
        port::settings().mods.site.clear();
    }
    void TearDown() override {
        // As the program's shutdown does: a fetch still running is
        // cancelled and waited for.
        port::mods::stopBrowser();
        // A freshly constructed Settings supplies the default values, which also brings back the
        // site cleared in SetUp.
        port::settings().mods = port::Settings{}.mods;
        setup::testing::setServices(setup::defaultServices());
    }

    std::string path(const char* name) { return (t / name).string(); }

    // Runs frames until the condition holds (or a few seconds pass).
    bool pumpUntil(setup::StartScreen& screen, const std::function<bool()>& done) {
        // 5000 rounds with a sleep of at least 1 ms each give a limit of five seconds or more. The
        // condition is tested after a frame, so at least one frame has run even if it held
        // beforehand. Running out of time returns false, and callers assert on the result.
        for (int i = 0; i < 5000; ++i) {
            screen.frame({});
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TempDir t;
    // Atomic because the job thread changes or reads these while the test thread does the
    // opposite.
    std::atomic<int> builds{0};
    std::atomic<bool> blockUntilCancel{false};
    std::atomic<bool> sawCancel{false};
    // The job thread reads this without a lock, so tests write it only before begin() or once
    // kBuildFailed shows that the build has returned.
    std::string buildError;
};

TEST_F(StartScreenTest, NoSavedPathWaitsAndAsksForADisc) {
    setup::StartScreen screen;
    // The waiting line is printed by begin() itself, so capturing has to start before it.
    testing::internal::CaptureStdout();
    screen.begin("", "");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[setup] waiting for a disc"), std::string::npos);
    screen.frame({});
    EXPECT_EQ(screen.state(), setup::kWaitingForDisc);
    EXPECT_EQ(screen.waitingMessage(), "No disc detected, drag & drop Quellhaven (USA) onto this screen...");
    EXPECT_EQ(builds, 0);
}

TEST_F(StartScreenTest, AEuropeanDiscDroppedFirstIsRefusedWithoutABuild) {
    setup::StartScreen screen;
    screen.begin("", "");
    // The frame input holds the quit request first and then the paths dropped since the last
    // frame.
    screen.frame({false, {path("eu.iso")}});
    EXPECT_EQ(screen.state(), setup::kWaitingForDisc);
    EXPECT_EQ(screen.waitingMessage(), "This is the European disc; Tandry needs the USA disc (GQVE01).");
    EXPECT_FALSE(screen.job().present);
    EXPECT_EQ(builds, 0);
}

TEST_F(StartScreenTest, TheFirstGoodDropIsTakenAndBuildsIntoTheStartMenu) {
    setup::StartScreen screen;
    screen.begin("", "");
    testing::internal::CaptureStdout();
    // The good disc sits between two that do not fit: taking the first path or the last one would
    // both fail the checks below.
    screen.frame({false, {path("other.iso"), path("usa.iso"), path("eu.iso")}});
    EXPECT_EQ(screen.slot(0).path, path("usa.iso"));
    EXPECT_TRUE(screen.slot(0).ok);
    ASSERT_TRUE(pumpUntil(screen, [&] { return screen.state() == setup::kStartMenu; }));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[start] menu"), std::string::npos);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(screen.job().text, "Done");
}

TEST_F(StartScreenTest, OnlyBadDropsShowTheLastResult) {
    setup::StartScreen screen;
    screen.begin("", "");
    screen.frame({false, {path("eu.iso"), path("other.iso")}});
    // Both drops are refused, and the slot keeps the second one with its own message; the European
    // text of the first must be gone.
    EXPECT_EQ(screen.slot(0).path, path("other.iso"));
    EXPECT_FALSE(screen.slot(0).ok);
    EXPECT_FALSE(screen.waitingMessage().empty());
    EXPECT_NE(screen.waitingMessage(), "This is the European disc; Tandry needs the USA disc (GQVE01).");
    EXPECT_EQ(screen.state(), setup::kWaitingForDisc);
}

TEST_F(StartScreenTest, ASavedGoodDiscRunsThePlanAtOnceAndWaitsForShaders) {
    // Set before begin(), so that the end of the build already finds seven pipelines outstanding.
    port::precache::setProgress(3, 10);
    setup::StartScreen screen;
    screen.begin(path("usa.iso"), "");
    // No frame has run yet: begin() alone checks the saved disc and starts the plan.
    EXPECT_EQ(screen.state(), setup::kBuilding);
    ASSERT_TRUE(pumpUntil(screen, [&] { return screen.state() == setup::kPreparingShaders; }));
    EXPECT_EQ(screen.pipelinesBuilt(), 3u);
    EXPECT_EQ(screen.pipelinesKnown(), 10u);
    // Several frames with unchanged numbers show that the screen holds here and does not move on
    // after a single look.
    for (int i = 0; i < 5; ++i) screen.frame({});
    EXPECT_EQ(screen.state(), setup::kPreparingShaders);
    port::precache::setProgress(10, 10);
    screen.frame({});
    EXPECT_EQ(screen.state(), setup::kStartMenu);
}

TEST_F(StartScreenTest, CancellingABuildJoinsTheJobAndReturnsToWaiting) {
    // Has to be set before begin(), which starts the job.
    blockUntilCancel = true;
    setup::StartScreen screen;
    screen.begin(path("usa.iso"), "");
    ASSERT_TRUE(pumpUntil(screen, [&] { return builds.load() == 1; }));
    EXPECT_EQ(screen.state(), setup::kBuilding);
    screen.pressCancel();
    // The job thread has ended before the press returns.
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(screen.job().present);
    EXPECT_EQ(screen.state(), setup::kWaitingForDisc);
}

TEST_F(StartScreenTest, AFailedBuildShowsItsErrorAndANewDropStartsANewPlan) {
    buildError = "clang failed";
    setup::StartScreen screen;
    screen.begin(path("usa.iso"), "");
    ASSERT_TRUE(pumpUntil(screen, [&] { return screen.state() == setup::kBuildFailed; }));
    EXPECT_EQ(screen.job().error, "clang failed");
    // The failed build has returned by now, so the next one reads the empty text and succeeds.
    buildError.clear();
    // The same path is dropped again: a drop starts a new plan from the failed state even though
    // the slot's path does not change.
    screen.frame({false, {path("usa.iso")}});
    EXPECT_EQ(screen.state(), setup::kBuilding);
    ASSERT_TRUE(pumpUntil(screen, [&] { return screen.state() == setup::kStartMenu; }));
    // The failed build counts too, as the counter goes up before the error is returned.
    EXPECT_EQ(builds, 2);
}

TEST_F(StartScreenTest, BackFromAFailedBuildReturnsToWaiting) {
    buildError = "link failed";
    setup::StartScreen screen;
    screen.begin(path("usa.iso"), "");
    ASSERT_TRUE(pumpUntil(screen, [&] { return screen.state() == setup::kBuildFailed; }));
    screen.pressBack();
    EXPECT_EQ(screen.state(), setup::kWaitingForDisc);
    EXPECT_FALSE(screen.job().present);
}

TEST_F(StartScreenTest, ADialogPickReplacesTheSlotAndRunsThePlanWhileWaiting) {
    setup::StartScreen screen;
    screen.begin("", "");
    // Picks come from the dialog's own thread.
    std::thread([&] { screen.pickPath(0, path("usa.iso")); }).join();
    // The join above ensures that the pick has been handed over, so this one frame is enough to
    // see its result.
    screen.frame({});
    EXPECT_TRUE(screen.slot(0).ok);
    EXPECT_EQ(screen.state(), setup::kBuilding);
    ASSERT_TRUE(pumpUntil(screen, [&] { return screen.state() == setup::kStartMenu; }));
}

TEST_F(StartScreenTest, APickForTheEuropeanSlotIsCheckedAgainstEurope) {
    setup::StartScreen screen;
    screen.begin("", "");
    // Slot 0 takes the USA disc and slot 1 the European one, so a disc that would pass in slot 0
    // is refused here and starts no build.
    screen.pickPath(1, path("usa.iso"));
    screen.frame({});
    EXPECT_FALSE(screen.slot(1).ok);
    EXPECT_EQ(screen.slot(1).message, "This is the USA disc; put it in the other slot.");
    EXPECT_EQ(screen.state(), setup::kWaitingForDisc);
}

TEST_F(StartScreenTest, DialogFallbackAndFolder) {
    // A null reason leaves out the colon and the reason but keeps the advice to type the path.
    EXPECT_EQ(setup::dialogFallbackMessage(nullptr),
              "The file dialog could not be opened. Type or paste the path of the disc image instead.");
    EXPECT_EQ(setup::dialogFallbackMessage("no portal"),
              "The file dialog could not be opened: no portal. Type or paste the path of the disc image instead.");
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"", ""},
        {"game.iso", ""},
        {"/discs/game.iso", "/discs/"},
        {"C:\\discs\\game.iso", "C:\\discs\\"},
        {"C:\\a/b\\c.iso", "C:\\a/b\\"},
        {"/discs/", "/discs/"},
    };
    for (const Case& c : cases) EXPECT_EQ(setup::dialogFolder(c.path), c.folder) << c.path;
}

TEST_F(StartScreenTest, LaunchModesApplyOnceSetupHasFinished) {
    struct Case {
        const char* mode;
        int state;   // -1: the game starts
        int online;  // online start mode set, -1 none
        const char* log;
    } cases[] = {
        {"singleplayer", -1, 0, "[start] singleplayer"},       {"host", -1, 1, "[start] multiplayer host"},
        {"join", -1, 2, "[start] multiplayer join"},           {"mods", setup::kModsPage, -1, nullptr},
        {"multiplayer", setup::kMultiplayerPage, -1, nullptr}, {"settings", setup::kSettingsPage, -1, nullptr},
        {"updates", setup::kUpdatesPage, -1, nullptr},         {"", setup::kStartMenu, -1, "[start] menu"},
        {"bogus", setup::kStartMenu, -1, "[start] menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The start mode is global; without this, the value set by "join" would still be there
        // when "mods" expects -1.
        recomp::online::setStartMode(-1);
        // The fetch count is a running total, so each round compares against its value at the
        // start.
        const int fetches = port::mods::fetchCount();
        setup::StartScreen screen(setup::LaunchOptions{c.mode});
        testing::internal::CaptureStdout();
        screen.begin(path("usa.iso"), "");
        // Modes that start the game end in finished(), the others in a state. The >= relies on the
        // pages being numbered after kStartMenu, and the build and waiting states before it.
        const bool reached =
            pumpUntil(screen, [&] { return screen.finished() || screen.state() >= setup::kStartMenu; });
        // Read before the assertion, so that a failed round does not leave the capture open.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(reached);
        if (c.state < 0) {
            EXPECT_TRUE(screen.finished());
            EXPECT_FALSE(screen.quit());
        } else {
            EXPECT_FALSE(screen.finished());
            EXPECT_EQ(screen.state(), c.state);
        }
        EXPECT_EQ(recomp::online::startMode(), c.online);
        if (c.log) {
            EXPECT_NE(out.find(c.log), std::string::npos);
        }
        // Only "mods" starts a fetch. It counts although the cleared site makes it end with an
        // error.
        EXPECT_EQ(port::mods::fetchCount(), fetches + (std::string(c.mode) == "mods" ? 1 : 0));
        // Pages opened by the launch mode return to the start menu.
        if (c.state > setup::kStartMenu) {
            screen.pressBack();
            EXPECT_EQ(screen.state(), setup::kStartMenu);
        }
    }
}

TEST_F(StartScreenTest, StartMenuActions) {
    // ASSERT_TRUE contains a plain return, so it can be used only where the function returns void,
    // as this lambda does.
    auto menu = [&](setup::StartScreen& screen) {
        screen.begin(path("usa.iso"), "");
        ASSERT_TRUE(pumpUntil(screen, [&] { return screen.state() == setup::kStartMenu; }));
    };
    {
        setup::StartScreen screen;
        menu(screen);
        // No character count has been set, so the press starts the game directly instead of
        // opening a page.
        screen.pressSingleplayer();
        EXPECT_TRUE(screen.finished());
        EXPECT_FALSE(screen.quit());
        EXPECT_EQ(recomp::online::startMode(), 0);
    }
    {
        setup::StartScreen screen;
        // With two characters the same press opens the singleplayer page, and only pressStart()
        // ends the screen. Going back and pressing again must lead to the page a second time.
        screen.setCharacterCount(2);
        menu(screen);
        screen.pressSingleplayer();
        EXPECT_EQ(screen.state(), setup::kSingleplayerPage);
        screen.pressBack();
        EXPECT_EQ(screen.state(), setup::kStartMenu);
        screen.pressSingleplayer();
        screen.pressStart();
        EXPECT_TRUE(screen.finished());
    }
    {
        setup::StartScreen screen;
        menu(screen);
        const int fetches = port::mods::fetchCount();
        screen.pressMods();
        EXPECT_EQ(screen.state(), setup::kModsPage);
        EXPECT_EQ(port::mods::fetchCount(), fetches + 1);
        screen.pressBack();
        screen.pressSettings();
        EXPECT_EQ(screen.state(), setup::kSettingsPage);
        screen.pressBack();
        EXPECT_EQ(screen.state(), setup::kStartMenu);
        screen.pressMultiplayer();
        EXPECT_EQ(screen.state(), setup::kMultiplayerPage);
        screen.pressJoin();
        EXPECT_TRUE(screen.finished());
        // Joining sets online mode 2, the same value that the "join" launch mode gives.
        EXPECT_EQ(recomp::online::startMode(), 2);
    }
    {
        setup::StartScreen screen;
        menu(screen);
        screen.pressQuit();
        EXPECT_TRUE(screen.finished());
        // finished() is true for starting the game and for leaving it; quit() tells the two apart.
        EXPECT_TRUE(screen.quit());
    }
}

TEST_F(StartScreenTest, AQuitRequestLeavesTheLoopInAnyState) {
    blockUntilCancel = true;
    setup::StartScreen screen;
    screen.begin(path("usa.iso"), "");
    // frame() returning false is what tells the caller's loop to stop. The request arrives while
    // the build is still held, so no state change is needed for it.
    EXPECT_FALSE(screen.frame({true, {}}));
    EXPECT_TRUE(screen.quit());
    // Leaving cancels and joins the running build.
    screen.leave();
    EXPECT_TRUE(sawCancel);
}

TEST_F(StartScreenTest, LeavingReportsTheVariantAndTheBonusData) {
    using enum recomp::ver::Release;  // the enum itself: clang takes no alias here
    // The cases cover the choice of release and the bonus data. Preferring Europe has no effect
    // without a European disc (second case) and wins with both (fourth). A European disc alone is
    // used without being preferred, and its manifests do not count as bonus data because the USA
    // disc is absent (last).
    struct Case {
        const char* usa;
        const char* eu;
        bool preferEurope;
        bool manifests;
        setup::Release release;
        bool umbravale;
    } cases[] = {
        {"usa.iso", "", false, false, Usa, false},     {"usa.iso", "", true, false, Usa, false},
        {"usa.iso", "eu.iso", false, true, Usa, true}, {"usa.iso", "eu.iso", true, false, Europe, false},
        {"", "eu.iso", false, true, Europe, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.usa) + "|" + c.eu);
        // The third case writes manifests; left in place, they would make the fourth report bonus
        // data it should not have.
        fs::remove_all(port::umbravaleDir());
        if (c.manifests) {
            writeBytes(port::umbravaleDir() / "manifest.txt", "m");
            writeBytes(port::umbravaleDir() / "usa" / "manifest.txt", "m");
        }
        setup::LaunchOptions o;
        o.preferEurope = c.preferEurope;
        setup::StartScreen screen(o);
        // An absent disc has to stay an empty string: path("") would give the temporary folder
        // itself, which is not empty.
        screen.begin(*c.usa ? path(c.usa) : "", *c.eu ? path(c.eu) : "");
        // leave() is called without any frame, so the choice has to come from the discs begin()
        // has checked, whether or not the build got anywhere.
        const setup::StartChoice choice = screen.leave();
        EXPECT_EQ(choice.release, c.release);
        EXPECT_EQ(choice.discPath, path(c.release == Europe ? c.eu : c.usa));
        EXPECT_EQ(choice.umbravalePresent, c.umbravale);
        // The version record the menu's notes read: the discs ready, and the
        // other release's data only with both discs and the prepared data.
        setup::recordReleases(choice);
        recomp::ver::current().release = choice.release;
        const recomp::ver::Version& v = recomp::ver::current();
        EXPECT_EQ(v.usaReady, *c.usa != 0);
        EXPECT_EQ(v.europeanReady, *c.eu != 0);
        EXPECT_EQ(v.crossDataReady, c.umbravale);
        const bool usa = choice.release == Usa;
        // The conditional binds last, so this reads (!usa || umbravale) ? 0 : 3, and the next line
        // works the same way. With only the USA disc the three results are 3, 0 and 3; with both
        // discs and the manifests 0, 0 and 1; with Europe chosen and no manifests 0, 2 and 0.
        EXPECT_EQ(recomp::ver::europeanDataRequirement(), !usa || c.umbravale ? 0 : 3);
        EXPECT_EQ(recomp::ver::usaDataRequirement(), usa || c.umbravale ? 0 : 2);
        EXPECT_EQ(recomp::ver::europeanVersionRequirement(), !usa ? 0 : *c.eu ? 1 : 3);
    }
}

// An install finished elsewhere (the pending mark) is registered while the
// mods page is shown, once, and not on other pages.
TEST_F(StartScreenTest, TheModsPageRegistersAPendingInstall) {
    const fs::path pack = port::texturePacks::packsDir() / "gb9";
    fs::create_directories(pack);
    setuptest::writeBytes(pack / "tex1_8x8_0000000000000009_6.png", "any bytes: only the name is read");
    // Enables the pack by its folder name, so the folder has to exist under packsDir() with the
    // same name.
    port::texturePacks::readSetting("textures", "enabled", "gb9");
    setup::StartScreen screen;
    screen.begin(path("usa.iso"), "");
    ASSERT_TRUE(pumpUntil(screen, [&] { return screen.state() == setup::kStartMenu; }));
    // The mark is set while the start menu is showing. The frame there must leave it pending, so
    // that the first frame on the mods page still finds it.
    port::texturePacks::markPending();
    screen.frame({});
    // The count is compared with 0 and not with an earlier value, so no pack may have been
    // registered in this process before.
    EXPECT_EQ(prism::texture::replacement::registry_stats().registrations, 0u) << "not on the start menu";
    screen.pressMods();
    screen.frame({});
    EXPECT_EQ(prism::texture::replacement::registry_stats().registrations, 1u);
    // The fixture resets neither the pack setting nor the registry, so both are undone here: the
    // setting first, so that registerAll() works from the reset value, and the files last.
    port::texturePacks::resetSetting();
    port::texturePacks::registerAll();
    prism::texture::replacement::shutdown_replacement();
    fs::remove_all(pack);
}

}  // namespace
