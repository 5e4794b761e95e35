// The restored content's viewers on the program's road: the real program
// (programMain, its default host and loop) on the title of
// tests/titles/dev_viewers with a disc that holds an ending picture, a
// gallery archive and an event archive, on a private Xvfb whose screen is
// read back. The switches a user would set drive it: the test ending at a
// chosen frame with the ending pictures on, the particle and spawn
// schedules, and the gallery and the text archive open at start. What the
// game's functions were called with is the title's report; the viewers'
// lines are the host's. MENU_WINDOW_PNG names a folder to keep the screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/port/menu/title_module.h"
#include "tests/port/menu/viewer_fixtures.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/x_windows.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;
using namespace viewer_fixtures;

namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(ViewersWindow, TheViewersOnTheProgramsRoad) {
    prism::test::XvfbScreen xvfb;
    std::string why;
    if (!xvfb.start(why)) GTEST_SKIP() << why;
    test_support::TempDir tmp("viewers-window");
    ASSERT_TRUE(titletest::buildModule(DEV_VIEWERS_DIR, tmp / "module.so", why)) << why;
    const Bytes script = bytesOf("<SPEAK>(0)\n<FLAG>(1)\x8a\xbf\x8e\x9a\n");
    setuptest::writeBytes(
        tmp / "disc.iso",
        setuptest::makeGcm(
            test_support::readText(fs::path(DEV_VIEWERS_DIR) / "main.dol"),
            {{"Ending/ollo_g.bti", text(solidBti(48, 32, 0xFC1F))},  // magenta
             {"Game/game_usa.szp", text(archive({{"pennik/roomname/e_roof.bti", solidBti(8, 8, 0x83E0)}}))},
             {"Event/event03.szp",
              text(archive({{"ev/e.txt", script}, {"ev/m.csv", bytesOf("shown\r\nnever shown")}}))}}));
    const fs::path log = tmp / "out.log";
    fs::create_directories(tmp / "data");
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        setenv("PROBE_DISC", (tmp / "disc.iso").c_str(), 1);
        setenv("PROBE_MODULE", (tmp / "module.so").c_str(), 1);
        setenv("QV_BACKGROUND", "1", 1);
        setenv("QV_AUDIO", "0", 1);
        setenv("QV_TEST_ENDING", "7@40", 1);
        setenv("QV_ENDING_PICTURES", "1", 1);
        setenv("QV_PARTICLE", "0@20,4@22,5@24,13@26", 1);
        setenv("QV_SPAWN", "155@30,156@32,77@34,390@36", 1);
        setenv("QV_GALLERY", "1", 1);
        setenv("QV_TEXT_ARCHIVE", "notes", 1);
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(98);
        execl(WINDOW_PROBE, WINDOW_PROBE, "--window", "800x600", nullptr);
        _exit(99);
    }
    // The plane's model never loads: its request ends after 301 frames. A
    // sanitizer build on a busy machine draws a frame a second or slower, so
    // the wait follows the log (a frame line every 30 frames): it ends when
    // the log stops growing for three minutes, not after a fixed time.
    std::string out;
    int status = 0;
    bool ended = false;
    int quiet = 0;
    for (int waited = 0; waited < 20 * 60000 && quiet < 180000; waited += 100) {
        const std::size_t before = out.size();
        out = test_support::readText(log);
        if (out.find("model did not load") != std::string::npos || out.find("FATAL") != std::string::npos) break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        quiet = out.size() == before ? quiet + 100 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The gallery's magenta picture on the screen, under the text archive's
    // translucent window (both open at the same place): purple pixels.
    prism::test::Screen s;
    std::size_t magenta = 0;
    for (int i = 0; i < 50 && magenta < 48u * 32; ++i) {
        magenta = 0;
        if (xvfb.screen(s)) {
            for (uint32_t y = 0; y < s.height; ++y)
                for (uint32_t x = 0; x < s.width; ++x) {
                    const uint8_t* p = s.at(x, y);
                    if (p[0] >= 24 && std::abs(p[0] - p[2]) <= 4 && p[0] - p[1] >= 10) ++magenta;
                }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (const char* dir = std::getenv("MENU_WINDOW_PNG")) s.write_png(std::string(dir) + "/7-viewers.png");
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    out = test_support::readText(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
    EXPECT_GE(magenta, 48u * 32) << "the gallery's picture at zoom 1";

    // Particles: effect table 8 at 150 ahead and 100 up; the early fire
    // effect from the resource archive into an emitter; the one whose
    // resource is missing; row 13 ignored.
    EXPECT_NE(out.find("effect 8 at 100000 110000 100000 up 0 1000 0 (+16)"), std::string::npos) << out;
    EXPECT_NE(out.find("[particles] kome_A.pcr: effect table 8"), std::string::npos) << out;
    EXPECT_NE(out.find("resource elh_fire_a.pcr type 4b485f45 from the archive 1"), std::string::npos) << out;
    EXPECT_NE(out.find("emitter from 803d990c 80001100 80001200 0"), std::string::npos) << out;
    EXPECT_NE(out.find("[particles] elh_fire_a.pcr + honoo1.bti: emitter"), std::string::npos) << out;
    EXPECT_NE(out.find("[particles] elh_fire_b.pcr: resource not found"), std::string::npos) << out;
    EXPECT_EQ(count(out, "[particles]"), 3u) << out;
    EXPECT_NE(out.find("emitter at 100000 110000 100000 up 0 1000 0 rest 0 0"), std::string::npos) << out;

    // Spawns: the toy car at once (its model is loaded), 200 ahead and 20
    // up, at both positions, with the player's word; type 77 asks for its
    // model and is spawned on the retry 30 frames later; 390 is past the
    // type table; the plane waits for a model that never loads.
    EXPECT_NE(out.find("create type 155 arg -1"), std::string::npos) << out;
    EXPECT_NE(out.find("[spawn] car (type 155): actor"), std::string::npos) << out;
    EXPECT_NE(out.find("actor 0 at 100000 30000 150000 / 100000 30000 150000 word cafe0001"), std::string::npos) << out;
    EXPECT_NE(out.find("load model 3"), std::string::npos) << out;
    EXPECT_NE(out.find("[spawn] type (type 77): actor"), std::string::npos) << out;
    EXPECT_NE(out.find("[spawn] QV_SPAWN type 390 refused"), std::string::npos) << out;
    EXPECT_NE(out.find("load model 2"), std::string::npos) << out;
    EXPECT_NE(out.find("[spawn] plane (type 156): model did not load"), std::string::npos) << out;
    EXPECT_EQ(out.find("create type 156"), std::string::npos) << out;

    // The ending: rank 7 takes the one-V-sign picture from the disc; shadow
    // then picture at the right edge 624 with the ending's alpha, until the
    // ending frame passes 1979 (11 ending frames, the first 4 drawn).
    EXPECT_NE(out.find("[gallery] test: ending scene, rank 7"), std::string::npos) << out;
    EXPECT_NE(out.find("[gallery] /Ending/ollo_g.bti loaded (48x32 format 5)"), std::string::npos) << out;
    EXPECT_NE(out.find("colour 11223344\nsprite 578 450 48 32 alpha 128 at ending frame 1976\n"
                       "colour aabbccdd\nsprite 576 448 48 32 alpha 128 at ending frame 1976\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ending draws 11 sprites 8"), std::string::npos) << out;

    // The gallery and the text archive, open from the start: the missing
    // members logged once each, the event's note drawn (no game font here).
    EXPECT_EQ(count(out, "[gallery] /Game/game_usa.szp#pennik/roomname/e_kyukei.bti: not found or not decodable"), 1u)
        << out;
    EXPECT_EQ(count(out, "not found or not decodable"), 15u) << out;
    EXPECT_NE(out.find("[text] game font not found"), std::string::npos) << out;
}

}  // namespace
