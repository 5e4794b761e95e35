// Enhanced lighting on the program's road: the real program main with its
// default host (the menu's window probe) on the lighting title, in a window
// on a private Xvfb, with enhanced lighting switched on the way a player
// does it, in settings.ini. The FIFO processor's bytes (PRISM_FIFO_DUMP) are
// decoded by the tests' own decoder: every game frame carries its scene's
// tags, light command, offscreen shadow pass and scene end, which the
// renderer's side counts and classifies (PRISM_ENH_LOG). With the setting
// off the stream has none of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/port/menu/title_module.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/recomp/game/lights/fifo_decoder.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

const char kMap0[] = R"json({"jmp": {
  "objinfo": {"row_size": 44, "fields": [
      {"name": "name", "type": 1, "offset": 0},
      {"name": "pos_x", "type": 2, "offset": 32}, {"name": "pos_y", "type": 2, "offset": 36},
      {"name": "pos_z", "type": 2, "offset": 40}],
    "rows": [{"name": "chandelier", "pos_x": 1500, "pos_y": 300, "pos_z": -700}]},
  "roominfo": {"row_size": 8, "fields": [
      {"name": "RoomNo", "type": 0, "offset": 0, "mask": 255, "shift": 0},
      {"name": "LightColorR", "type": 0, "offset": 4, "mask": 255, "shift": 0}],
    "rows": [{"RoomNo": 3, "LightColorR": 200}]}
}})json";

class LightingRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new test_support::TempDir("lighting-road");
        std::string why;
        built_ = titletest::buildModule(LIGHTS_TITLE_DIR, tmp_->path() / "module.so", why) &&
                 titletest::buildModule(LIGHTS_POINT_TITLE_DIR, tmp_->path() / "point-module.so", why);
        if (!built_) why_ = why;
        // Map 0's archive, made by the tests' independent writers: a chandelier
        // among its objects and one room colour.
        test_support::writeText(tmp_->path() / "map0.json", kMap0);
        const auto made =
            test_support::runCommand("python3 '" MAP_ARCHIVE_WRITER "' '" + (tmp_->path() / "map0.json").string() +
                                     "' '" + (tmp_->path() / "map0.szp").string() + "'");
        if (made.code != 0) why_ = "map archive: " + made.out;
        setuptest::writeBytes(
            tmp_->path() / "disc.iso",
            setuptest::makeGcm(test_support::readText(fs::path(LIGHTS_TITLE_DIR) / "main.dol"),
                               {{"Map/map0.szp", test_support::readText(tmp_->path() / "map0.szp")}}));
        setuptest::writeBytes(
            tmp_->path() / "point-disc.iso",
            setuptest::makeGcm(test_support::readText(fs::path(LIGHTS_POINT_TITLE_DIR) / "main.dol"),
                               {{"Map/map0.szp", test_support::readText(tmp_->path() / "map0.szp")}}));
    }
    static void TearDownTestSuite() { delete tmp_; }
    void SetUp() override {
        if (!xvfb_.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(built_) << why_;
    }

    // Runs the program with this settings.ini until the title ends (or the
    // time is up); its log, and the FIFO it decoded.
    std::string run(const std::string& settingsIni, fifotest::Decoded& stream,
                    const std::vector<std::pair<const char*, const char*>>& env = {}, const fs::path& shots = {},
                    int seconds = 90) {
        const fs::path data = tmp_->path() / "data", dump = tmp_->path() / "fifo.bin", log = tmp_->path() / "out.log";
        fs::remove_all(data);
        fs::remove(dump);
        if (!shots.empty()) {
            fs::remove_all(shots);
            fs::create_directories(shots);
        }
        fs::create_directories(data / "Quellhaven Recompiled");
        if (!settingsIni.empty()) test_support::writeText(data / "Quellhaven Recompiled" / "settings.ini", settingsIni);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            setenv("PROBE_DISC", (tmp_->path() / (point_ ? "point-disc.iso" : "disc.iso")).c_str(), 1);
            setenv("PROBE_MODULE", (tmp_->path() / (point_ ? "point-module.so" : "module.so")).c_str(), 1);
            setenv("QV_BACKGROUND", "1", 1);
            setenv("QV_AUDIO", "0", 1);
            setenv("QV_ALLOW_CPU_GPU", "1", 1);
            setenv("PRISM_FIFO_DUMP", dump.c_str(), 1);
            setenv("PRISM_ENH_LOG", "1", 1);
            for (const auto& [k, v] : env) setenv(k, v, 1);
            if (!shots.empty()) setenv("QV_SHOT", (shots.string() + ",0,100000").c_str(), 1);
            if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(98);
            execl(WINDOW_PROBE, WINDOW_PROBE, "--window", "640x480", nullptr);
            _exit(99);
        }
        int status = 0;
        bool ended = false;
        for (int i = 0; i < seconds * 10 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        exitCode_ = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::string bytes = test_support::readText(dump);
        fifotest::Decoder d;
        stream = d.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return test_support::readText(log);
    }
    static std::vector<std::string> texts(const std::vector<fifotest::Extension>& list) {
        std::vector<std::string> out;
        char t[48];
        for (const fifotest::Extension& e : list) {
            if (e.sub == 0x0052) std::snprintf(t, sizeof t, "52:%u", e.u8(0));
            else if (e.sub == 0x0055) std::snprintf(t, sizeof t, "55:%u", e.u8(0));
            else if (e.sub == 0x0053) std::snprintf(t, sizeof t, "53:%u", e.u8(0));
            else if (e.sub == 0x0039) std::snprintf(t, sizeof t, "39:%u,%u", e.be32(0), e.be32(4));
            else std::snprintf(t, sizeof t, "%02X", e.sub & 0xFF);
            out.push_back(t);
        }
        return out;
    }

    prism_test::XvfbDisplay xvfb_;
    int exitCode_ = -1;
    bool point_ = false;  // the point-light build of the title
    static test_support::TempDir* tmp_;
    static bool built_;
    static std::string why_;
};
test_support::TempDir* LightingRoad::tmp_ = nullptr;
bool LightingRoad::built_ = false;
std::string LightingRoad::why_;

TEST_F(LightingRoad, TheSettingSwitchesTheGamesLightingOn) {
    fifotest::Decoded stream;
    const std::string log =
        run("[enhanced_lighting]\nenabled=true\nshadow_map_size=1\n", stream, {}, tmp_->path() / "shots-on");
    EXPECT_EQ(exitCode_, 0) << log;
    ASSERT_EQ(stream.error, "") << log;
    const std::vector<std::string> frame = {"52:1", "55:0", "53:3", "52:0", "39:2048,1536", "3A", "52:1",
                                            "52:2", "52:1", "55:1", "55:0", "52:0",         "54"};
    std::vector<std::string> want;
    for (int f = 0; f < 3; ++f) want.insert(want.end(), frame.begin(), frame.end());
    EXPECT_EQ(texts(fifotest::lighting_commands(stream)), want) << log;
    EXPECT_NE(log.find("[shadow] caster pass offscreen at 2048x1536\n"), std::string::npos) << log;
    // The renderer took the tags and the scene ends: the floor, the cone and
    // the models lit, the ghosts in their glow mode (the untagged shadow
    // casters may be merged into one draw), with the game's camera.
    const std::regex scene(R"(scene end ([1-3]) after [12]/3/1 draws: 0 glow draws, camera 1\n)");
    int scenes = 0;
    for (std::sregex_iterator m(log.begin(), log.end(), scene), end; m != end; ++m) ++scenes;
    EXPECT_EQ(scenes, 3) << log;
    // The first scene end found the flashlight at the cone's lens (the spot
    // light's cut 0.9) and filled the beam's rows: level 2, its scattering
    // target half the 640 x 480 picture, the three markers in.
    EXPECT_NE(log.find("beam: q 2 cut 0.9 shadow false (centre -1, 0x0) anchor true flare 0 target 320x240"),
              std::string::npos)
        << log;
    // The pipeline cache's rebuild for the new settings prepared the effect
    // passes on the prewarm thread: the module and its pipelines, and the
    // targets at the picture's size unless the scene end's passes started
    // first (then they make their own; a slow build, as under ASan, loses
    // that race).
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(R"(prewarm: enhanced lighting passes ready in [0-9.]+ ms \([0-9]+ render targets at 640x480\))")))
        << log;
    // The lit floor is a caster of the depth pre-pass (the occlusion in the
    // draws is on by default): the scene end planned it and queued the
    // light-shadow operation at the mask's size, half the picture.
    EXPECT_TRUE(std::regex_search(
        log, std::regex(
                 R"(light shadows: 0 lights, [1-9][0-9]* depth draws \([1-9][0-9]* new\), mask reserved 1 camera 1)")))
        << log;
    EXPECT_NE(log.find("  mask uniform: size 640 480 vp 0 0 640 480"), std::string::npos) << log;
    EXPECT_EQ(log.find("does not fit the mask buffer"), std::string::npos) << log;
    EXPECT_EQ(log.find("WebGPU error"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed to build"), std::string::npos) << log;
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
}

// The ghost and world lights run in the game's light pass with the setting
// on: their log lines (switched on the way a tester does) show each pass,
// and the map lamps read map 0's tables from the disc through the archive
// and JMP readers. The title has no ghosts or effects, so the light command
// holds the markers alone, as before.
TEST_F(LightingRoad, TheGhostAndWorldLightsRunInTheLightPass) {
    fifotest::Decoded stream;
    const std::string log = run("[enhanced_lighting]\nenabled=true\nshadow_map_size=1\n", stream,
                                {{"QV_GHOST_LIGHT_LOG", "1"}, {"QV_WORLD_LIGHT_LOG", "1"}});
    EXPECT_EQ(exitCode_, 0) << log;
    ASSERT_EQ(stream.error, "") << log;
    for (int f = 1; f <= 3; ++f) {
        const std::string n = std::to_string(f);
        EXPECT_TRUE(
            std::regex_search(log, std::regex("\\[ghostlight\\] f" + n + " retrace [0-9]+ ollo 1500,0,-700 room 0\n")))
            << n << log;
        EXPECT_NE(log.find("[worldlight] f" + n + " 0 emitters, 0 lights\n"), std::string::npos) << n << log;
        EXPECT_NE(log.find("[worldlight] f" + n + " ollo room id 0 table room -1 lit 0 visible -1\n"),
                  std::string::npos)
            << n << log;
    }
    EXPECT_NE(log.find("[worldlight] map 0 lamps: 1, 1 room colors\n"), std::string::npos) << log;
    int lights = 0;
    for (const fifotest::Extension& e : stream.extensions)
        if (e.sub == 0x0053) {
            ++lights;
            EXPECT_EQ(e.u8(0), 3u) << "the beam markers only";
        }
    EXPECT_EQ(lights, 3);
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
}

// The screenshot's pixels (P6 with a 255 maximum), empty when unreadable.
std::vector<uint8_t> ppmPixels(const fs::path& path, int& width, int& height) {
    const std::string bytes = test_support::readText(path);
    std::smatch m;
    const std::regex head(R"(^P6\s+(\d+)\s+(\d+)\s+255\s)");
    if (!std::regex_search(bytes, m, head)) return {};
    width = std::stoi(m[1]);
    height = std::stoi(m[2]);
    const size_t off = size_t(m[0].length());
    if (bytes.size() < off + size_t(width) * height * 3) return {};
    return std::vector<uint8_t>(bytes.begin() + off, bytes.begin() + off + size_t(width) * height * 3);
}

// The scene end's passes reach the game's picture: the composite only adds
// light (bloom, the flashlight's beam) and keeps the rest, so the lit
// picture is nowhere darker than the one with lighting off and brighter in
// places.
TEST_F(LightingRoad, TheSceneEndAddsItsLightToThePicture) {
    fifotest::Decoded stream;
    const fs::path on = tmp_->path() / "shots-on", off = tmp_->path() / "shots-off";
    const std::string logOn = run("[enhanced_lighting]\nenabled=true\nshadow_map_size=1\n", stream, {}, on);
    ASSERT_EQ(exitCode_, 0) << logOn;
    const std::string logOff = run("", stream, {}, off);
    ASSERT_EQ(exitCode_, 0) << logOff;
    EXPECT_EQ(logOn.find("Enhanced lighting effects failed"), std::string::npos) << logOn;
    EXPECT_EQ(logOn.find("WebGPU error"), std::string::npos) << logOn;
    if (const char* keep = std::getenv("LIGHTING_ROAD_KEEP_SHOTS")) {
        fs::create_directories(keep);
        fs::copy(on, fs::path(keep) / "on", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(off, fs::path(keep) / "off", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(off)) {
        int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
        const std::vector<uint8_t> a = ppmPixels(entry.path(), w0, h0);
        const std::vector<uint8_t> b = ppmPixels(on / entry.path().filename(), w1, h1);
        ASSERT_FALSE(a.empty()) << entry.path();
        ASSERT_EQ(b.size(), a.size()) << entry.path().filename();
        size_t darker = 0, brighter = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            darker += b[i] + 2 < a[i];
            brighter += b[i] > a[i] + 8;
        }
        EXPECT_EQ(darker, 0u) << entry.path().filename() << ": the composite darkened the picture";
        EXPECT_GT(brighter, 100u) << entry.path().filename() << ": no light added";
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no screenshots";
}

// The glow pass on the program's road: the point-light build draws two
// lamps (additive, in the lit scene), one in sight and one under the floor.
// With bloom on, the lamps' glow (the emissive term) brightens the picture
// around the lamp in sight and leaves the place of the hidden one alone.
TEST_F(LightingRoad, TheLampInSightGlowsAndTheHiddenOneDoesNot) {
    point_ = true;
    const std::string base =
        "[enhanced_lighting]\nenabled=true\nper_pixel_lighting=false\nssao=false\nrealistic_flashlight=0\n"
        "volumetric_beam=false\nbloom=true\n";
    fifotest::Decoded stream;
    const fs::path plain = tmp_->path() / "glow-off", glow = tmp_->path() / "glow-on";
    const std::string logPlain = run(base + "bloom_emissive=0\n", stream, {}, plain);
    ASSERT_EQ(exitCode_, 0) << logPlain;
    EXPECT_TRUE(
        std::regex_search(logPlain, std::regex(R"(scene end 1 after [0-9]+/[0-9]+/[0-9]+ draws: 0 glow draws)")))
        << logPlain;
    const std::string log = run(base + "bloom_emissive=1\n", stream, {}, glow);
    ASSERT_EQ(exitCode_, 0) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(scene end 1 after [0-9]+/[0-9]+/[0-9]+ draws: 2 glow draws)")))
        << log;
    EXPECT_EQ(log.find("WebGPU error"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed to build"), std::string::npos) << log;
    if (const char* keep = std::getenv("LIGHTING_ROAD_KEEP_SHOTS")) {
        for (const fs::path& d : {plain, glow})
            fs::copy(d, fs::path(keep) / d.filename(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // Where the lamps' centres land: view (-200, -120, -450) and (300, -260,
    // -600) through the title's projection (x 1.3, y 1.73).
    auto pixel = [](double x, double y, double z, int w, int h, double& px, double& py) {
        px = (1.3 * x / -z + 1) / 2 * w;
        py = (1 - 1.73 * y / -z) / 2 * h;
    };
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(plain)) {
        int w = 0, h = 0, w1 = 0, h1 = 0;
        const std::vector<uint8_t> a = ppmPixels(entry.path(), w, h);
        const std::vector<uint8_t> b = ppmPixels(glow / entry.path().filename(), w1, h1);
        ASSERT_FALSE(a.empty()) << entry.path();
        ASSERT_EQ(b.size(), a.size()) << entry.path().filename();
        double sx, sy, hx, hy;
        pixel(-200, -120, -450, w, h, sx, sy);
        pixel(300, -260, -600, w, h, hx, hy);
        size_t near_seen = 0, brighter = 0, near_hidden = 0, changed = 0, darker = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = (size_t(y) * w + x) * 3;
                const int da = a[i] + a[i + 1] + a[i + 2], db = b[i] + b[i + 1] + b[i + 2];
                darker += db + 3 < da;
                if (std::hypot(x - sx, y - sy) < 60) {
                    ++near_seen;
                    brighter += db > da + 12;
                }
                if (std::hypot(x - hx, y - hy) < 40) {
                    ++near_hidden;
                    changed += std::abs(db - da) > 3;
                }
            }
        ASSERT_GT(near_seen, 5000u) << entry.path().filename();
        ASSERT_GT(near_hidden, 3000u) << entry.path().filename();
        // The lamp covers about a quarter of the circle; its halo more.
        EXPECT_GT(brighter * 3, near_seen) << entry.path().filename() << ": the lamp in sight glows";
        EXPECT_EQ(changed, 0u) << entry.path().filename() << ": the hidden lamp glows";
        EXPECT_EQ(darker, 0u) << entry.path().filename() << ": the glow only adds light";
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no screenshots";
}

// The occlusion inside the lit draws on the program's road: in the
// point-light build a wall stands on the floor's far edge, both lit by a
// light wide enough to reach them. With `ssao` on, the lit draws darken
// along the crease where wall and floor meet (computed here from the
// title's projection) and nowhere else.
TEST_F(LightingRoad, TheOcclusionDarkensTheCreaseOfFloorAndWallOnly) {
    point_ = true;
    const std::pair<const char*, const char*> light{"QV_TEST_LIGHTS", "1,900,2,0,0,100"};
    const std::string base =
        "[enhanced_lighting]\nenabled=true\nper_pixel_lighting=false\nbloom=false\nrealistic_flashlight=0\n"
        "volumetric_beam=false\n";
    fifotest::Decoded stream;
    const fs::path plain = tmp_->path() / "ao-off", dark = tmp_->path() / "ao-on";
    const std::string logPlain = run(base + "ssao=false\n", stream, {light}, plain);
    ASSERT_EQ(exitCode_, 0) << logPlain;
    const std::string log = run(base + "ssao=true\n", stream, {light}, dark);
    ASSERT_EQ(exitCode_, 0) << log;
    EXPECT_EQ(log.find("WebGPU error"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed to build"), std::string::npos) << log;
    if (const char* keep = std::getenv("LIGHTING_ROAD_KEEP_SHOTS")) {
        for (const fs::path& d : {plain, dark})
            fs::copy(d, fs::path(keep) / d.filename(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(plain)) {
        int w = 0, h = 0, w1 = 0, h1 = 0;
        const std::vector<uint8_t> a = ppmPixels(entry.path(), w, h);
        const std::vector<uint8_t> b = ppmPixels(dark / entry.path().filename(), w1, h1);
        ASSERT_FALSE(a.empty()) << entry.path();
        ASSERT_EQ(b.size(), a.size()) << entry.path().filename();
        // The crease at view (x, -200, -1100) for |x| < 400 (clear of the
        // wall's ends); rows on the screen as the projection (x 1.3, y 1.73)
        // puts them.
        const double creaseRow = (1 + 1.73 * 200 / 1100) / 2 * h;
        const double x0 = (1 - 1.3 * 400 / 1100) / 2 * w, x1 = (1 + 1.3 * 400 / 1100) / 2 * w;
        // Darkening relative to the picture without occlusion, where lit:
        // the wall's foot along the crease, the wall higher up, the floor
        // well in front of the wall.
        size_t near = 0, wall = 0, wallSame = 0, far = 0, brighter = 0;
        double nearDark = 0, farDark = 0, farWorst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = (size_t(y) * w + x) * 3;
                const int da = a[i] + a[i + 1] + a[i + 2], db = b[i] + b[i + 1] + b[i + 2];
                brighter += db > da + 3;
                if (x < x0 || x > x1 || da < 30) continue;
                const double dark = double(da - db) / da, dy = y + 0.5 - creaseRow;
                if (dy > -7 && dy < 4) {
                    ++near;
                    nearDark += dark;
                } else if (dy > -45 && dy < -25) {
                    ++wall;
                    wallSame += std::abs(db - da) <= 3;
                } else if (dy > 60 && y < h - 40) {
                    ++far;
                    farDark += dark;
                    farWorst = std::max(farWorst, dark);
                }
            }
        ASSERT_GT(near, 1000u) << entry.path().filename();
        ASSERT_GT(wall, 3000u) << entry.path().filename();
        ASSERT_GT(far, 5000u) << entry.path().filename();
        nearDark /= double(near);
        farDark /= double(far);
        EXPECT_GT(nearDark, 0.05) << entry.path().filename() << ": the crease darkens";
        EXPECT_GT(nearDark, 3 * farDark) << entry.path().filename() << ": the crease darkens most";
        EXPECT_EQ(wallSame, wall) << entry.path().filename() << ": the wall away from the crease keeps its light";
        // The floor seen at a slant keeps a faint darkening of its own (two
        // slices of the horizon integral fall short of 1 there).
        EXPECT_LT(farWorst, 0.12) << entry.path().filename() << ": the open floor keeps its light";
        EXPECT_EQ(brighter, 0u) << entry.path().filename() << ": the occlusion only darkens";
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no screenshots";
}

TEST_F(LightingRoad, OffTheStreamHasNoneOfIt) {
    fifotest::Decoded stream;
    const std::string log = run("", stream, {}, tmp_->path() / "shots-off");
    EXPECT_EQ(exitCode_, 0) << log;
    ASSERT_EQ(stream.error, "") << log;
    EXPECT_GT(stream.draws, 15u) << log;
    EXPECT_TRUE(fifotest::lighting_commands(stream).empty()) << texts(fifotest::lighting_commands(stream)).size();
    EXPECT_EQ(log.find("scene end "), std::string::npos) << log;
    EXPECT_EQ(log.find("prewarm:"), std::string::npos) << log;
}

}  // namespace

// A point light over the floor (the tester's light switch puts one light
// 100 above the player, radius 300, fixed; the eye is 200 above the player
// looking ahead, so the light is at (0, -100, -700) in view): with lighting off the picture is
// the accurate one; on, the floor is brighter exactly inside the disc where
// the light's sphere meets the floor (radius sqrt(300^2 - 100^2)), worked
// out here from the title's projection, and unchanged outside it. The
// light is shadowed, so its atlas and masks run too and must not darken
// the disc.
TEST_F(LightingRoad, APointLightLightsTheDiscItsSphereCutsFromTheFloor) {
    point_ = true;
    const std::pair<const char*, const char*> light{"QV_TEST_LIGHTS", "1,300,2,0,0,100"};
    const std::string quiet =
        "per_pixel_lighting=false\nbloom=false\nssao=false\nrealistic_flashlight=0\nvolumetric_beam=false\n";
    fifotest::Decoded stream;
    const fs::path accurate = tmp_->path() / "point-accurate", off = tmp_->path() / "point-off",
                   on = tmp_->path() / "point-on";
    ASSERT_EQ((run("", stream, {light}, accurate), exitCode_), 0);
    ASSERT_EQ((run("[enhanced_lighting]\nenabled=false\n" + quiet, stream, {light}, off), exitCode_), 0);
    // The timing switch as a developer sets it: this device has no
    // timestamp queries, so the passes are not timed and nothing is logged.
    const std::string log =
        run("[enhanced_lighting]\nenabled=true\n" + quiet, stream, {light, {"PRISM_ENH_GPU_TIMING", "1"}}, on);
    ASSERT_EQ(exitCode_, 0) << log;
    EXPECT_EQ(log.find("WebGPU error"), std::string::npos) << log;
    EXPECT_NE(log.find("light shadows: 1 lights"), std::string::npos) << log;
    EXPECT_EQ(log.find("light shadows GPU"), std::string::npos) << log;
    if (const char* keep = std::getenv("LIGHTING_ROAD_KEEP_SHOTS")) {
        for (const fs::path& d : {accurate, off, on})
            fs::copy(d, fs::path(keep) / d.filename(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // The floor point under each pixel: eye at the origin, the floor at
    // y = -200, the title's projection x 1.3, y 1.73; the light above
    // (0, -200, -700).
    const double disc = std::sqrt(300.0 * 300.0 - 100.0 * 100.0);
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(accurate)) {
        int w = 0, h = 0, w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        const std::vector<uint8_t> a = ppmPixels(entry.path(), w, h);
        const std::vector<uint8_t> b = ppmPixels(off / entry.path().filename(), w1, h1);
        const std::vector<uint8_t> c = ppmPixels(on / entry.path().filename(), w2, h2);
        ASSERT_FALSE(a.empty()) << entry.path();
        EXPECT_EQ(a, b) << entry.path().filename() << ": lighting off is the accurate picture";
        ASSERT_EQ(c.size(), a.size()) << entry.path().filename();
        size_t inside = 0, inside_brighter = 0, outside = 0, outside_same = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double nx = (x + 0.5) / w * 2 - 1, ny = 1 - (y + 0.5) / h * 2;
                if (ny >= -0.05) continue;
                const double t = -200.0 / (ny / 1.73);
                const double fx = nx / 1.3 * t, fz = -t;
                if (fz > -320 || fz < -1080 || std::fabs(fx) > 580) continue;  // the floor, off its edges
                const double rho = std::hypot(fx, fz + 700);
                const size_t i = (size_t(y) * w + x) * 3;
                const int da = a[i] + a[i + 1] + a[i + 2], dc = c[i] + c[i + 1] + c[i + 2];
                if (rho < 0.8 * disc) {
                    ++inside;
                    inside_brighter += dc > da;
                } else if (rho > disc + 15) {
                    ++outside;
                    outside_same += std::abs(dc - da) <= 3;
                }
            }
        ASSERT_GT(inside, 2000u) << entry.path().filename();
        ASSERT_GT(outside, 2000u) << entry.path().filename();
        EXPECT_GE(inside_brighter * 100, inside * 98)
            << entry.path().filename() << ": " << inside_brighter << " of " << inside << " inside the disc";
        EXPECT_EQ(outside_same, outside) << entry.path().filename() << ": beyond the disc";
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no screenshots";
}
