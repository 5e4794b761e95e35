// The program's own road on a private X server: the real program main with
// its default host (tandry itself, or the probe that passes over the start
// screen for a test title's disc and game module), settings in settings.ini
// and switches as a user sets them. What each part does shows in the run
// log, the pacing log, the frame dumps and the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "port/base/recovery.h"
#include "tests/port/base/probe_fixture.h"
#include "tests/port/menu/title_module.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/prism/platform/xorg_display.h"
#include "tests/support/test_files.h"
#include "tests/support/x_windows.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

// A test title's game module and disc, built once per test program.
struct TitleGame {
    fs::path module, disc;
};

const TitleGame& titleGame(const char* title, const fs::path& dir) {
    static std::map<std::string, TitleGame> built;
    static test_support::TempDir keep("road-titles");
    auto it = built.find(title);
    if (it != built.end()) return it->second;
    TitleGame g;
    g.module = keep / (std::string(title) + ".so");
    g.disc = keep / (std::string(title) + ".iso");
    std::string why;
    if (!titletest::buildModule(dir / title, g.module, why)) g.module.clear();
    else setuptest::writeBytes(g.disc, setuptest::makeGcm(test_support::readText(dir / title / "main.dol"), {}));
    return built.emplace(title, g).first->second;
}

class ProgramRoad : public ProgramFolder {
protected:
    // The folders the program will use, known before it is copied in.
    void SetUp() override {
        home = dir.path() / "home";
        sys = home / ".local" / "share" / "Quellhaven Recompiled";
    }
    void settingsFile(const std::string& text) {
        fs::create_directories(sys);
        std::ofstream(sys / "settings.ini") << text;
    }
    std::string runLog() const { return readFile(sys / "last_run.log"); }
    // Waits (bounded, so a broken start cannot hang the suite) for a text in the run log.
    bool logShows(const std::string& text, int ms = 60000) {
        for (int waited = 0; waited < ms; waited += 100) {
            if (runLog().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // A copy of the program in the program folder, once per test.
    void use(const fs::path& program, const char* name) {
        if (exe.empty()) install(program, name);
        ASSERT_EQ(exe.filename(), name);
    }
    // The probe on a title's game (its frames in the program's window).
    Child startGame(const char* title, std::map<std::string, std::string> env) {
        use(WINDOW_PROBE, "probe");
        const TitleGame& g = titleGame(title, TITLES_DIR);
        EXPECT_FALSE(g.module.empty()) << "the title's game module";
        env["PROBE_DISC"] = g.disc.string();
        env["PROBE_MODULE"] = g.module.string();
        return start(std::move(env), {"--window", "640x480"});
    }
    // tandry itself, to its start screen.
    Child startProgram(std::map<std::string, std::string> env) {
        use(TANDRY_PATH, "tandry");
        return start(std::move(env), {"--window", "800x600"});
    }
    Child start(std::map<std::string, std::string> env, const std::vector<std::string>& args) {
        env.emplace("DISPLAY", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        env.emplace("SDL_VIDEODRIVER", "x11");
        env.emplace("QV_ALLOW_CPU_GPU", "1");
        env.emplace("QV_AUDIO", "0");
        env.emplace("QV_UPDATE_CHECK", "0");
        return startChild(args, env);
    }
    // Ends the run as the window system does and expects a clean end.
    void finish(Child& c) {
        ::kill(c.pid, SIGTERM);
        EXPECT_EQ(c.wait(60000), 0) << c.output();
        EXPECT_EQ(runLog().find("FATAL"), std::string::npos) << runLog();
    }
};

// ---- the display's refresh rate: pacing and its notice -------------------------------------------------------

// The pacing log's interpolated frames without an adaptive floor (a machine
// too slow for the rate lowers it for a while): how many of each mode, and
// the periods (ms) each had.
struct PacedFrames {
    std::map<char, int> modes;
    std::map<char, std::vector<double>> periods;
};
PacedFrames pacedFrames(const std::string& log) {
    PacedFrames out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned long long frame = 0;
        char mode = 0;
        double target = 0, need = 0, period = 0;
        if (std::sscanf(line.c_str(), "F %llu %c %lf %lf %lf", &frame, &mode, &target, &need, &period) != 5) continue;
        if (mode == 'L' || need > 0) continue;
        ++out.modes[mode];
        out.periods[mode].push_back(period);
    }
    return out;
}

TEST_F(ProgramRoad, PacingFollowsTheRefreshRateOfTheWindowsDisplay) {
    struct Case {
        double hz;
        const char* video;
        std::map<std::string, std::string> env;
        char mode;
        double period;
        const char* notice;
    };
    const Case cases[] = {
        // Match the display: 60 fps on a 60 Hz screen, every vertical blank.
        {60, "[video]\nmatch_display_refresh=true\n", {}, 'F', 1000.0 / 60, nullptr},
        // 50 fps on a 120 Hz screen: three refreshes a frame (40 fps), on the
        // timer grid (no vertical-blank source here), and under Gamescope the
        // notice that 50 does not divide 120.
        {120,
         "[video]\ntarget_fps=50\n",
         {{"QV_GAMESCOPE", "1"}},
         'G',
         3000.0 / 120,
         "[pacing] notice shown: 50 fps shown at 40 fps on a 120 Hz screen (Gamescope)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(int(k.hz)) + " Hz");
        prism_test::XorgDisplay x;
        if (!x.start(dir.path() / ("xorg" + std::to_string(int(k.hz))), 640, 480, k.hz))
            GTEST_SKIP() << "Xorg with the dummy driver did not start";
        settingsFile(k.video);
        std::map<std::string, std::string> env = k.env;
        env["QV_PACING_LOG"] = (dir.path() / "pacing.txt").string();
        Child c = startGame("gx_endless", env);
        char rate[64];
        std::snprintf(rate, sizeof rate, "[frame] display refresh rate %.2f Hz", k.hz);
        EXPECT_TRUE(logShows(rate)) << runLog();
        if (k.notice) {
            EXPECT_TRUE(logShows(k.notice, 20000)) << runLog();
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        finish(c);
        const std::string pacing = readFile(dir.path() / "pacing.txt");
        const PacedFrames paced = pacedFrames(pacing);
        // A slow device soon lowers the rate (the floor); until then, and
        // whenever it lets go, the frames are paced by the display.
        EXPECT_GE(paced.modes.count(k.mode) ? paced.modes.at(k.mode) : 0, 5) << pacing.substr(0, 4000);
        EXPECT_EQ(paced.modes.size(), 1u) << "only " << k.mode << "\n" << pacing.substr(0, 4000);
        for (const auto& [mode, periods] : paced.periods)
            for (double p : periods) EXPECT_NEAR(p, k.period, 0.01) << mode;
        fs::remove(dir.path() / "pacing.txt");
    }
}

}  // namespace
