// The program's own road on a private X server: the real program main with
// its default host (tandry itself, or the probe that passes over the start
// screen for a test title's disc and game module), settings in settings.ini
// and switches as a user sets them. What each part does shows in the run
// log, the pacing log, the frame dumps and the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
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
    Child startGame(const char* title, std::map<std::string, std::string> env, std::vector<std::string> args = {}) {
        use(WINDOW_PROBE, "probe");
        const TitleGame& g = titleGame(title, TITLES_DIR);
        EXPECT_FALSE(g.module.empty()) << "the title's game module";
        env["PROBE_DISC"] = g.disc.string();
        env["PROBE_MODULE"] = g.module.string();
        args.insert(args.begin(), {"--window", "640x480"});
        return start(std::move(env), args);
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
        // Interpolation begins after 60 lockstep frames; then a few seconds
        // of paced frames (bounded: a slow build takes longer to get there).
        for (int waited = 0; waited < 60000; waited += 250) {
            const PacedFrames p = pacedFrames(readFile(dir.path() / "pacing.txt"));
            int n = 0;
            for (const auto& [mode, count] : p.modes) n += count;
            if (n >= 60) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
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

// ---- frame dumps under interpolation -------------------------------------------------------------------------

// A P6 picture: its size and pixels (none when the file is not one).
struct Picture {
    unsigned width = 0, height = 0;
    std::string pixels;
    bool operator==(const Picture&) const = default;
};
Picture readPpm(const fs::path& path) {
    const std::string bytes = readFile(path);
    Picture p;
    unsigned max = 0;
    int header = 0;
    if (std::sscanf(bytes.c_str(), "P6 %u %u %u%n", &p.width, &p.height, &max, &header) != 3 || max != 255) return {};
    const size_t at = static_cast<size_t>(header) + 1, n = size_t(p.width) * p.height * 3;
    if (bytes.size() < at + n) return {};
    p.pixels = bytes.substr(at, n);
    return p;
}

// The left edge of the title's white quad on its middle row, -1 when none.
int quadLeft(const Picture& p) {
    if (p.height < 241) return -1;
    for (unsigned x = 0; x < p.width; ++x) {
        const unsigned char* px = reinterpret_cast<const unsigned char*>(p.pixels.data()) + (240 * p.width + x) * 3;
        if (px[0] > 200 && px[1] > 200 && px[2] > 200) return static_cast<int>(x);
    }
    return -1;
}

// Where the title puts the quad's left edge in game frame `frame` (its
// display copies count the one at set-up): 8 units further each frame, back
// to the left every 70. Frames that go back are cuts.
double titleLeft(unsigned frame) { return 20.0 + 8.0 * ((frame - 1) % 70); }
bool titleCut(unsigned frame) { return (frame - 1) % 70 == 0; }

class InterpolatedDumps : public ProgramRoad {
protected:
    void SetUp() override {
        ProgramRoad::SetUp();
        std::string why;
        if (!x.start(why)) GTEST_SKIP() << why;
        settingsFile("[video]\ntarget_fps=60\n");
        fs::create_directories(out);
    }
    // Interpolation at 60 fps on the 30 fps title for a few seconds, every
    // game frame in the frame dump's range.
    // `enough`, when given, is waited for as well (bounded).
    void run(std::map<std::string, std::string> env, const std::function<bool()>& enough = {}) {
        env["QV_FRAME_DUMP"] = out.string() + ",1,100000";
        Child c = startGame("gx_interp_endless", env);
        EXPECT_TRUE(logShows("[efb] dumping guest frames 1..100000")) << runLog();
        // Interpolation begins after 60 lockstep frames.
        EXPECT_TRUE(logShows("[frame] 60 presents")) << runLog();
        std::this_thread::sleep_for(std::chrono::seconds(4));
        for (int waited = 0; enough && !enough() && waited < 30000; waited += 250)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        finish(c);
    }
    prism::test::XvfbScreen x;
    fs::path out = dir.path() / "dumps";
};

// A present dump's name, f<game frame>_p<present>_a<alpha x 1000>, read;
// false for other files.
bool presentDump(const fs::path& p, unsigned& frame, int& alpha) {
    unsigned present = 0;
    return std::sscanf(p.filename().c_str(), "f%u_p%u_a%d.ppm", &frame, &present, &alpha) == 3;
}
// A present well between two game frames of the same shot.
bool inBetween(unsigned frame, int alpha) { return !titleCut(frame) && alpha >= 150 && alpha <= 850; }

TEST_F(InterpolatedDumps, EveryPresentIsDumpedAndTheInBetweenOnesLieBetweenTheirGameFrames) {
    // A loaded machine presents fewer in-between frames in the same time:
    // the run goes on until enough have been dumped.
    run({{"QV_PRESENT_DUMP", "1"}}, [&] {
        int n = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(out)) {
            unsigned frame = 0;
            int alpha = 0;
            n += presentDump(e.path(), frame, alpha) && inBetween(frame, alpha);
        }
        return n >= 8;
    });
    // The quad lies where the two game frames' places blend at the
    // present's alpha.
    int between = 0, presents = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(out)) {
        unsigned frame = 0;
        int alpha = 0;
        if (!presentDump(e.path(), frame, alpha)) continue;
        ++presents;
        if (!inBetween(frame, alpha)) continue;
        const int left = quadLeft(readPpm(e.path()));
        const double expected = titleLeft(frame) - 8.0 * (1.0 - alpha / 1000.0);
        EXPECT_NEAR(left, expected, 1.5) << e.path().filename();
        EXPECT_NE(left, titleLeft(frame)) << e.path().filename();
        EXPECT_NE(left, titleLeft(frame - 1)) << e.path().filename();
        ++between;
    }
    EXPECT_GE(between, 5) << presents << " present dumps\n" << runLog();
}

TEST_F(InterpolatedDumps, TheTestModeDumpsEachFrameAloneAndTheInBetweenPicturesOfThePairBefore) {
    // f<frame>_fresh: the frame alone; f<frame>_s1 and _s2: the pair of the
    // frame before and this one at alpha 1/2 and 1. The frames whose pair
    // can be checked: neither side a cut, the frame before in the test mode
    // too, and a later frame begun (the run may end while a frame's pictures
    // are written). A slow machine leaves frames out of the dumps, so the
    // frames that can be checked need not follow each other.
    const auto checkable = [&] {
        // The folder read once: a name per picture.
        std::set<std::string> names;
        unsigned last = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(out)) {
            const std::string name = e.path().filename().string();
            names.insert(name);
            unsigned frame = 0;
            char tail[16] = {};
            if (std::sscanf(name.c_str(), "f%u_%15s", &frame, tail) == 2) last = std::max(last, frame);
        }
        const auto has = [&](unsigned frame, const char* tail) {
            return names.count("f" + std::to_string(frame) + tail) != 0;
        };
        std::vector<unsigned> frames;
        for (unsigned frame = 2; frame < last; ++frame) {
            if (!has(frame, "_s1.ppm") || !has(frame, "_s2.ppm") || !has(frame - 1, "_s1.ppm")) continue;
            if (titleCut(frame) || titleCut(frame - 1)) continue;
            frames.push_back(frame);
        }
        return frames;
    };
    // Each frame waits for its pictures; a loaded machine makes fewer in
    // the same time, so the run goes on until enough can be checked.
    run({{"QV_INTERP_TEST", "2"}}, [&] { return checkable().size() >= 8; });
    int checked = 0;
    for (const unsigned frame : checkable()) {
        const fs::path half = out / ("f" + std::to_string(frame) + "_s1.ppm");
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Picture fresh = readPpm(out / ("f" + std::to_string(frame) + "_fresh.ppm"));
        const Picture before = readPpm(out / ("f" + std::to_string(frame - 1) + "_fresh.ppm"));
        const Picture s1 = readPpm(half), s2 = readPpm(out / ("f" + std::to_string(frame) + "_s2.ppm"));
        ASSERT_FALSE(fresh.pixels.empty());
        EXPECT_EQ(quadLeft(fresh), titleLeft(frame));
        EXPECT_EQ(quadLeft(s1), titleLeft(frame) - 4);
        EXPECT_FALSE(s1 == fresh);
        EXPECT_FALSE(!before.pixels.empty() && s1 == before);
        EXPECT_TRUE(s2 == fresh) << "alpha 1 is the frame itself";
        ++checked;
    }
    if (checked < 5) {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string all;
        for (const std::string& n : names) all += n + " ";
        ADD_FAILURE() << checked << " pairs checked; dumps: " << all << "\n" << runLog();
    }
    // The game frames' own dumps go on while interpolating.
    unsigned firstFresh = 100000;
    std::vector<unsigned> frameDumps;
    for (const fs::directory_entry& e : fs::directory_iterator(out)) {
        const std::string name = e.path().filename().string();
        unsigned frame = 0;
        char tail[16] = {};
        if (std::sscanf(name.c_str(), "f%u_%15s", &frame, tail) == 2 && std::string(tail) == "fresh.ppm")
            firstFresh = std::min(firstFresh, frame);
        else if (name.size() == 10 && std::sscanf(name.c_str(), "f%5u.ppm", &frame) == 1) frameDumps.push_back(frame);
    }
    EXPECT_GE(std::count_if(frameDumps.begin(), frameDumps.end(), [&](unsigned f) { return f >= firstFresh; }), 5);
}

// QV_FREEZE_AT holds the game at that display copy once presentation is
// interpolated (it begins after 60 lockstep frames, which run as they come):
// the display's frames go on, the game's stop. The judder worker runs on the
// presents (its log is open) and stops with the game: the end is clean.
TEST_F(InterpolatedDumps, TheGameHoldsAtTheFreezeFrame) {
    const fs::path pacing = dir.path() / "pacing.txt";
    Child c = startGame("gx_interp_endless", {{"QV_FREEZE_AT", "1"},
                                              {"QV_FRAME_DUMP", out.string() + ",1,100000"},
                                              {"QV_PACING_LOG", pacing.string()},
                                              {"QV_JUDDER_LOG", (dir.path() / "judder.txt").string()}});
    EXPECT_TRUE(logShows("[frame] 60 presents")) << runLog();
    // The display's frames go on, interpolated (also those a busy machine
    // paces at a lowered rate): at least 3 s, longer (bounded) until 20 of
    // them are logged, since a loaded machine presents fewer in that time.
    const auto interpolatedFrames = [&pacing] {
        std::istringstream in(readFile(pacing));
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            unsigned long long frame = 0;
            char mode = 0;
            if (std::sscanf(line.c_str(), "F %llu %c", &frame, &mode) == 2 && mode != 'L') ++n;
        }
        return n;
    };
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (int waited = 0; waited < 20000 && interpolatedFrames() < 20; waited += 250)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    finish(c);
    unsigned last = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(out)) {
        unsigned frame = 0;
        const std::string name = e.path().filename().string();
        if (name.size() == 10 && std::sscanf(name.c_str(), "f%5u.ppm", &frame) == 1) last = std::max(last, frame);
    }
    // The frames in flight when interpolation began (the pause reaches the
    // game at the loop's next turn), then none: running free for 3 s or more
    // the game would be near frame 150.
    EXPECT_GE(last, 60u) << runLog();
    EXPECT_LE(last, 66u) << runLog();
    EXPECT_GE(interpolatedFrames(), 20) << readFile(pacing).substr(0, 4000);
}

// The rendering setting vertex_snapshot (on by default) decides while
// QV_VTX_SNAP is unset: the vertex copies' statistics say so.
TEST_F(ProgramRoad, TheVertexSnapshotSettingIsRead) {
    prism::test::XvfbScreen x;
    std::string why;
    if (!x.start(why)) GTEST_SKIP() << why;
    // Interpolated, so the game's frames come at its own rate.
    settingsFile("[video]\ntarget_fps=60\n");
    Child c = startGame("gx_endless", {{"QV_VTX_SNAP_LOG", "1"}});
    const bool on = logShows("[vtxsnap] on: ", 60000);
    finish(c);
    EXPECT_TRUE(on) << runLog();
}

// ---- the memory report --------------------------------------------------------------------------------------

// QV_MEM_LOG: the renderer's counts come from its caches: a title that draws
// two GX textures has textures, texture objects, cached contents and
// pipelines.
TEST_F(ProgramRoad, TheMemoryReportCountsTheRenderersCaches) {
    prism::test::XvfbScreen x;
    std::string why;
    if (!x.start(why)) GTEST_SKIP() << why;
    Child c = startGame("gx_replace", {{"QV_MEM_LOG", "1"}});
    const std::regex line(
        R"(\[mem\] prism: textures (\d+) \(\d+ MB\), texture objects (\d+), content cache (\d+) \(\d+ MB\), TLUTs \d+, )"
        R"(copy textures \d+, copy cache \d+ \(\d+ MB\), bind groups \d+, samplers \d+, pipelines (\d+), shader )"
        R"(modules (\d+), EFB-to-RAM copies \d+, byte buffers \d+ \(\d+ MB\), decoded \d+, written \d+, guest copies \d+)");
    std::smatch m;
    std::string log;  // what m points into
    bool drawn = false;
    for (int waited = 0; waited < 60000 && !drawn; waited += 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        log = runLog();
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
            m = *it;
            drawn = std::stoull(m[3]) >= 2;
        }
    }
    finish(c);
    ASSERT_TRUE(drawn) << runLog();
    EXPECT_GE(std::stoull(m[1]), 2u) << m[0];
    EXPECT_GE(std::stoull(m[2]), 2u) << m[0];
    EXPECT_GT(std::stoull(m[4]), 0u) << m[0];
}

// ---- the input script -----------------------------------------------------------------------------------------

// QV_INPUT_CLOCK=frames: the script's A press at game frame 20 reaches the
// game's pad reads in frames 20 to 25 (six by default).
TEST_F(ProgramRoad, TheInputScriptRunsOnTheGamesFrames) {
    prism::test::XvfbScreen x;
    std::string why;
    if (!x.start(why)) GTEST_SKIP() << why;
    Child c = startGame("gx_interp_endless", {{"QV_INPUT_CLOCK", "frames"}}, {"--input", "20:A"});
    const bool pressed = logShows("[pad] retrace ", 60000);
    // The six frames of the press, and a little more (bounded).
    auto presses = [&] {
        const std::string log = runLog();
        int n = 0;
        for (size_t at = log.find("[pad] retrace "); at != std::string::npos; at = log.find("[pad] retrace ", at + 1))
            ++n;
        return n;
    };
    for (int waited = 0; pressed && presses() < 6 && waited < 30000; waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    finish(c);
    ASSERT_TRUE(pressed) << runLog();
    std::istringstream in(runLog());
    int reads = 0;
    for (std::string line; std::getline(in, line);) {
        unsigned retrace = 0, frame = 0, buttons = 0;
        if (std::sscanf(line.c_str(), "[pad] retrace %u frame %u: buttons %x", &retrace, &frame, &buttons) != 3)
            continue;
        EXPECT_EQ(buttons, 0x0100u) << line;
        EXPECT_GE(frame, 20u) << line;
        EXPECT_LE(frame, 25u) << line;
        ++reads;
    }
    EXPECT_GE(reads, 6);
}

// ---- the start screen ----------------------------------------------------------------------------------------

// The start screen's centred buttons below its logo: the rows of the
// x = 300 column in a button's blue (the disabled one's dark blue too), as
// (top, bottom) bands from the top.
std::vector<std::pair<int, int>> buttonBands(const prism::test::Screen& s) {
    std::vector<std::pair<int, int>> bands;
    int top = -1;
    for (int y = 160; y < static_cast<int>(s.height); ++y) {
        const uint8_t* p = s.at(300, y);
        const bool button = p[2] > 40 && p[2] > p[0] + 20 && p[2] > p[1];
        if (button && top < 0) top = y;
        if (!button && top >= 0) {
            if (y - top >= 10) bands.emplace_back(top, y);
            top = -1;
        }
    }
    return bands;
}

// ImGui's blues (buttons, tabs, frames) in a rectangle of the screen.
int bluePixels(const prism::test::Screen& s, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < static_cast<int>(s.height); ++y)
        for (int x = x0; x < x1 && x < static_cast<int>(s.width); ++x) {
            const uint8_t* p = s.at(x, y);
            if (p[2] > 90 && p[2] > p[0] + 40 && p[2] > p[1]) ++n;
        }
    return n;
}

class StartScreen : public ProgramRoad {
protected:
    void SetUp() override {
        ProgramRoad::SetUp();
        std::string why;
        if (!x.start(why)) GTEST_SKIP() << why;
    }
    bool screenUntil(prism::test::Screen& s, const std::function<bool(const prism::test::Screen&)>& ok,
                     int ms = 30000) {
        for (int waited = 0; waited < ms; waited += 100) {
            if (x.screen(s) && ok(s)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    prism::test::XvfbScreen x;
};

// The start-up check on a local release feed: it is logged, and the start
// screen goes to its updates page, which names the release.
TEST_F(StartScreen, TheStartUpCheckOnALocalFeedShowsTheReleaseOnTheUpdatesPage) {
    const fs::path feed = dir.path() / "feed.json";
    std::ofstream(feed) << R"({"tag_name":"v9.9.9","name":"Next","published_at":"2027-01-02T00:00:00Z",)"
                           R"("html_url":"https://example.invalid/r","body":"notes","assets":[]})";
    Child c = startProgram({{"QV_UPDATE_CHECK", "1"}, {"QV_UPDATE_FEED", feed.string()}});
    EXPECT_TRUE(logShows("[start] updates")) << runLog();
    prism::test::Screen s;
    // "Update available: v9.9.9" in the page's green.
    const bool green = screenUntil(s, [](const prism::test::Screen& sc) { return sc.count(115, 230, 115, 40) > 30; });
    finish(c);
    const std::string log = runLog();
    EXPECT_TRUE(green) << log;
    const std::string reading = "[update] reading test feed " + feed.string() + "\n";
    EXPECT_EQ(
        test_support::firstOutOfOrder(log, {"[update] checking for updates (running 1.7.4, startup)\n", reading.c_str(),
                                            "[update] update available: v9.9.9\n", "[start] updates\n"}),
        "")
        << log;
}

// The Updates page's own buttons on the start screen, pressed by the click
// script: "Skip this version" stores the version, and "Check for updates"
// asks again from the menu, which shows the skipped version once more.
TEST_F(StartScreen, TheUpdatesPageSkipsAVersionAndItsOwnCheckShowsItAgain) {
    const fs::path feed = dir.path() / "feed.json";
    std::ofstream(feed) << R"({"tag_name":"v9.9.9","name":"Next","published_at":"2027-01-02T00:00:00Z",)"
                           R"("html_url":"https://example.invalid/r","body":"notes","assets":[]})";
    Child c = startProgram({{"QV_UPDATE_CHECK", "1"},
                            {"QV_UPDATE_FEED", feed.string()},
                            {"QV_MENU_CLICK", "0:Skip this version;0:Check for updates"}});
    EXPECT_TRUE(logShows("[update] checking for updates (running 1.7.4, menu)")) << runLog();
    prism::test::Screen s;
    const bool green = screenUntil(s, [](const prism::test::Screen& sc) { return sc.count(115, 230, 115, 40) > 30; });
    finish(c);
    const std::string log = runLog();
    EXPECT_TRUE(green) << log;
    // A step's line comes a few frames after its click, so after what the click began.
    EXPECT_NE(log.find("[menu-click] Check for updates"), std::string::npos) << log;
    EXPECT_EQ(test_support::firstOutOfOrder(log, {"[start] updates\n", "[update] player skipped v9.9.9\n",
                                                  "[update] checking for updates (running 1.7.4, menu)\n",
                                                  "[update] update available: v9.9.9 (skipped by the player)\n"}),
              "")
        << log;
    EXPECT_NE(test_support::readText(sys / "settings.ini").find("skip_version=v9.9.9"), std::string::npos);
}

// Forty seconds of the watchdog's time at the start screen (its clock made
// faster by the test switch) are no hang, and the run ends as one that
// exited.
TEST_F(StartScreen, WaitingAtTheStartScreenIsNoHang) {
    // Ten times faster: a start-up slowed by a busy machine is not taken
    // for a hang before the screen is up.
    Child c = startProgram({{"QV_HANG_TEST_SPEED", "10"}});
    ASSERT_TRUE(logShows("[setup] waiting for a disc")) << runLog();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    finish(c);
    const std::string log = runLog();
    EXPECT_EQ(log.find("[hang]"), std::string::npos) << log;
    const port::recovery::RunState state = port::recovery::readState(sys / "last_run_state.ini");
    EXPECT_EQ(state.state, "exited");
    EXPECT_EQ(state.reason, "");
}

// A click shorter than a frame (pressed and released in one event pump) on
// "Settings" opens the settings page.
TEST_F(StartScreen, AQuickClickOnSettingsOpensTheSettingsPage) {
    Child c = startProgram({});
    ASSERT_TRUE(logShows("[setup] waiting for a disc")) << runLog();
    prism::test::Screen s;
    // Continue, Browse..., Settings, Quit.
    const bool four = screenUntil(s, [](const prism::test::Screen& sc) { return buttonBands(sc).size() == 4; });
    ASSERT_TRUE(four) << buttonBands(s).size();
    const auto bands = buttonBands(s);
    const std::string window = test_support::findVisibleWindow("", "Tandry");
    ASSERT_FALSE(window.empty());
    const int y = (bands[2].first + bands[2].second) / 2;
    test_support::xdotool(
        "", "mousemove --window " + window + " 400 " + std::to_string(y) + " sleep 0.3 mousedown 1 mouseup 1");
    // The settings page's tabs, top left, where the waiting page has none.
    EXPECT_EQ(bluePixels(s, 0, 160, 250, s.height), 0);
    const bool page = screenUntil(
        s, [](const prism::test::Screen& sc) { return bluePixels(sc, 0, 160, 250, sc.height) > 1000; }, 10000);
    finish(c);
    EXPECT_TRUE(page) << bluePixels(s, 0, 160, 250, s.height);
}

}  // namespace
