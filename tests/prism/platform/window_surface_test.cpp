// The window's surface on the real WebGPU implementation, under a private
// Xvfb; and the renderer the platform uses when it has no GPU device.
#include <gtest/gtest.h>

#include "prism/base/log_sink.h"
#include "prism/platform/sdl_glue.h"
#include "prism/platform/window.h"
#include "xvfb_display.h"

// System libraries that keep memory past their shutdown: D-Bus (SDL2's
// screensaver calls) and Mesa's GLX (the SDL renderer on Xvfb).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libGLX_mesa.so\n"; }

namespace win = prism::platform::window;

namespace {

class WindowSurface : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new prism_test::XvfbDisplay;
        if (!display_->start()) GTEST_SKIP() << "Xvfb did not start";
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void TearDown() override { win::shutdown(); }
    static inline prism_test::XvfbDisplay* display_ = nullptr;
};

TEST_F(WindowSurface, DawnCreatesASurfaceForTheWindow) {
    win::configure({});
    ASSERT_TRUE(win::initialize_sdl());
    ASSERT_TRUE(win::create_window(4));
    win::show_window();
    WGPUInstance instance = wgpuCreateInstance(nullptr);
    ASSERT_NE(instance, nullptr);
    WGPUSurface surface = prism::platform::create_window_surface(instance, win::get_sdl_window());
    EXPECT_NE(surface, nullptr);
    EXPECT_EQ(prism::platform::create_window_surface(instance, nullptr), nullptr);
    EXPECT_EQ(prism::platform::create_window_surface(nullptr, win::get_sdl_window()), nullptr);
    // The surface goes before the instance (and the window after both).
    if (surface) wgpuSurfaceRelease(surface);
    wgpuInstanceRelease(instance);
}

TEST_F(WindowSurface, TheNullBackEndGetsARendererThatFollowsResizes) {
    win::Config config;
    config.width = 800;
    config.height = 600;
    win::configure(config);
    ASSERT_TRUE(win::initialize_sdl());
    ASSERT_TRUE(win::register_user_events());
    ASSERT_TRUE(win::create_window(win::kBackendNull));
    ASSERT_TRUE(win::create_renderer()) << prism::sdl::SDL_GetError();
    ASSERT_NE(win::get_sdl_renderer(), nullptr);
    win::show_window();
    ASSERT_TRUE(win::push_deferred_event(0));
    win::poll_events();
    int w = 0, h = 0;
    ASSERT_TRUE(prism::sdl::SDL_GetCurrentRenderOutputSize(win::get_sdl_renderer(), &w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    float sx = 0, sy = 0;
    ASSERT_TRUE(prism::sdl::SDL_GetRenderScale(win::get_sdl_renderer(), &sx, &sy));
    EXPECT_EQ(sx, 1.0f);
    win::destroy_window();  // renderer first, then the window
    EXPECT_EQ(win::get_sdl_renderer(), nullptr);
    EXPECT_EQ(win::get_sdl_window(), nullptr);
}

}  // namespace
