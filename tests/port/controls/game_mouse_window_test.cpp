// The game-menu mouse with the real mouse over a real window on a private
// Xvfb: the pointer's place in the window maps into the game's 640x480
// picture, fitted by the height in a window wider than 4:3 (pillar boxes)
// and by the width in a taller one, and lands on the menu item under it; a
// right click is B.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "prism/gfx/gpu.h"
#include "prism/platform/window.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/pad/game_mouse.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/support/x_windows.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace {

using namespace th;
constexpr u32 kMenu = 0x80320000;

void pump() {
    for (int i = 0; i < 5; ++i) prism::platform::window::poll_events();
}

// The pointer moved there; a middle click tells SDL2 where it is on this
// Xvfb (the game menu reads only the left and right buttons).
void pointAt(double x, double y) {
    test_support::xdotool(
        "", "mousemove " + std::to_string(std::lround(x)) + " " + std::to_string(std::lround(y)) + " click 2");
    pump();
}

TEST(GameMouseWindow, TheMouseOverTheWindowLandsOnTheItemUnderIt) {
    prism_test::XvfbDisplay xvfb;
    if (!xvfb.start("1600x1200x24")) GTEST_SKIP() << "no Xvfb";
    prism::platform::window::Config config;
    config.app_name = "Game mouse";
    config.x = 0;
    config.y = 0;
    config.width = 1000;
    config.height = 500;
    prism::platform::window::configure(config);
    ASSERT_TRUE(prism::platform::window::initialize_sdl());
    ASSERT_TRUE(prism::platform::window::register_user_events());
    ASSERT_TRUE(prism::platform::window::create_window(prism::gfx::gpu::kBackendVulkan));
    prism::platform::window::show_window();
    const std::string window = test_support::findVisibleWindow("", "Game mouse");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(test_support::focusWindow("", window));
    pump();

    freshMemory();
    ver::current().release = ver::Release::Usa;
    wr32(0x804D80A0, 3);
    wr32(0x804D8404, kMenu);
    wr8(kMenu + 1, 0);
    unsetenv("QV_TEST_MOUSE");
    recomp::pad::resetGameMouseForTests();
    auto item = [] {
        prism::pad::HostPadStatus s[4];
        return recomp::pad::applyGameMouse(s);
    };

    // 1000 x 500 is wider than 4:3: the picture is 500/480 of the game's
    // size, centred with boxes left and right.
    double scale = 500.0 / 480.0, left = (1000 - 640 * scale) / 2;
    pointAt(left + 328 * scale, 295 * scale);  // the centre of item 2
    EXPECT_EQ(item(), 2);
    pointAt(left + 122.5 * scale, 182.5 * scale);
    EXPECT_EQ(item(), 0);
    pointAt(left / 2, 250);  // on a box: outside the picture
    EXPECT_EQ(item(), -1);

    // 700 x 1000 is taller: 700/640 of the game's size, boxes above and below.
    prism::platform::window::set_window_size(700, 1000);
    for (int i = 0; i < 200 && prism::platform::window::get_window_size().height != 1000; ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(prism::platform::window::get_window_size().width, 700u);
    ASSERT_EQ(prism::platform::window::get_window_size().height, 1000u);
    scale = 700.0 / 640.0;
    const double top = (1000 - 480 * scale) / 2;
    pointAt(534.5 * scale, top + 339 * scale);  // item 3
    EXPECT_EQ(item(), 3);
    pointAt(224.5 * scale, top + 236 * scale);  // item 1
    EXPECT_EQ(item(), 1);

    // A right click there presses B for three reads.
    test_support::xdotool("", "mousedown 3");
    pump();
    prism::pad::HostPadStatus s[4];
    s[0].error = -1;
    recomp::pad::applyGameMouse(s);
    EXPECT_EQ(s[0].buttons, 0x0200);
    EXPECT_EQ(s[0].error, 0);
    test_support::xdotool("", "mouseup 3");
    pump();
    prism::platform::window::shutdown();
}

}  // namespace
