// The program's real window on a private Xvfb whose screen is read back, with
// a test title's game frames in it: the "Press F1" hint over the first
// frames, F1 opening the menu over the game and F1 closing it again, and the
// program ending cleanly. The screens are kept as PNG files when
// MENU_WINDOW_PNG names a folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/port/menu/probe_run.h"
#include "tests/recomp/console/audio/jai_archive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/x_windows.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

struct Child {
    pid_t pid = -1;
    fs::path log;
    int wait(int seconds = 60) { return test_support::waitForExit(pid, std::chrono::seconds(seconds)); }
};

// The pixels of the game's clear colour and of the menu's title bar.
bool isClear(const uint8_t* p) { return std::abs(p[0] - 24) < 8 && std::abs(p[1] - 40) < 8 && std::abs(p[2] - 64) < 8; }
std::size_t titleBarPixels(const prism::test::Screen& s) { return s.count(41, 74, 122, 4); }

class MenuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!xvfb.start(why)) GTEST_SKIP() << why;
        // The disc holds the title and the sound library's archive.
        ASSERT_TRUE(
            probetest::buildTitle(GX_ENDLESS_DIR, tmp.path(), why,
                                  {{"AudioRes/JaiInit.aaf", jai_test::archiveText({{"se_all", 0, 0x2200},
                                                                                   {"bgm_title", 0x2200, 0x800},
                                                                                   {"bgm_hall", 0x2A00, 0x900},
                                                                                   {"bgm_again", 0x2200, 0x800}})}}))
            << why;
    }

    Child start(const char* menuTab = nullptr, const char* clicks = nullptr, const char* subTab = nullptr) {
        Child c;
        c.log = tmp / "out.log";
        probetest::ProbeRun r{WINDOW_PROBE, tmp.path(), tmp / "data", c.log, {"--window", "800x600"}};
        if (menuTab) r.env.emplace_back("QV_MENU", menuTab);
        if (clicks) r.env.emplace_back("QV_MENU_CLICK", clicks);
        if (subTab) r.env.emplace_back("QV_MENU_TAB", subTab);
        c.pid = probetest::startProbe(r);
        return c;
    }

    // Waits (bounded) until the screen passes the check; the screen is kept.
    bool screenUntil(prism::test::Screen& s, const std::function<bool(const prism::test::Screen&)>& ok,
                     int ms = 30000) {
        for (int waited = 0; waited < ms; waited += 100) {
            if (xvfb.screen(s) && ok(s)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void keep(const prism::test::Screen& s, const char* name) {
        if (const char* dir = std::getenv("MENU_WINDOW_PNG")) s.write_png(std::string(dir) + "/" + name + ".png");
    }

    prism::test::XvfbScreen xvfb;
    test_support::TempDir tmp{"menu-window"};
};

// The triangle's apex (red) and the clear colour beside it, in a 4:3 picture
// that fills the 800 x 600 window.
bool gameShown(const prism::test::Screen& s) {
    if (s.width < 800 || s.height < 600) return false;
    const uint8_t* apex = s.at(400, 100);
    return apex[0] > 180 && apex[1] < 80 && apex[2] < 80 && isClear(s.at(700, 500));
}

TEST_F(MenuWindow, F1OpensTheMenuOverTheGameAndClosesIt) {
    Child c = start();
    prism::test::Screen s;
    ASSERT_TRUE(screenUntil(s, gameShown)) << test_support::readText(c.log);
    // The hint sits top left over the first frames: darker than the clear colour.
    const bool hint = screenUntil(
        s,
        [](const prism::test::Screen& sc) { return gameShown(sc) && !isClear(sc.at(30, 25)) && sc.at(30, 25)[2] < 40; },
        5000);
    keep(s, "1-game-and-hint");
    EXPECT_TRUE(hint) << "the Press F1 hint";
    EXPECT_EQ(titleBarPixels(s), 0u) << "no menu yet";

    const std::string window = test_support::findVisibleWindow("", "Tandry");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(test_support::pressKeys("", window, "F1"));
    // The menu: its title bar over the game, the game still drawn around it.
    ASSERT_TRUE(screenUntil(s, [](const prism::test::Screen& sc) { return titleBarPixels(sc) > 5000; }))
        << test_support::readText(c.log);
    keep(s, "2-menu-open");
    EXPECT_TRUE(isClear(s.at(790, 590)));
    EXPECT_FALSE(isClear(s.at(400, 300))) << "the menu's window in the middle";

    ASSERT_TRUE(test_support::pressKeys("", window, "F1"));
    ASSERT_TRUE(screenUntil(s, [](const prism::test::Screen& sc) { return gameShown(sc) && titleBarPixels(sc) == 0; }))
        << test_support::readText(c.log);
    keep(s, "3-menu-closed");

    kill(c.pid, SIGTERM);
    EXPECT_EQ(c.wait(), 0) << test_support::readText(c.log);
    const std::string log = test_support::readText(c.log);
    EXPECT_NE(log.find("[ui] \"Press F1\" hint shown"), std::string::npos) << log;
    EXPECT_NE(log.find("[ui] menu size 100% (auto; auto 100%, fits 125%; window 800x600"), std::string::npos) << log;
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
    // ImGui's file keeps the size the menu was laid out at.
    const std::string ini = test_support::readText(tmp / "data" / "Quellhaven Recompiled" / "imgui.ini");
    EXPECT_NE(ini.find("[QVUiScale][Tandry  (F1)###Quellhaven PC  (F1)]\nScale=1.000\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Window][###Quellhaven PC  (F1)]\nPos=60,100\nSize=680,400\n"), std::string::npos) << ini;
    // Nothing was changed in the menu: it wrote no settings.
    EXPECT_FALSE(fs::exists(tmp / "data" / "Quellhaven Recompiled" / "settings.ini"));
}

// The menu opened at start on its Sound page: the jukebox lists what the
// disc's archive holds, read through the DVD layer.
TEST_F(MenuWindow, TheSoundPageListsTheDiscsMusic) {
    Child c = start("Sound");
    prism::test::Screen s;
    ASSERT_TRUE(screenUntil(s, [](const prism::test::Screen& sc) { return titleBarPixels(sc) > 5000; }))
        << test_support::readText(c.log);
    // A few frames for the page to settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(xvfb.screen(s));
    keep(s, "4-sound-page");
    kill(c.pid, SIGTERM);
    EXPECT_EQ(c.wait(), 0);
    const std::string log = test_support::readText(c.log);
    EXPECT_NE(log.find("[jukebox] 4 sequences in JaiInit.aaf"), std::string::npos) << log;
}

// The Debug page through the click script: the info overlay turned on (its
// window at the top right over the game, which this title never makes
// playing) and the particle report switched on and saved at once; the menu
// closed again leaves the overlay.
TEST_F(MenuWindow, TheDebugPageTurnsOnTheInfoOverlayAndSavesTheSwitches) {
    Child c = start(nullptr,
                    "5:open=Enhancements/Debug;10:Info overlay (F3);12:Particle manager report (JUTReport);14:close");
    prism::test::Screen s;
    // The overlay: a dark half-transparent window at the top right.
    auto overlay = [](const prism::test::Screen& sc) {
        if (!gameShown(sc)) return false;
        const uint8_t* p = sc.at(780, 14);
        return !isClear(p) && p[2] < 50 && titleBarPixels(sc) == 0;
    };
    ASSERT_TRUE(screenUntil(s, overlay)) << test_support::readText(c.log);
    keep(s, "5-info-overlay");
    EXPECT_TRUE(isClear(s.at(400, 590)));
    kill(c.pid, SIGTERM);
    EXPECT_EQ(c.wait(), 0) << test_support::readText(c.log);
    const std::string log = test_support::readText(c.log);
    EXPECT_NE(log.find("[menu-click] Info overlay (F3)"), std::string::npos) << log;
    EXPECT_NE(log.find("[menu-click] Particle manager report (JUTReport)"), std::string::npos) << log;
    const std::string ini = test_support::readText(tmp / "data" / "Quellhaven Recompiled" / "settings.ini");
    EXPECT_NE(ini.find("[debug]\nparticle_report=true\n"), std::string::npos) << ini;
}

// The Debug page drawn over the game: its switches and the warp table,
// disabled while the game is not playing; then F3 over the game.
TEST_F(MenuWindow, TheDebugPage) {
    Child c = start(nullptr, nullptr, "Debug");
    prism::test::Screen s;
    ASSERT_TRUE(screenUntil(s, [](const prism::test::Screen& sc) { return titleBarPixels(sc) > 5000; }))
        << test_support::readText(c.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(xvfb.screen(s));
    keep(s, "6-debug-page");
    // F1 closes the menu, F3 shows the info overlay over the game.
    const std::string window = test_support::findVisibleWindow("", "Tandry");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(test_support::pressKeys("", window, "F1"));
    ASSERT_TRUE(screenUntil(s, [](const prism::test::Screen& sc) { return gameShown(sc) && titleBarPixels(sc) == 0; }));
    ASSERT_TRUE(test_support::pressKeys("", window, "F3"));
    EXPECT_TRUE(screenUntil(s, [](const prism::test::Screen& sc) {
        const uint8_t* p = sc.at(780, 14);
        return gameShown(sc) && !isClear(p) && p[2] < 50;
    })) << test_support::readText(c.log);
    kill(c.pid, SIGTERM);
    EXPECT_EQ(c.wait(), 0) << test_support::readText(c.log);
    EXPECT_EQ(test_support::readText(c.log).find("FATAL"), std::string::npos);
}

// Every page drawn over the game, opened in turn by the click script and
// kept as a picture when MENU_WINDOW_PNG names a folder; switches on the
// Visuals, Enhancements and Game pages pressed as a player would, and
// written when the menu closes.
TEST_F(MenuWindow, EveryPageOverTheGameAndItsSwitchesSaved) {
    const std::vector<std::string> pages = {"Visuals/General",
                                            "Visuals/Rendering",
                                            "Visuals/Enhanced lighting",
                                            "Sound",
                                            "Controls",
                                            "Enhancements/General",
                                            "Enhancements/Gameplay",
                                            "Enhancements/Silly",
                                            "Enhancements/Unused content",
                                            "Enhancements/Debug",
                                            "Game"};
    std::string script;
    int frame = 5;
    for (const std::string& p : pages) {
        script += std::to_string(frame) + ":open=" + p + ";";
        frame += 15;
    }
    // Each due once the one before it is done.
    for (const char* step :
         {"open=Visuals/General", "VSync", "open=Visuals/Rendering", "Integer-accurate TEV",
          "open=Enhancements/Gameplay", "Always ride the Hoovrix", "open=Enhancements/Unused content",
          "Scryglass camera", "open=Game", "Make this installation portable...", "Cancel##portable", "close"})
        script += std::to_string(frame) + ":" + step + ";";
    Child c = start(nullptr, script.c_str());
    prism::test::Screen s;
    for (const std::string& p : pages) {
        const std::string line = "[menu-click] open=" + p + " frame";
        bool seen = false;
        for (int i = 0; i < 300 && !seen; ++i) {
            seen = test_support::readText(c.log).find(line) != std::string::npos;
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(seen) << line << "\n" << test_support::readText(c.log);
        // The page's first frame can take a while on a slow (sanitized,
        // loaded) build: the screen is read again, bounded, until it shows.
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 250 : 100));
            ASSERT_TRUE(xvfb.screen(s));
            if (titleBarPixels(s) > 5000u) break;
        }
        std::string name = "page-" + p;
        for (char& ch : name)
            if (ch == '/' || ch == ' ') ch = '-';
        keep(s, name.c_str());
        EXPECT_GT(titleBarPixels(s), 5000u) << p;
    }
    const fs::path ini = tmp / "data" / "Quellhaven Recompiled" / "settings.ini";
    for (int i = 0; i < 300 && test_support::readText(c.log).find("[menu-click] close") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(c.pid, SIGTERM);
    EXPECT_EQ(c.wait(), 0) << test_support::readText(c.log);
    const std::string log = test_support::readText(c.log);
    EXPECT_NE(log.find("[menu-click] close"), std::string::npos) << log;
    EXPECT_NE(log.find("[data] make portable: confirm"), std::string::npos) << log;
    EXPECT_NE(log.find("[menu-click] Cancel##portable"), std::string::npos) << log;
    const std::string text = test_support::readText(ini);
    for (const char* want : {"vsync=false", "integer_tev=false", "always_ride=true", "scg_camera=true"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_FALSE(fs::exists(tmp / "portable")) << "nothing moved";
}

// QV_MENU_TAB names a Visuals page: the menu opens on it and holds it, and
// its switch pressed there is saved.
TEST_F(MenuWindow, MenuTabReachesTheRenderingPage) {
    Child c = start(nullptr, "10:Integer-accurate TEV;14:close", "Rendering");
    for (int i = 0; i < 600 && test_support::readText(c.log).find("[menu-click] close") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(c.pid, SIGTERM);
    EXPECT_EQ(c.wait(), 0) << test_support::readText(c.log);
    const std::string log = test_support::readText(c.log);
    EXPECT_NE(log.find("[menu-click] Integer-accurate TEV frame"), std::string::npos) << log;
    const std::string ini = test_support::readText(tmp / "data" / "Quellhaven Recompiled" / "settings.ini");
    EXPECT_NE(ini.find("integer_tev=false"), std::string::npos) << ini;
}

}  // namespace

// Holding Tab fast-forwards the game: ">> Fast-forward" at the top right
// over the game while it is held, the guest's retraces far ahead of the
// frames shown; letting go brings both back.
TEST_F(MenuWindow, HoldingTabFastForwards) {
    Child c = start();
    prism::test::Screen s;
    ASSERT_TRUE(screenUntil(s, gameShown)) << test_support::readText(c.log);
    auto whiteTopRight = [](const prism::test::Screen& sc) {
        std::size_t n = 0;
        for (int y = 4; y < 40; ++y)
            for (int x = 560; x < 796; ++x) {
                const uint8_t* p = sc.at(x, y);
                n += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return n;
    };
    EXPECT_EQ(whiteTopRight(s), 0u);
    const std::string window = test_support::findVisibleWindow("", "Tandry");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(test_support::focusWindow("", window));
    test_support::xdotool("", "keydown Tab");
    const bool shown = screenUntil(
        s, [&](const prism::test::Screen& sc) { return whiteTopRight(sc) > 40; }, 10000);
    keep(s, "7-fast-forward");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    test_support::xdotool("", "keyup Tab");
    EXPECT_TRUE(shown) << test_support::readText(c.log);
    EXPECT_TRUE(screenUntil(s, [&](const prism::test::Screen& sc) { return gameShown(sc) && whiteTopRight(sc) == 0; }))
        << test_support::readText(c.log);
    kill(c.pid, SIGTERM);
    EXPECT_EQ(c.wait(), 0) << test_support::readText(c.log);
    // The last frame line: far more retraces than frames shown.
    const std::string log = test_support::readText(c.log);
    const std::size_t at = log.rfind("[frame] ");
    ASSERT_NE(at, std::string::npos) << log;
    unsigned presents = 0, retraces = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "[frame] %u presents, %u retraces", &presents, &retraces), 2) << log;
    EXPECT_GT(retraces, 4 * presents) << log;
}
