// The Browse... dialog on a private X server in a session without a
// file-chooser portal: zenity opens, a scripted selection is typed into it,
// and the chosen path reaches the start screen's slot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "port/start/file_dialog_desktop.h"
#include "port/start/start_screen.h"
#include "port/start/start_ui.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/support/x_windows.h"

namespace fs = std::filesystem;

namespace {

std::string xtool(const std::string& args) { return test_support::xdotool("", args); }

std::string findWindow(const std::string& title) { return test_support::findVisibleWindow("", title); }

class BrowseDialog : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v zenity >/dev/null && command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "zenity or xdotool is missing (tools/install_deps.sh installs them)";
        if (!x_.start("1280x1024x24")) GTEST_SKIP() << "Xvfb did not start";
        // A session bus nobody listens on: no portal, so zenity answers.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tandry-no-bus", 1);
        std::string tmpl = (std::filesystem::temp_directory_path() / "tandry-dialog-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        fs::create_directories(dir_ / "my discs");
    }
    void TearDown() override {
        endDialogs();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // A dialog the test could not answer must not outlive it.
    void endDialogs() {
        if (!dir_.empty())
            std::system(("pkill -f 'zenity --file-selection.*" + dir_.string() + "' 2>/dev/null").c_str());
    }
    // Types a path into the file chooser and confirms it.
    void choose(const std::string& window, const std::string& path) {
        test_support::focusWindow("", window);
        xtool("key ctrl+l");
        // Select what an earlier, partly lost attempt left in the field, so
        // the path replaces it.
        xtool("key ctrl+a");
        const std::string quoted = "'" + path + "'";
        xtool("type --delay 10 " + quoted);
        xtool("key Return");
    }

    prism_test::XvfbDisplay x_;
    fs::path dir_;
};

TEST_F(BrowseDialog, ThePickedDiscReachesTheStartScreen) {
    const fs::path disc = dir_ / "my discs" / "Quell haven (USA).iso";
    std::ofstream(disc) << "not a disc image";
    setup::StartScreen screen;
    screen.begin("", "");
    setup::openDiscDialog(screen, 0, (dir_ / "my discs" / "old.iso").string());
    const std::string window = findWindow("Choose a disc image");
    ASSERT_FALSE(window.empty());
    // Keys sent before the chooser takes input are lost on a loaded machine:
    // type the path again until the pick arrives (bounded).
    bool picked = false;
    for (int attempt = 0; attempt < 6 && !picked; ++attempt) {
        if (!findWindow("Choose a disc image").empty()) choose(window, disc.string());
        for (int i = 0; i < 100 && !picked; ++i) {
            screen.frame({});
            picked = screen.slot(0).path == disc.string();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(picked) << screen.slot(0).path;
    EXPECT_TRUE(screen.fallbackMessage().empty()) << screen.fallbackMessage();
    // The slot was checked: this file is no disc image.
    EXPECT_FALSE(screen.slot(0).ok);
    setup::forgetDiscDialogs(screen);
}

TEST_F(BrowseDialog, CancellingPicksNothing) {
    setup::desktop::DialogRequest r;
    r.title = "Choose a disc image";
    r.folder = dir_.string();
    std::atomic<bool> done{false};
    // On a loaded machine the first key can reach the window before it takes
    // input: press Escape until the dialog is gone, and end it if it never goes.
    std::thread answer([&] {
        const std::string window = findWindow("Choose a disc image");
        for (int i = 0; i < 100 && !done && !window.empty(); ++i) {
            test_support::focusWindow("", window, 1000);
            xtool("key Escape");
            for (int k = 0; k < 10 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!done) endDialogs();
    });
    setup::desktop::DialogAnswer a = setup::desktop::openFile(r);
    done = true;
    answer.join();
    EXPECT_TRUE(a.opened) << a.error;
    EXPECT_TRUE(a.paths.empty());
}

}  // namespace

namespace {

// No display: the start screen asks for the path to be typed, and the same
// line goes to standard error once.
TEST(BrowseWithoutDisplay, TheStartScreenAsksForTheTypedPath) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setup::StartScreen screen;
    screen.begin("", "");
    testing::internal::CaptureStderr();
    setup::openDiscDialog(screen, 0, "/d/old.iso");
    for (int i = 0; i < 500 && screen.fallbackMessage().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string want =
        "The file dialog could not be opened: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set). "
        "Type or paste the path of the disc image instead.";
    EXPECT_EQ(screen.fallbackMessage(), want);
    EXPECT_EQ(err, "[setup] " + want + "\n");
    setup::forgetDiscDialogs(screen);
}

}  // namespace
