// The program's message boxes and the start-up recovery question as a desktop
// user meets them: real windows on a private X server, found by their title
// and answered with synthetic key presses; and without a display, one line
// on standard error and the default, never a wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/port/base/probe_fixture.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/support/x_windows.h"

namespace fs = std::filesystem;

namespace {

// The id of the mapped window whose title is exactly `title`, waiting up to 15 s.
std::string findWindow(const std::string& display, const std::string& title) {
    return test_support::findVisibleWindow(display, title);
}

void press(const std::string& display, const std::string& window, const std::string& keys) {
    EXPECT_TRUE(test_support::pressKeys(display, window, keys)) << "window " << window << " took no focus";
}

// Long enough for a loaded machine; a child still waiting for a key after it
// is killed, so a lost key fails the test.
constexpr int kAnswerMs = 60000;

// zenity too: SDL shows its boxes through it when it is there, and the keys
// below walk zenity's buttons.
bool toolsPresent() { return std::system("command -v xdotool >/dev/null && command -v zenity >/dev/null") == 0; }

class Dialogs : public ProgramFolder {
protected:
    void SetUp() override { install(BASE_PROBE_PATH, "probe"); }
    // A run state that offers recovery: the last starts did not finish.
    void failedStarts() {
        writeFile(sys / "last_run_state.ini",
                  "state=starting\nphase=startup\nreason=\nversion=1\nbuild=x\nfailed_starts=3\ncrashes_in_row=0\n");
    }
};

TEST_F(Dialogs, AnErrorBoxShowsUntilAKeyDismissesIt) {
    if (!toolsPresent()) GTEST_SKIP() << "xdotool or zenity is missing (tools/install_deps.sh installs them)";
    prism_test::XvfbDisplay x;
    if (!x.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
    Child c = startChild({"box", "Quellhaven Recompiled", "The game stopped with an error:\n\nno disc"},
                         {{"DISPLAY", x.display()}}, {"QV_BACKGROUND"});
    const std::string window = findWindow(x.display(), "Quellhaven Recompiled");
    ASSERT_FALSE(window.empty()) << c.output();
    // Shown means waiting for the user.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(c.output().find("dismissed"), std::string::npos);
    press(x.display(), window, "Return");
    EXPECT_EQ(c.wait(kAnswerMs), 0);
    const std::string out = c.output();
    EXPECT_NE(out.find("dismissed"), std::string::npos) << out;
    EXPECT_EQ(out.find("no message box"), std::string::npos) << out;
}

// Each button of the recovery question does its own action; the focus starts
// on "Start normally" and Tab walks the buttons left to right.
TEST_F(Dialogs, TheRecoveryButtonsChooseTheRecovery) {
    if (!toolsPresent()) GTEST_SKIP() << "xdotool or zenity is missing (tools/install_deps.sh installs them)";
    prism_test::XvfbDisplay x;
    if (!x.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
    struct Case {
        const char* keys;
        const char* logLine;
    };
    const Case cases[] = {
        {"Return", "[recovery] starting normally"},
        {"Tab Return", "[recovery] settings reset to the defaults"},
        {"Tab Tab Return", "[recovery] game data and shader caches will be rebuilt"},
        {"Tab Tab Tab Return", "[recovery] memory card "},
    };
    const char* const actions[] = {"[recovery] starting normally", "[recovery] settings reset", "[recovery] game data",
                                   "[recovery] memory card "};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keys);
        fs::remove_all(sys);
        failedStarts();
        writeFile(sys / "game" / "module.bin", "built");
        writeFile(sys / "USA" / "Card A" / "save.gci", "save");
        Child c = startChild({"recover"}, {{"DISPLAY", x.display()}}, {"QV_BACKGROUND"});
        const std::string window = findWindow(x.display(), "Tandry");
        ASSERT_FALSE(window.empty()) << c.output();
        press(x.display(), window, k.keys);
        ASSERT_EQ(c.wait(kAnswerMs), 0) << c.output();
        const std::string log = readFile(sys / "last_run.log");
        EXPECT_NE(log.find(k.logLine), std::string::npos) << log;
        for (const char* other : actions)
            if (std::string(k.logLine).rfind(other, 0) != 0) {
                EXPECT_EQ(log.find(other), std::string::npos) << log;
            }
        // What the action did to the data folder.
        const std::string keys = k.keys;
        EXPECT_EQ(fs::exists(sys / "game"), keys != "Tab Tab Return");
        EXPECT_EQ(fs::exists(sys / "USA" / "Card A"), keys != "Tab Tab Tab Return");
    }
}

// After a crash the question offers to send a report; a bare Return must
// start normally and send nothing, and Tab then reaches "Send report".
TEST_F(Dialogs, AfterACrashReturnSendsNothing) {
    if (!toolsPresent()) GTEST_SKIP() << "xdotool or zenity is missing (tools/install_deps.sh installs them)";
    prism_test::XvfbDisplay x;
    if (!x.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
    struct Case {
        const char* keys;
        bool sends;
    } cases[] = {{"Return", false}, {"Tab Return", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keys);
        fs::remove_all(sys);
        writeFile(sys / "last_run_state.ini",
                  "state=crashed\nphase=play\nreason=boom\nversion=1\nbuild=x\nfailed_starts=0\ncrashes_in_row=0\n");
        Child c = startChild({"recover"}, {{"DISPLAY", x.display()}}, {"QV_BACKGROUND"});
        std::string window = findWindow(x.display(), "Tandry");
        ASSERT_FALSE(window.empty()) << c.output();
        press(x.display(), window, k.keys);
        if (k.sends) {
            // The send's outcome in its own box, then the question again.
            const std::string info = findWindow(x.display(), "Tandry crash report");
            ASSERT_FALSE(info.empty()) << c.output();
            press(x.display(), info, "Return");
            window = findWindow(x.display(), "Tandry");
            ASSERT_FALSE(window.empty()) << c.output();
            press(x.display(), window, "Return");
        }
        ASSERT_EQ(c.wait(kAnswerMs), 0) << c.output();
        const std::string log = readFile(sys / "last_run.log");
        EXPECT_NE(log.find("[recovery] starting normally"), std::string::npos) << log;
        EXPECT_EQ(log.find("[crash] could not send a crash report") != std::string::npos, k.sends) << log;
    }
}

// The program itself: installed in a folder too deep to run from, it stops
// with an error box the user sees, and ends once it is dismissed.
TEST_F(Dialogs, TheProgramShowsItsStartErrorInABox) {
    if (!toolsPresent()) GTEST_SKIP() << "xdotool or zenity is missing (tools/install_deps.sh installs them)";
    prism_test::XvfbDisplay x;
    if (!x.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
    const fs::path deep = dir.path() / std::string(230, 'g');
    fs::create_directories(deep);
    fs::copy_file(TANDRY_PATH, deep / "tandry");
    std::map<std::string, std::string> env = {{"HOME", home.string()}, {"DISPLAY", x.display()}};
    Child c = Child::start(deep / "tandry", {}, env, {"QV_BACKGROUND", "QV_PORTABLE", "WAYLAND_DISPLAY"},
                           dir.path() / "deep.txt", dir.path());
    const std::string window = findWindow(x.display(), "Quellhaven Recompiled");
    ASSERT_FALSE(window.empty()) << c.output();
    press(x.display(), window, "Return");
    EXPECT_EQ(c.wait(kAnswerMs), 1);
    const std::string out = c.output();
    EXPECT_NE(out.find("characters long."), std::string::npos) << out;
    EXPECT_EQ(out.find("no message box"), std::string::npos) << out;
}

TEST_F(Dialogs, WithoutADisplayOneLineAndTheDefault) {
    std::string out;
    ASSERT_EQ(
        run({"box", "Quellhaven Recompiled", "The game stopped with an error:\n\nno disc"}, out, {}, {"QV_BACKGROUND"}),
        0);
    EXPECT_EQ(out,
              "Quellhaven Recompiled: The game stopped with an error: no disc (no message box: no display: neither "
              "DISPLAY nor WAYLAND_DISPLAY is set)\ndismissed\n");

    failedStarts();
    writeFile(sys / "game" / "module.bin", "built");
    ASSERT_EQ(run({"recover"}, out, {}, {"QV_BACKGROUND"}), 0);
    EXPECT_NE(out.find("Tandry: the question \"The last starts of Tandry did not finish\" could not be shown (no "
                       "display: neither DISPLAY nor WAYLAND_DISPLAY is set) and there is no terminal to answer it; "
                       "the default is taken.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[recovery] starting normally"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(sys / "game"));
}

}  // namespace
