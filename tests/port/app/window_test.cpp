// The real program on a private X server: window, device, start screen, and
// a clean end when the window system asks it to quit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "port/base/recovery.h"
#include "tests/port/base/probe_fixture.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/support/test_files.h"

namespace {

class TandryWindow : public ProgramFolder {
protected:
    void SetUp() override { install(TANDRY_PATH, "tandry"); }
    // Waits (bounded, so a broken start cannot hang the suite) for a text in the run log.
    bool logShows(const std::string& text) {
        for (int i = 0; i < 1200; ++i) {
            if (readFile(sys / "last_run.log").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(TandryWindow, ReachesTheStartScreenAndQuitsCleanly) {
    prism_test::XvfbDisplay x;
    if (!x.start("800x600x24")) GTEST_SKIP() << "Xvfb did not start";
    const std::string display = x.display();
    Child c = startChild({}, {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}, {"QV_ALLOW_CPU_GPU", "1"}});
    const bool waiting = logShows("[setup] waiting for a disc");
    // The window system's quit request (SDL turns SIGTERM into one).
    ::kill(c.pid, SIGTERM);
    const int code = c.wait();
    const std::string out = c.output();
    ASSERT_TRUE(waiting) << out;
    EXPECT_EQ(code, 0) << out;

    const std::string log = readFile(sys / "last_run.log");
    EXPECT_EQ(test_support::firstOutOfOrder(log,
                                            {
                                                "[phase] graphics initialization (device, render targets, "
                                                "anti-aliasing)\n",
                                                "[INFO: prism] Using framebuffer size ",
                                                "[phase] loading the game\n",
                                                "[setup] waiting for a disc\n",
                                                "[phase] shutdown (releasing graphics objects, writing caches)\n",
                                            }),
              "")
        << log;
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
    EXPECT_EQ(port::recovery::readState(sys / "last_run_state.ini").state, "exited");
}

}  // namespace
