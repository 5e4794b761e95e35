#include "prism/imgui/standalone_window.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "prism/sdl/sdl3.h"
#include "tests/prism/platform/xvfb_display.h"

// The system's D-Bus library and Mesa's GLX (the SDL renderer on Xvfb) keep
// buffers to the end of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libgallium\nleak:libLLVM\nleak:libGLX_mesa.so\n";
}

namespace {

constexpr prism::sdl::Uint32 kEscapeScancode = 41;

prism::sdl::SDL_Event keyEvent(prism::sdl::Uint32 type) {
    prism::sdl::SDL_Event e{};
    e.key.type = type;
    e.key.scancode = kEscapeScancode;
    e.key.key = 0x1Bu;  // the Escape key's code
    e.key.down = type == prism::sdl::SDL_EVENT_KEY_DOWN;
    return e;
}

// A tap whose press and release both wait for one frame (a slow frame, or a
// quick key) still reaches ImGui as a press.
TEST(StandaloneWindow, APressAndReleaseInOneFrameIsStillAPress) {
    prism_test::XvfbDisplay x;
    if (!x.start("800x600x24")) GTEST_SKIP() << "Xvfb did not start";
    prism::imgui::StandaloneWindow window;
    std::string why;
    ASSERT_TRUE(window.open("standalone test", 320, 200, why)) << why;
    auto nothing = [] {};
    for (int i = 0; i < 3; ++i) window.frame(nothing, 0);

    prism::sdl::SDL_Event down = keyEvent(prism::sdl::SDL_EVENT_KEY_DOWN);
    prism::sdl::SDL_Event up = keyEvent(prism::sdl::SDL_EVENT_KEY_UP);
    ASSERT_TRUE(prism::sdl::SDL_PushEvent(&down));
    ASSERT_TRUE(prism::sdl::SDL_PushEvent(&up));
    int presses = 0;
    for (int i = 0; i < 4; ++i)
        window.frame([&] { presses += ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ? 1 : 0; }, 0);
    EXPECT_EQ(presses, 1);
    window.close();
}

}  // namespace
