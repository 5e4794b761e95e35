// The controls window in the F1 menu, in a real window on a private Xvfb
// with the device on the CPU driver, driven with xdotool's keys and mouse
// clicks at the places the menu drew its widgets: F1 opens the menu, every
// tab of the controls window opens, a binding is captured from a pushed SDL
// key event (a gamepad's button is refused for the keyboard profile, a real
// key then taken), port 2 is given a controller, the Calibration tab widens
// the stick's dead zone, the DSU tab takes a typed server, and settings.ini
// holds all of it when F1 closes the menu. Screens are kept as PNG files
// when CONTROLS_WINDOW_PNG names a folder.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "port/base/data_location.h"
#include "port/base/settings.h"
#include "port/controls/controls.h"
#include "port/controls/controls_update.h"
#include "port/controls/controls_window.h"
#include "port/dsu/dsu.h"
#include "port/menu/f1_menu.h"
#include "port/menu/harness.h"
#include "port/menu/state.h"
#include "prism/gfx/gpu.h"
#include "prism/pad/gamepad.h"
#include "prism/pad/pad.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "tests/prism/pad/virtual_pad.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/x_windows.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

class ControlsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
        setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
        rig.on_input = [](const prism::sdl::SDL_Event& e) { port::menu::onKeyEvent(e); };
        std::string why;
        if (!rig.start(prism::gfx::gpu::kBackendVulkan, why)) GTEST_SKIP() << "no window: " << why;
        port::menu::Sources& s = port::menu::sources();
        s.controlsKeyEvent = port::controls::onMenuKeyEvent;
        s.drawControlsWindow = [](const std::string& tab) {
            if (!tab.empty()) port::controls::setRequestedTab(tab.c_str());
            return port::controls::drawWindow();
        };
        port::controls::Hooks hooks;
        hooks.blocksGameInput = port::menu::blocksGameInput;
        port::controls::setHooks(hooks);
        port::menu::init();
        prism::pad::PADInit();
        frames(3);
        window = test_support::findVisibleWindow("", "ImGui test");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(test_support::focusWindow("", window));
    }
    void TearDown() override {
        if (pad) prism::sdl::SDL_CloseJoystick(pad);
        if (padId) prism::sdl::SDL_DetachVirtualJoystick(padId);
        port::controls::setHooks({});
        rig.stop();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) rig.frame([] { port::menu::drawFrame(); });
    }
    // Frames until `ok` holds (bounded).
    bool until(const std::function<bool()>& ok, int limit = 120) {
        for (int i = 0; i < limit; ++i) {
            if (ok()) return true;
            frames(1);
        }
        return ok();
    }
    // The pointer moved there, then a press and a release of the left
    // button in frames of their own. SDL2 learns where the pointer is on
    // this Xvfb only from button events, so a click of the middle button
    // (which the menu does not use) comes first to move ImGui's mouse there.
    void click(float x, float y) {
        test_support::xdotool(
            "", "mousemove " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " mousedown 2 mouseup 2");
        frames(3);
        test_support::xdotool("", "mousedown 1");
        frames(2);
        test_support::xdotool("", "mouseup 1");
        frames(3);
    }
    // A widget where the menu drew it in the frame before.
    bool clickWidget(const std::string& label, int n = 0) {
        ImVec2 a, b;
        if (!port::menu::widgetRect(label.c_str(), a, b, n)) return false;
        click((a.x + b.x) / 2, (a.y + b.y) / 2);
        return true;
    }
    static ImGuiTabBar* barWith(const char* label) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int i = 0; i < g.TabBars.GetMapSize(); ++i)
            if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(i))
                for (const ImGuiTabItem& t : bar->Tabs)
                    if (std::string(bar->GetTabName(&t)) == label) return bar;
        return nullptr;
    }
    static std::string selected(const char* anyTab) {
        ImGuiTabBar* bar = barWith(anyTab);
        if (!bar) return "";
        const ImGuiTabItem* t = ImGui::TabBarFindTabByID(bar, bar->SelectedTabId);
        return t ? bar->GetTabName(t) : "";
    }
    bool clickTab(const char* label) {
        ImGuiTabBar* bar = barWith(label);
        if (!bar) return false;
        for (const ImGuiTabItem& t : bar->Tabs)
            if (std::string(bar->GetTabName(&t)) == label) {
                click(bar->BarRect.Min.x + t.Offset + t.Width / 2, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
                return until([&] { return selected(label) == label; }, 20);
            }
        return false;
    }
    void keep(const char* name) {
        frames(2);
        prism::test::Screen s;
        ASSERT_TRUE(rig.screen(s));
        if (const char* dir = std::getenv("CONTROLS_WINDOW_PNG")) s.write_png(std::string(dir) + "/" + name + ".png");
    }
    void key(const std::string& keys) { ASSERT_TRUE(test_support::pressKeys("", window, keys)); }
    // Keys held over a few frames, as a player holds them.
    void hold(const std::string& down, const std::string& up) {
        ASSERT_TRUE(test_support::focusWindow("", window));
        test_support::xdotool("", "keydown " + down);
        frames(3);
        test_support::xdotool("", "keyup " + up);
        frames(3);
    }

    test_support::TempDir tmp{"controls-window"};
    prism::test::WindowRig rig;
    std::string window;
    uint32_t padId = 0;
    prism::sdl::SDL_Joystick* pad = nullptr;
};

TEST_F(ControlsWindow, EveryTabWithKeysAndTheMouseAndItsSettingsReachSettingsIni) {
    key("F1");
    ASSERT_TRUE(until([] { return port::menu::isOpen(); }));
    frames(2);
    ASSERT_TRUE(clickTab("Controls"));
    ASSERT_EQ(selected("Controller"), "Controller") << "the controls window opens on its first tab";
    keep("1-controller");
    for (const char* tab : {"Ports", "Bindings", "Calibration", "DSU", "Online", "Controller"})
        ASSERT_TRUE(clickTab(tab)) << tab;
    for (const char* tab : {"Ports", "Bindings", "Calibration", "DSU", "Online"}) {
        ASSERT_TRUE(clickTab(tab)) << tab;
        keep((std::string("2-") + tab).c_str());
    }

    // Bindings: the keyboard profile follows port 1. A click on A's slot
    // waits for a key; a key pushed as an SDL event is taken.
    ASSERT_TRUE(clickTab("Bindings"));
    ASSERT_TRUE(clickWidget("E###bind.a.1"));
    ASSERT_TRUE(port::controls::captureActive());
    keep("3-capturing");
    prism::sdl::SDL_Event k = vpad::keyEvent(14, true);  // K
    ASSERT_TRUE(prism::sdl::SDL_PushEvent(&k));
    k = vpad::keyEvent(14, false);
    ASSERT_TRUE(prism::sdl::SDL_PushEvent(&k));
    ASSERT_TRUE(until([] { return !port::controls::captureActive(); }, 30));
    EXPECT_EQ(port::controls::settings().keyboard.slots[0].primary, (port::controls::InputRef{1, 14, 0}));

    // A's alternate slot: a gamepad's button is refused for the keyboard,
    // the slot keeps waiting; a real key is then taken.
    const prism::sdl::SDL_VirtualJoystickDesc d = vpad::padDesc("Window Pad");
    padId = prism::sdl::SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(padId, 0u) << prism::sdl::SDL_GetError();
    pad = prism::sdl::SDL_OpenJoystick(padId);
    prism::sdl::SDL_SetJoystickVirtualAxis(pad, 4, -32768);
    prism::sdl::SDL_SetJoystickVirtualAxis(pad, 5, -32768);
    ASSERT_TRUE(until([&] { return prism::pad::gamepad::find(padId) != nullptr; }, 30));
    // The pad takes port 1 (auto): the tab now follows its profile; back to the keyboard's by hand.
    frames(3);
    ASSERT_TRUE(clickWidget("Profile"));
    ASSERT_TRUE(clickWidget("Keyboard and mouse##keyboard"));
    ASSERT_TRUE(until([] { return port::controls::editedProfile(0) == "keyboard"; }, 10));
    ASSERT_TRUE(clickWidget("-###bind.a.2"));
    ASSERT_TRUE(port::controls::captureActive());
    prism::sdl::SDL_SetJoystickVirtualButton(pad, 0, true);
    frames(4);
    prism::sdl::SDL_SetJoystickVirtualButton(pad, 0, false);
    frames(4);
    EXPECT_TRUE(port::controls::captureActive()) << "a gamepad button is not a key";
    key("j");
    ASSERT_TRUE(until([] { return !port::controls::captureActive(); }, 30));
    EXPECT_EQ(port::controls::settings().keyboard.slots[0].alternate, (port::controls::InputRef{1, 13, 0}));

    // Ports: port 2 takes the pad; port 1 (auto) lets it go.
    ASSERT_TRUE(clickTab("Ports"));
    ASSERT_TRUE(clickWidget("device of port 2"));
    const std::string guid = prism::pad::gamepad::find(padId)->guid;
    const std::string name = prism::pad::gamepad::find(padId)->name;
    ASSERT_TRUE(clickWidget(name + "##pad:" + guid + "#0")) << name;
    ASSERT_TRUE(until([&] { return port::controls::runtimePort(1).deviceId == padId; }, 10));
    EXPECT_EQ(port::controls::settings().ports[1].device, "pad:" + guid + "#0");
    EXPECT_EQ(port::controls::runtimePort(0).deviceId, 0u);
    keep("4-port-2-reassigned");

    // Calibration: the pad's profile, its stick dead zone from 8 % to 12 %.
    ASSERT_TRUE(clickTab("Calibration"));
    ASSERT_TRUE(clickWidget("Profile"));
    ASSERT_TRUE(clickWidget(name + " (Xbox)##" + guid));
    ASSERT_TRUE(until([&] { return port::controls::editedProfile(0) == guid; }, 10));
    port::controls::Profile* p = port::controls::findProfile(guid);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->stickDeadzone, 0.08f);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(clickWidget("Dead zone/+"));
    EXPECT_FLOAT_EQ(p->stickDeadzone, 0.12f);
    EXPECT_FLOAT_EQ(p->cDeadzone, 0.08f) << "the C-stick's is its own";
    keep("5-calibration");
    // The stick's range as the game reads port 2: 10 % now falls in the dead zone.
    {
        prism::pad::HostPadStatus st[4];
        for (auto& s : st) s.error = -1;
        st[1].error = 0;
        st[1].stick_x = 13;
        st[1].substick_x = 13;
        port::controls::mapPadStatus(st);
        EXPECT_EQ(st[1].stick_x, 0);
        EXPECT_GT(st[1].substick_x, 0);
    }

    // DSU: on, and a server typed into its field.
    ASSERT_TRUE(clickTab("DSU"));
    ASSERT_TRUE(clickWidget("Enable DSU client"));
    ASSERT_TRUE(clickWidget("Servers"));
    test_support::xdotool("", "keydown ctrl keydown a");
    frames(3);
    test_support::xdotool("", "keyup a keyup ctrl");
    frames(2);
    test_support::xdotool("", "type --delay 30 '127.0.0.1:26799'");
    frames(3);
    // A change from elsewhere while the field is edited leaves the typed text.
    port::dsu::parseSettingsLine("controls.dsu", "layout", "playstation");
    frames(3);
    {
        std::lock_guard<std::mutex> lock(port::dsu::settingsMutex());
        EXPECT_EQ(port::dsu::settings().servers, "127.0.0.1:26760") << "nothing until Enter";
    }
    hold("Return", "Return");
    {
        std::lock_guard<std::mutex> lock(port::dsu::settingsMutex());
        EXPECT_TRUE(port::dsu::settings().enabled);
        EXPECT_EQ(port::dsu::settings().servers, "127.0.0.1:26799");
    }
    keep("6-dsu");

    // F1 closes the menu and settings.ini is written.
    key("F1");
    ASSERT_TRUE(until([] { return !port::menu::isOpen(); }));
    port::dsu::shutdown();
    const std::string ini = test_support::readText(port::settingsPath());
    for (const std::string& line :
         {std::string("\na=key:K\n"), std::string("\na.2=key:J\n"), "\nport2_device=pad:" + guid + "#0\n",
          std::string("\nport2_device_name=") + name, "[controls.pad." + guid + "]",
          std::string("\nstick_deadzone=0.12\n"),
          std::string("[controls.dsu]\nenabled=true\nservers=127.0.0.1:26799\nlayout=playstation\n")})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
}

}  // namespace
