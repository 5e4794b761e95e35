#include "tools/qvrun/boot_driver.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "port/boot/boot.h"
#include "port/shell/data_location.h"
#include "prism/command_processor/viewport.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/present.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/gx_frame.h"
#include "prism/gx_startup/gx_startup.h"
#include "prism/platform/folders.h"
#include "prism/prism.h"
#include "prism/sdl/sdl3.h"
#include "src/recomp/dispatch.h"
#include "src/recomp/frame/frame.h"
#include "src/recomp/gx/bridge/widescreen.h"
#include "src/recomp/vi/vi.h"

namespace qvrun {

namespace {

std::atomic<recomp::u32> gMainResult{0};
Road gRoad = Road::Headless;
std::string gWindowDir;  // the window road's settings folder
std::chrono::steady_clock::time_point gRoadStart;
prism::gfx::PipelineCacheStatus gAtStart;
uint32_t gWidth = 640, gHeight = 480;

void offscreenSize(recomp::u32* width, recomp::u32* height) {
    *width = gWidth;
    *height = gHeight;
}

// main runs as written; the hook only keeps its result.
void mainHook(recomp::Ctx& c) {
    recomp::callOriginal(c, "main");
    gMainResult.store(c.r[3]);
}

void stopGuest() {
    recomp::frame::shutdown();
    recomp::vi::stopRetraceThread();
}

// The platform's frame without its window and menu: what prism_begin_frame
// and prism_end_frame do around the game's frame.
bool beginHostFrame() {
    if (gRoad == Road::Window) {
        prism_update();
        return prism_begin_frame();
    }
    prism::gx::apply_aspect_mode();
    if (!prism::gfx::begin_frame()) return false;
    prism::gfx::gx_graphics_begin_frame();
    return true;
}

void endHostFrame(uint64_t frame, const std::string& screenshot) {
    if (gRoad == Road::Window) {
        if (!screenshot.empty()) {
            prism::gfx::render_worker::wait_idle();
            prism_request_screenshot(screenshot.c_str());
        }
        prism_end_frame();
        return;
    }
    prism::gfx::gx_graphics_end_frame();
    if (!screenshot.empty()) {
        // The request is served by the next frame the worker presents.
        prism::gfx::render_worker::wait_idle();
        prism::request_screenshot(screenshot.c_str());
    }
    const prism::gpu::RenderTexture fb = prism::gpu::current_frame_buffer();
    const prism::gpu::GraphicsConfig& cfg = prism::gpu::graphics_config();
    prism::FrameCapture cap;
    cap.viewport =
        prism::gpu::fit_aspect_viewport(cfg.surface.width, cfg.surface.height, fb.size.width, fb.size.height);
    cap.frame = frame;
    prism::gfx::end_frame(
        [cap](WGPUCommandEncoder enc, prism::gfx::AfterSubmitList& after) { prism::render_frame(cap, enc, after); });
}

void stopFrameRoad() {
    if (gRoad == Road::Window) {
        prism_shutdown();
        std::error_code ec;
        std::filesystem::remove_all(gWindowDir, ec);
        return;
    }
    prism::gx::fifo::shutdown();
    prism::gfx::render_worker::wait_idle();
    prism::gfx::stop_gx_graphics();
    prism::stop_present_timing();
    prism::reset_present_state();
    prism::gfx::shutdown();
    prism::gpu::shutdown();
}

}  // namespace

void installMainHook() { recomp::hleRegister("main", mainHook); }

recomp::u32 runGuestMain() {
    recomp::frame::start(port::bootThreadMain);
    while (recomp::frame::hostStep()) {}
    stopGuest();
    return gMainResult.load();
}

support::Result<> startFrameRoad(Road road, float aspect) {
    gRoad = road;
    gRoadStart = std::chrono::steady_clock::now();
    const std::string caches = port::utf8Text(port::cacheDir());
    if (aspect > 0) gWidth = static_cast<uint32_t>(std::lround(480.0 * aspect));
    recomp::widescreen::setDisplay(
        {road == Road::Window ? &prism_get_framebuffer_size : &offscreenSize, &prism_set_widescreen});
    recomp::widescreen::applyAspect();
    if (road == Road::Window) {
        const char* x = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        if ((!x || !*x) && (!w || !*w)) return support::fail("--window needs a display (DISPLAY or WAYLAND_DISPLAY)");
        // The platform keeps its menu settings and caches here for the run.
        std::string dir = (std::filesystem::temp_directory_path() / "qvrun-window-XXXXXX").string();
        if (!mkdtemp(dir.data())) return support::fail("cannot make a folder for the window's settings");
        gWindowDir = dir;
        PrismConfig config{};
        config.app_name = "qvrun";
        config.config_dir = gWindowDir.c_str();
        config.cache_dir = caches.c_str();
        config.backend = prism::gpu::kBackendVulkan;
        config.allow_cpu_adapter = 1;
        config.allow_background_input = 1;
        config.window_width = gWidth;
        config.window_height = gHeight;
        // The platform's start brings the GX side up with it.
        prism_initialize(0, nullptr, &config);
        if (!prism::gfx::gx_graphics_started()) return support::fail("the GX side of graphics did not start");
        prism::gfx::get_pipeline_cache_status(&gAtStart);
        return {};
    }
    // The platform's start would set these from its configuration.
    prism::set_cache_dir(caches);
    if (const char* base = sdl3::SDL_GetBasePath()) prism::set_resource_dir(base);
    // Mesa's CPU drivers serve a machine without a GPU; with no window the
    // GL back ends need no display either.
    setenv("QV_ALLOW_CPU_GPU", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    prism::gpu::Options options;
    options.offscreen_width = gWidth;
    options.offscreen_height = gHeight;
    prism::gpu::set_options(options);
    prism::gpu::set_window_link({});
    const uint32_t order[] = {prism::gpu::kBackendVulkan, prism::gpu::kBackendOpenGLES, prism::gpu::kBackendOpenGL};
    bool up = false;
    for (uint32_t backend : order) {
        if (prism::gpu::initialize(backend, true)) {
            up = true;
            break;
        }
    }
    if (!up) return support::fail("no graphics device for the frame road (tried Vulkan, OpenGL ES and OpenGL)");
    // The GX side comes up as the platform's own start-up brings it up.
    prism::gfx::initialize();
    prism::gfx::start_gx_graphics();  // while the FIFO is idle
    if (!prism::gfx::gx_graphics_started()) return support::fail("the GX side of graphics did not start");
    prism::gx::fifo::init();
    prism::gfx::get_pipeline_cache_status(&gAtStart);
    return {};
}

support::Result<> runGuestFrames(unsigned frames, const std::string& screenshot, FrameRoadFigures* figures) {
    const auto loopStart = std::chrono::steady_clock::now();
    recomp::frame::start(port::bootThreadMain);
    bool ok = true;
    std::string error;
    for (uint64_t hostFrame = 1;; ++hostFrame) {
        // A frame whose staging buffer is not mapped yet is tried again; the
        // game waits at its frame end meanwhile.
        int tries = 0;
        while (!beginHostFrame()) {
            if (++tries == 1000) {
                error = "the graphics platform could not begin a frame";
                ok = false;
                break;
            }
            prism::gpu::process_events();
        }
        if (!ok) break;
        recomp::widescreen::update();
        const bool goesOn = recomp::frame::hostStep();
        const unsigned done = recomp::frame::gameFrames();
        const bool last = done >= frames;
        endHostFrame(hostFrame, last ? screenshot : std::string());
        if (hostFrame == 1 && figures) {
            prism::gfx::render_worker::wait_idle();
            const auto now = std::chrono::steady_clock::now();
            figures->first_frame_s = std::chrono::duration<double>(now - gRoadStart).count();
            figures->first_frame_in_loop_s = std::chrono::duration<double>(now - loopStart).count();
        }
        if (last) break;
        if (!goesOn) {
            error = "the title ended after " + std::to_string(done) + " frames, before frame " + std::to_string(frames);
            ok = false;
            break;
        }
    }
    prism::gfx::render_worker::wait_idle();
    if (ok && !screenshot.empty()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(screenshot, ec);
        if (ec || size == 0) {
            error = "no picture was written to " + screenshot + " for frame " + std::to_string(frames);
            ok = false;
        }
    }
    if (figures) {
        figures->at_start = gAtStart;
        prism::gfx::get_pipeline_cache_status(&figures->at_end);
    }
    stopGuest();
    stopFrameRoad();
    if (!ok) return support::fail(error);
    return {};
}

}  // namespace qvrun
