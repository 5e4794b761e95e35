// A real window under a virtual X server: frames presented through the
// surface, checked on the screen and in the PPM screenshot; resize and
// surface loss; ImGui drawn into the presented frame; shutdown in order.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prism/command_processor/register_state.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/present.h"
#include "prism/gfx/render_worker.h"
#include "prism/platform/window.h"
#include "prism/prism.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/platform/xvfb_display.h"

// The CPU drivers keep small allocations after the device goes (and libdbus
// for the window); kept loaded, the leak check can name and skip them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\nleak:"
           "libEGL_mesa.so\n";
}
namespace {
const bool kDriversPinned = [] {
    for (const char* lib : {"libvulkan_lvp.so", "libEGL_mesa.so.0"}) dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return true;
}();
}  // namespace

using namespace prism;
using namespace std::chrono_literals;

bool screen_pixel(uint32_t x, uint32_t y, uint8_t rgb[3]);

namespace {

// One virtual X server for the whole test program.
class XServer : public ::testing::Environment {
public:
    void SetUp() override {
        if (!xvfb_.start("1280x1024x24")) FAIL() << "no virtual X server could be started";
    }
    void TearDown() override { xvfb_.stop(); }

private:
    prism_test::XvfbDisplay xvfb_;
};
const auto* const kXServer = ::testing::AddGlobalTestEnvironment(new XServer);

std::mutex g_log_mutex;
std::vector<std::string> g_log;
void capture_log(int, const char* module, const char* message, size_t length) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.push_back(std::string(module ? module : "") + ": " + std::string(message, length));
    fprintf(stderr, "%s\n", g_log.back().c_str());
}
bool logged(const std::string& needle) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    for (const auto& l : g_log)
        if (l.find(needle) != std::string::npos) return true;
    return false;
}

// The window's pixels as the X server shows them (x11_capture.cpp).
bool near(const uint8_t* px, int r, int g, int b) {
    return std::abs(px[0] - r) <= 3 && std::abs(px[1] - g) <= 3 && std::abs(px[2] - b) <= 3;
}

class WindowFrames : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::temp_path("window");
        std::filesystem::create_directories(dir_);
        PrismConfig cfg{};
        cfg.app_name = "Prism window test";
        cfg.config_dir = dir_.c_str();
        cfg.cache_dir = dir_.c_str();
        cfg.backend = 4;  // Vulkan
        cfg.allow_cpu_adapter = 1;
        cfg.window_width = 640;
        cfg.window_height = 480;
        cfg.log_callback = capture_log;
        gfx::debug_set_buffer_size_shift(3);  // a CPU device: keep memory small
        info_ = prism_initialize(0, nullptr, &cfg);
    }
    void TearDown() override { prism_shutdown(); }

    // One frame: the EFB cleared to `clear` (the GX side records each
    // frame's first EFB pass with the copy clear colour), an ImGui window
    // with a red background at (20, 20) when `with_imgui`.
    bool frame(const float clear[4], bool with_imgui) {
        prism_update();
        command_processor::g_register_state.clear_color = {clear[0], clear[1], clear[2], clear[3]};
        if (!prism_begin_frame()) return false;
        if (with_imgui) {
            ImGui::SetNextWindowPos(ImVec2(20, 20));
            ImGui::SetNextWindowSize(ImVec2(200, 120));
            ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 0, 0, 1));
            ImGui::Begin("Prism test window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoDecoration);
            ImGui::Text("hello");
            ImGui::End();
            ImGui::PopStyleColor();
        }
        prism_end_frame();
        return true;
    }

    std::string dir_;
    PrismInfo info_{};
};

}  // namespace

TEST_F(WindowFrames, PresentsTheFrameWithImGuiOnTopAndWritesTheScreenshot) {
    EXPECT_EQ(info_.backend, 4u);
    EXPECT_NE(info_.window, nullptr);
    EXPECT_EQ(info_.window_size.fb_width, 640u);
    EXPECT_TRUE(logged("Prism initializing"));
    EXPECT_TRUE(logged("Using framebuffer size 640x480 scale"));
    ASSERT_TRUE(gfx::gpu::has_surface());
    prism_set_present_timing(true);
    const float blue[4] = {0.2f, 0.4f, 0.6f, 1};
    int presented = 0;
    for (int i = 0; i < 30; ++i) presented += frame(blue, true);
    EXPECT_GE(presented, 25);
    gfx::render_worker::wait_idle();
    const std::string shot = dir_ + "/shot.ppm";
    prism_request_screenshot(shot.c_str());
    ASSERT_TRUE(frame(blue, true));
    gfx::render_worker::wait_idle();
    ASSERT_TRUE(prism_wait_frame_completed(prism_frame_count(), 10'000'000'000ull));

    test::Ppm ppm;
    ASSERT_TRUE(test::read_ppm(shot, ppm));
    EXPECT_EQ(ppm.width, 640u);
    EXPECT_EQ(ppm.height, 480u);
    // The screenshot is the game's picture: ImGui is drawn later, at present.
    size_t wrong = 0;
    for (uint32_t y = 0; y < ppm.height; ++y)
        for (uint32_t x = 0; x < ppm.width; ++x) wrong += !near(ppm.at(x, y), 51, 102, 153);
    EXPECT_EQ(wrong, 0u);

    uint8_t px[3];
    ASSERT_TRUE(screen_pixel(600, 400, px));
    EXPECT_TRUE(near(px, 51, 102, 153)) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    ASSERT_TRUE(screen_pixel(100, 100, px));
    EXPECT_TRUE(near(px, 255, 0, 0)) << "ImGui window: " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);

    gfx::PresentTiming records[64];
    const size_t n = prism_pop_present_timings(records, 64);
    ASSERT_GT(n, 0u);
    EXPECT_NE(records[n - 1].present_ns, 0u);
    EXPECT_GT(gfx::present_rate(), 0.0);
}

TEST_F(WindowFrames, ResizeRecreatesTargetsAtTheNewSize) {
    const float c[4] = {0.1f, 0.2f, 0.3f, 1};
    ASSERT_TRUE(frame(c, false));
    uint32_t fw = 0, fh = 0;
    prism_get_framebuffer_size(&fw, &fh);
    EXPECT_EQ(fw, 640u);
    EXPECT_EQ(fh, 480u);
    platform::window::set_window_size(800, 600);
    bool resized = false;
    for (int i = 0; i < 200 && !resized; ++i) {
        frame(c, false);
        resized = gfx::gpu::color_target().size.width == 800;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(resized);
    EXPECT_EQ(gfx::gpu::color_target().size.height, 600u);
    prism_get_framebuffer_size(&fw, nullptr);
    prism_get_framebuffer_size(nullptr, &fh);
    EXPECT_EQ(fw, 800u);
    EXPECT_EQ(fh, 600u);
    // The widescreen switch waits for the next frame's update.
    prism_set_widescreen(1);
    EXPECT_EQ(command_processor::g_register_state.viewport_mode, 0);
    frame(c, false);
    EXPECT_EQ(command_processor::g_register_state.viewport_mode, 1);
    prism_set_widescreen(0);
    frame(c, false);
    EXPECT_EQ(command_processor::g_register_state.viewport_mode, 0);
    EXPECT_EQ(gfx::gpu::graphics_config().surface.width, 800u);
    gfx::render_worker::wait_idle();
    const std::string shot = dir_ + "/resized.ppm";
    prism_request_screenshot(shot.c_str());
    ASSERT_TRUE(frame(c, false));
    gfx::render_worker::wait_idle();
    test::Ppm ppm;
    ASSERT_TRUE(test::read_ppm(shot, ppm));
    EXPECT_EQ(ppm.width, 800u);
    EXPECT_EQ(ppm.height, 600u);
    // 800 texels make 3200 bytes, read back in 3328-byte rows: every pixel must
    // still be the clear colour, none taken from a row's padding.
    size_t wrong = 0;
    for (uint32_t y = 0; y < ppm.height; ++y)
        for (uint32_t x = 0; x < ppm.width; ++x) wrong += !near(ppm.at(x, y), 26, 51, 77);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(WindowFrames, LostAndOutdatedSurfacesAreReplacedAndPresentingGoesOn) {
    const float c[4] = {0.1f, 0.2f, 0.3f, 1};
    ASSERT_TRUE(frame(c, false));
    gfx::render_worker::wait_idle();
    gfx::debug_force_acquire_status(WGPUSurfaceGetCurrentTextureStatus_Lost);
    ASSERT_TRUE(frame(c, false));
    gfx::render_worker::wait_idle();
    EXPECT_TRUE(logged("Surface texture is Lost, releasing surface"));
    EXPECT_FALSE(gfx::gpu::has_surface());
    // The next begin makes a new surface.
    ASSERT_TRUE(frame(c, false));
    EXPECT_TRUE(gfx::gpu::has_surface());
    gfx::debug_force_acquire_status(WGPUSurfaceGetCurrentTextureStatus_Outdated);
    ASSERT_TRUE(frame(c, false));
    gfx::render_worker::wait_idle();
    EXPECT_TRUE(logged("Surface texture is Outdated, reconfiguring swapchain"));
    gfx::debug_force_acquire_status(WGPUSurfaceGetCurrentTextureStatus_Error);
    ASSERT_TRUE(frame(c, false));
    gfx::render_worker::wait_idle();
    EXPECT_TRUE(logged("Surface texture is Error, dropping surface"));
    int presented = 0;
    for (int i = 0; i < 5; ++i) presented += frame(c, false);
    EXPECT_GE(presented, 4);
    EXPECT_TRUE(gfx::gpu::has_surface());
}
