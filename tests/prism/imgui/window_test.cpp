// ImGui in a real window on a private Xvfb: what reaches the X screen
// through the surface, across a resize and a lost surface.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "prism/base/log_sink.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/present.h"
#include "prism/gfx/render_worker.h"
#include "prism/imgui/integration.h"
#include "prism/platform/sdl_glue.h"
#include "window_rig.h"

// The system's D-Bus library (used by SDL2), the CPU drivers and Mesa's GLX
// (the SDL renderer on Xvfb) keep buffers after they are done; they are not
// ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n"
           "leak:libGLX_mesa.so\n";
}

namespace {

void magentaWindow(float x, float y, float w, float h) {
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 0, 1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("magenta", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Tandry");
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

class ImGuiWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!rig.start(prism::gfx::gpu::kBackendVulkan, why)) GTEST_SKIP() << "no window: " << why;
    }
    void TearDown() override { rig.stop(); }
    size_t magentaOnScreen() {
        prism::test::Screen screen;
        EXPECT_TRUE(rig.screen(screen));
        if (const char* keep = std::getenv("PRISM_IMGUI_TEST_PNG")) screen.write_png(keep);
        return screen.count(255, 0, 255);
    }
    prism::test::WindowRig rig;
};

TEST_F(ImGuiWindow, AnImGuiWindowReachesThePresentedFrame) {
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(rig.frame([] { magentaWindow(100, 80, 200, 150); }));
    const size_t seen = magentaOnScreen();
    // The window's area less its rounded corners and the text.
    EXPECT_GT(seen, size_t(200 * 150 * 9 / 10));
    EXPECT_LE(seen, size_t(200 * 150));
}

prism::sdl::SDL_Event keyEvent(prism::sdl::Uint32 type, prism::sdl::Uint32 scancode, prism::sdl::Uint32 code) {
    prism::sdl::SDL_Event e{};
    e.key.type = type;
    e.key.scancode = scancode;
    e.key.key = code;
    e.key.down = type == prism::sdl::SDL_EVENT_KEY_DOWN;
    return e;
}

// ImGui reads key state once a frame; events that wait for one frame (a slow
// frame, or a quick tap) must still reach it as the presses and holds they are.
TEST_F(ImGuiWindow, KeysTappedWithinOneFrameAreStillPressesAndAKeyDownAgainStaysDown) {
    constexpr prism::sdl::Uint32 kEscape = 41, kA = 4;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(rig.frame([] {}));
    struct Case {
        const char* name;
        std::vector<std::pair<prism::sdl::Uint32, prism::sdl::Uint32>> events;  // type, scancode
        int escapePresses, aPresses;
        bool aDownAtEnd;
    };
    const prism::sdl::Uint32 kDown = prism::sdl::SDL_EVENT_KEY_DOWN, kUp = prism::sdl::SDL_EVENT_KEY_UP;
    const Case cases[] = {
        {"one tap", {{kDown, kEscape}, {kUp, kEscape}}, 1, 0, false},
        {"two keys tapped", {{kDown, kEscape}, {kUp, kEscape}, {kDown, kA}, {kUp, kA}}, 1, 1, false},
        {"tapped then held", {{kDown, kA}, {kUp, kA}, {kDown, kA}}, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [type, scancode] : c.events) {
            prism::sdl::SDL_Event e = keyEvent(type, scancode, scancode == kEscape ? 0x1Bu : 'a');
            ASSERT_TRUE(prism::sdl::SDL_PushEvent(&e));
        }
        int escapes = 0, as = 0;
        bool aDown = false;
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(rig.frame([&] {
                escapes += ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ? 1 : 0;
                as += ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false) ? 1 : 0;
                aDown = ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_A));
            }));
        EXPECT_EQ(escapes, c.escapePresses);
        EXPECT_EQ(as, c.aPresses);
        EXPECT_EQ(aDown, c.aDownAtEnd);
        if (aDown) {
            prism::sdl::SDL_Event up = keyEvent(kUp, kA, 'a');
            ASSERT_TRUE(prism::sdl::SDL_PushEvent(&up));
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(rig.frame([] {}));
        }
    }
}

TEST_F(ImGuiWindow, ResizeAndALostSurfaceAreRecoveredFrom) {
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(rig.frame([] { magentaWindow(0, 0, 100, 100); }));
    prism::platform::window::set_window_size(720, 540);
    bool resized = false;
    for (int i = 0; i < 20 && !resized; ++i) {
        rig.frame([] { magentaWindow(0, 0, 100, 100); });
        for (const PrismEvent& e : rig.last_events()) resized |= e.type == PRISM_EVENT_RESIZED;
    }
    EXPECT_TRUE(resized);
    for (int i = 0; i < 3; ++i) rig.frame([] { magentaWindow(600, 400, 100, 100); });
    EXPECT_EQ(prism::gfx::gpu::graphics_config().surface.width,
              prism::platform::window::get_window_size().native_width);
    EXPECT_GT(magentaOnScreen(), size_t(100 * 100 * 9 / 10));

    // The next acquisition reports a lost surface: it is released, made anew
    // on a later frame, and ImGui shows again.
    prism::gfx::debug_force_acquire_status(WGPUSurfaceGetCurrentTextureStatus_Lost);
    rig.frame([] { magentaWindow(0, 0, 50, 50); });
    for (int i = 0; i < 5; ++i) rig.frame([] { magentaWindow(300, 200, 120, 120); });
    EXPECT_TRUE(prism::gfx::gpu::has_surface());
    EXPECT_GT(magentaOnScreen(), size_t(120 * 120 * 9 / 10));
}

std::vector<std::string> g_imguiLines;

extern "C" void keepImGuiLine(int level, const char* module, const char* message, size_t length) {
    fprintf(stderr, "[%s] [%s] %.*s\n", prism::log_level_name(level), module, int(length), message);
    if (std::string(module) == "prism::imgui")
        g_imguiLines.push_back(std::string(prism::log_level_name(level)) + ": " + std::string(message, length));
}

// The window and SDL renderer the platform makes when it has no GPU, with
// only the render worker beside them (the frame core's buffers are not
// needed to see what ImGui says and does here).
TEST(ImGuiNullBackEnd, SaysOnceAtStartUpThatItShowsNoImGuiWindows) {
    namespace win = prism::platform::window;
    prism::test::XvfbScreen xvfb;
    std::string why;
    if (!xvfb.start(why)) GTEST_SKIP() << why;
    win::Config config;
    config.width = 640;
    config.height = 480;
    win::configure(config);
    ASSERT_TRUE(win::initialize_sdl());
    ASSERT_TRUE(win::register_user_events());
    ASSERT_TRUE(win::create_window(win::kBackendNull));
    ASSERT_TRUE(win::create_renderer()) << prism::sdl::SDL_GetError();
    prism::gfx::render_worker::start();
    const std::string dir = xvfb.folder() + "/config";
    std::filesystem::create_directories(dir);

    g_imguiLines.clear();
    const PrismLogSinkCallback previous = prism::log_callback();
    prism::set_log_callback(&keepImGuiLine);
    ASSERT_TRUE(prism::imgui::initialize(dir.c_str()));
    EXPECT_TRUE(prism::imgui::initialize_backends());
    // Frames with an ImGui window on them repeat nothing.
    for (int i = 0; i < 3; ++i) {
        prism::imgui::new_frame(win::get_window_size());
        magentaWindow(100, 80, 200, 150);
        const prism::imgui::DrawData snapshot = prism::imgui::snapshot_draw_data();
        EXPECT_TRUE(snapshot.valid());
        prism::imgui::render(nullptr, snapshot);
    }
    prism::imgui::shutdown();
    prism::set_log_callback(previous);
    prism::gfx::render_worker::stop();
    win::shutdown();

    ASSERT_EQ(g_imguiLines.size(), 1u);
    EXPECT_EQ(g_imguiLines[0],
              "warning: The SDL renderer back end shows no ImGui windows: the menu, overlays and viewers stay hidden");
}

}  // namespace
