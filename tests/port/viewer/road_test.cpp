// The viewer's file side on the program's road: the real program main with
// its default host (the menu's window probe) on a test title that carries the
// game's ghost tables, in a window on a private Xvfb, with a disc image of the
// fixture tree. The switches and command-line options a user would set open
// the viewer; the main loop scans the disc catalogue in slices, and the
// start-up model is chosen and handed to the load request once it is complete.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/port/viewer/road_program.h"
#include "tests/prism/platform/xvfb_display.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace {

class ViewerRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        program_ = new viewertest::RoadProgram;
        built_ = program_->build(VIEWER_TITLE_DIR, "viewer-road", why_);
    }
    static void TearDownTestSuite() { delete program_; }
    void SetUp() override {
        if (!xvfb_.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(built_) << why_;
    }

    std::string run(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                    const std::string& until, double after = 0, int seconds = 60) {
        std::string log = program_->run(env, args, until, after, seconds);
        exitCode_ = program_->exitCode;
        return log;
    }
    static int count(const std::string& text, const std::string& part) {
        return viewertest::RoadProgram::count(text, part);
    }

    prism_test::XvfbDisplay xvfb_;
    int exitCode_ = -1;
    static viewertest::RoadProgram* program_;
    static bool built_;
    static std::string why_;
};
viewertest::RoadProgram* ViewerRoad::program_ = nullptr;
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
