// The viewer's file side on the program's road: the real program main with
// its default host (the menu's window probe) on a test title that carries the
// game's ghost tables, in a window on a private Xvfb, with a disc image of the
// fixture tree. The switches and command-line options a user would set open
// the viewer; the main loop scans the disc catalogue in slices, and the
// start-up model is chosen and handed to the load request once it is complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/port/menu/title_module.h"
#include "tests/port/viewer/fixture_disc.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

class ViewerRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new test_support::TempDir("viewer-road");
        std::string why;
        built_ = titletest::buildModule(VIEWER_TITLE_DIR, tmp_->path() / "module.so", why);
        if (!built_) why_ = why;
        const std::string dol = test_support::readText(fs::path(VIEWER_TITLE_DIR) / "main.dol");
        viewertest::writeDisc(tmp_->path() / "disc.iso", disctest::Bytes(dol.begin(), dol.end()));
    }
    static void TearDownTestSuite() { delete tmp_; }
    void SetUp() override {
        if (!xvfb_.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(built_) << why_;
    }

    // Runs the program with these switches and arguments until the log holds
    // `until` (or the time is up), then asks it to quit; the log.
    std::string run(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                    const std::string& until, double after = 0, int seconds = 60) {
        const fs::path log = tmp_->path() / "out.log";
        fs::remove(log);
        fs::create_directories(tmp_->path() / "data");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", (tmp_->path() / "data").c_str(), 1);
            setenv("PROBE_DISC", (tmp_->path() / "disc.iso").c_str(), 1);
            setenv("PROBE_MODULE", (tmp_->path() / "module.so").c_str(), 1);
            setenv("QV_BACKGROUND", "1", 1);
            setenv("QV_AUDIO", "0", 1);
            setenv("QV_ALLOW_CPU_GPU", "1", 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(98);
            std::vector<const char*> argv = {WINDOW_PROBE, "--window", "640x480"};
            for (const std::string& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(WINDOW_PROBE, const_cast<char* const*>(argv.data()));
            _exit(99);
        }
        for (int i = 0; i < seconds * 10; ++i) {
            if (test_support::readText(log).find(until) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(after));
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return test_support::readText(log);
    }
    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    prism_test::XvfbDisplay xvfb_;
    int exitCode_ = -1;
    static test_support::TempDir* tmp_;
    static bool built_;
    static std::string why_;
};
test_support::TempDir* ViewerRoad::tmp_ = nullptr;
bool ViewerRoad::built_ = false;
std::string ViewerRoad::why_;

const std::regex kCatalogueLine("\\[viewer\\] catalogue: [0-9]+ models in [0-9]+ of 20 disc files\n");

// --model-viewer: the catalogue in slices from the main loop, its end once,
// the hostile files each with their line, and the start-up model with its
// default animation (an action the game never plays, so marked).
TEST_F(ViewerRoad, TheCommandLineOpensTheViewerOnAModel) {
    const std::string log = run({}, {"--model-viewer", "/Chara/olloe.arc#olloe|ldr"}, "[viewer] start-up model");
    EXPECT_EQ(exitCode_, 0) << log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, kCatalogueLine)) << log;
    EXPECT_EQ(count(log, "[viewer] catalogue: "), 5)
        << "the end once, and one line for each of four hostile files: " << log;
    EXPECT_NE(log.find("[viewer] catalogue: /Hostile/fanout.arc: folders of its archive are listed more than once"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[viewer] start-up model /Chara/olloe.arc:olloe/olloe.mdl [mdl], [unused] olloe/ldr_cl_e.key; "
                       "box 0.0 0.0 0.0 to 2.0 4.0 8.0\n"),
              std::string::npos)
        << log;
    // After the catalogue's end, not before.
    EXPECT_LT(log.find(m.str()), log.find("[viewer] start-up model")) << log;
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
}

// QV_DEV_VIEWER with --viewer-rest: the ghost's archive (marked from the
// title's tables) in its rest pose.
TEST_F(ViewerRoad, TheSwitchAndTheRestPoseOnAGhost) {
    const std::string log = run({{"QV_DEV_VIEWER", "/Ghost/teresa.arc"}}, {"--viewer-rest"}, "[viewer] start-up model");
    EXPECT_EQ(exitCode_, 0) << log;
    EXPECT_NE(log.find("[viewer] start-up model /Ghost/teresa.arc:teresa.bmd [bmd], no animation; box -5.0 0.0 0.0 to "
                       "5.0 10.0 2.0 (ghost)\n"),
              std::string::npos)
        << log;
    const std::string missing = run({{"QV_DEV_VIEWER", "/Ghost/none.arc"}}, {}, "[viewer] start-up model");
    EXPECT_NE(missing.find("[viewer] start-up model /Ghost/none.arc: no disc file of that path holds a model\n"),
              std::string::npos)
        << missing;
}

// QV_DEV_VIEWER_TOGGLE keeps the viewer closed: the game runs, the disc is
// not scanned.
TEST_F(ViewerRoad, ToggleKeepsItClosed) {
    const std::string log = run({{"QV_DEV_VIEWER", "/Ghost/teresa.arc"}, {"QV_DEV_VIEWER_TOGGLE", ""}}, {},
                                "[ui] \"Press F1\" hint shown", 1.5);
    EXPECT_EQ(exitCode_, 0) << log;
    EXPECT_NE(log.find("[ui] \"Press F1\" hint shown"), std::string::npos) << log;
    EXPECT_EQ(log.find("[viewer]"), std::string::npos) << log;
}

}  // namespace
