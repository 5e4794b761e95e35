/*
 * Brings up the graphics platform, wraps one frame of it around each game frame and measures the
 * CPU time of the threads involved. startFrameRoad picks the road, and gRoad then steers
 * beginHostFrame, endHostFrame and stopFrameRoad, so the start comes first and the stop last. On
 * the window road the prism_ calls do most of the work; headless, the steps are made one by one
 * here. An endHostFrame belongs only to a beginHostFrame that returned true. FrameClock works
 * beside this: it collects samples as frames end and turns them into text.
 */
#include "tools/qvrun/frame_road.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "port/base/data_location.h"
#include "prism/command_processor/viewport.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/present.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx_frame.h"
#include "prism/gx_startup/gx_startup.h"
#include "prism/platform/folders.h"
#include "prism/prism.h"
#include "prism/sdl/sdl3.h"
#include "support/clock.h"
#include "support/display.h"

namespace qvrun {

namespace {

Road gRoad = Road::Headless;
std::string gWindowDir;  // the window road's settings folder
std::chrono::steady_clock::time_point gRoadStart;
prism::pipeline::PipelineCacheStatus gAtStart;
uint32_t gWidth = 640, gHeight = 480;

double wallNow() { return static_cast<double>(support::steadyNanos()) / 1e9; }

// The run time (ns) the scheduler counts for the process's threads whose
// name starts with `name` (names are cut to 15 bytes).
uint64_t threadsNamed(const char* name) {
    uint64_t sum = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        // Compared over the length of the thread's own name, so a cut one still matches: "Prism
        // FIFO proc" fits "Prism FIFO processor". An empty name, as from a thread that has just
        // ended, would match everything and is skipped.
        if (n.empty() || std::strncmp(name, n.c_str(), n.size()) != 0) continue;
        std::ifstream stat(task.path() / "schedstat");
        uint64_t ns = 0;
        // The first number in schedstat is the time spent on a CPU.
        if (stat >> ns) sum += ns;
    }
    return sum;
}

}  // namespace

// The platform's frame without its window and menu: what prism_begin_frame
// and prism_end_frame do around the game's frame.
bool beginHostFrame() {
    if (gRoad == Road::Window) {
        prism_update();
        return prism_begin_frame();
    }
    prism::command_processor::apply_aspect_mode();
    // On false the GX side has not been begun, so the caller can simply try again.
    if (!prism::gfx::begin_frame()) return false;
    prism::gx_startup::gx_graphics_begin_frame();
    return true;
}

void endHostFrame(uint64_t frame, const std::string& screenshot) {
    if (gRoad == Road::Window) {
        if (!screenshot.empty()) {
            // Frames still queued could otherwise take the request, and the picture would show an
            // earlier frame.
            prism::gfx::render_worker::wait_idle();
            prism_request_screenshot(screenshot.c_str());
        }
        prism_end_frame();
        return;
    }
    prism::gx_startup::gx_graphics_end_frame();
    if (!screenshot.empty()) {
        // The request is served by the next frame the worker presents.
        prism::gfx::render_worker::wait_idle();
        prism::gfx::request_screenshot(screenshot.c_str());
    }
    const prism::gfx::gpu::RenderTexture fb = prism::gfx::gpu::current_frame_buffer();
    const prism::gfx::gpu::GraphicsConfig& cfg = prism::gfx::gpu::graphics_config();
    prism::gfx::FrameCapture cap;
    cap.viewport =
        prism::gfx::gpu::fit_aspect_viewport(cfg.surface.width, cfg.surface.height, fb.size.width, fb.size.height);
    cap.frame = frame;
    // cap is captured by value because the render worker may run the lambda after this function
    // has returned.
    prism::gfx::end_frame([cap](WGPUCommandEncoder enc, prism::gfx::AfterSubmitList& after) {
        prism::gfx::render_frame(cap, enc, after);
    });
}

void stopFrameRoad() {
    if (gRoad == Road::Window) {
        prism_shutdown();
        std::error_code ec;
        // Comes after the shutdown, since the platform keeps its settings there while it runs; a
        // failed removal is ignored.
        std::filesystem::remove_all(gWindowDir, ec);
        return;
    }
    // Undoes the headless start in reverse: the FIFO stops, the worker is drained, the GX side
    // goes, and the device comes last, since the others draw through it.
    prism::gx::fifo::shutdown();
    prism::gfx::render_worker::wait_idle();
    prism::gx_startup::stop_gx_graphics();
    prism::gfx::stop_present_timing();
    prism::gfx::reset_present_state();
    prism::gfx::shutdown();
    prism::gfx::gpu::shutdown();
}

support::Result<> startFrameRoad(Road road, float aspect, void (*beforeDevice)(Road road)) {
    gRoad = road;
    gRoadStart = std::chrono::steady_clock::now();
    const std::string caches = port::utf8Text(port::cacheDir());
    // Set before beforeDevice, which may ask for the size. An aspect of 1.5 gives 720; 16:9 gives
    // 853.33, rounded to 853; 0 or less leaves the width as it is.
    if (aspect > 0) gWidth = static_cast<uint32_t>(std::lround(480.0 * aspect));
    if (beforeDevice) beforeDevice(road);
    if (road == Road::Window) {
        if (!support::displayPresent()) return support::fail("--window needs a display (DISPLAY or WAYLAND_DISPLAY)");
        // The platform keeps its menu settings here for the run.
        std::string dir = (std::filesystem::temp_directory_path() / "qvrun-window-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so dir must be a writable string; gWindowDir
        // takes the name only once the folder exists.
        if (!mkdtemp(dir.data())) return support::fail("cannot make a folder for the window's settings");
        gWindowDir = dir;
        PrismConfig config{};
        config.app_name = "qvrun";
        // config only borrows these characters: gWindowDir lasts for the run, caches until this
        // function returns.
        config.config_dir = gWindowDir.c_str();
        config.cache_dir = caches.c_str();
        config.backend = prism::gfx::gpu::kBackendVulkan;
        config.allow_cpu_adapter = 1;
        config.allow_background_input = 1;
        config.window_width = gWidth;
        config.window_height = gHeight;
        // The platform's start brings the GX side up with it.
        prism_initialize(0, nullptr, &config);
        if (!prism::gx_startup::gx_graphics_started()) return support::fail("the GX side of graphics did not start");
        prism::pipeline::get_pipeline_cache_status(&gAtStart);
        return {};
    }
    // The platform's start would set these from its configuration.
    prism::platform::set_cache_dir(caches);
    if (const char* base = prism::sdl::SDL_GetBasePath()) prism::platform::set_resource_dir(base);
    // Mesa's CPU drivers serve a machine without a GPU; with no window the
    // GL back ends need no display either.
    setenv("QV_ALLOW_CPU_GPU", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    prism::gfx::gpu::Options options;
    options.offscreen_width = gWidth;
    options.offscreen_height = gHeight;
    prism::gfx::gpu::set_options(options);
    prism::gfx::gpu::set_window_link({});
    const uint32_t order[] = {prism::gfx::gpu::kBackendVulkan, prism::gfx::gpu::kBackendOpenGLES,
                              prism::gfx::gpu::kBackendOpenGL};
    bool up = false;
    for (uint32_t backend : order) {
        if (prism::gfx::gpu::initialize(backend, true)) {
            up = true;
            break;
        }
    }
    if (!up) return support::fail("no graphics device for the frame road (tried Vulkan, OpenGL ES and OpenGL)");
    // The GX side comes up as the platform's own start-up brings it up.
    prism::gfx::initialize();
    prism::gx_startup::start_gx_graphics();  // while the FIFO is idle
    if (!prism::gx_startup::gx_graphics_started()) return support::fail("the GX side of graphics did not start");
    prism::gx::fifo::init();
    // Taken before a frame is drawn, so comparing it with a later status shows what changed during
    // the run.
    prism::pipeline::get_pipeline_cache_status(&gAtStart);
    return {};
}

void frameRoadSize(uint32_t* width, uint32_t* height) {
    *width = gWidth;
    *height = gHeight;
}

std::chrono::steady_clock::time_point frameRoadStart() { return gRoadStart; }
const prism::pipeline::PipelineCacheStatus& pipelineStatusAtStart() { return gAtStart; }

uint64_t threadCpuNow() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

ThreadTimes sampleThreadTimes(const char* game) {
    ThreadTimes t;
    // Null or empty means the caller's own clock, so sampling then has to happen on the game
    // thread itself.
    t.game = game && *game ? threadsNamed(game) : threadCpuNow();
    t.processor = threadsNamed("Prism FIFO processor");
    t.renderer = threadsNamed("Prism render worker");
    return t;
}

// Keeps the pointer, not a copy, so the name must outlive the clock. start_.wall is an absolute
// time, while the samples hold seconds since it; the CPU times are absolute in both.
FrameClock::FrameClock(const char* game) : game_(game) {
    start_.wall = wallNow();
    start_.cpu = sampleThreadTimes(game_);
}

void FrameClock::sample() { samples_.push_back({wallNow() - start_.wall, sampleThreadTimes(game_)}); }

std::string FrameClock::report(const char* who) const {
    std::string text;
    char line[256];
    auto ms = [](uint64_t a, uint64_t b) { return double(a - b) / 1e6; };
    const Sample* before = &start_;
    for (size_t i = 0; i < samples_.size() && i < 3; ++i) {
        const Sample& s = samples_[i];
        std::snprintf(line, sizeof line,
                      "%s: frame %zu ends %.3f s after the start; CPU ms: game thread %.2f, command processor %.2f, "
                      "render worker %.2f\n",
                      who, i + 1, s.wall, ms(s.cpu.game, before->cpu.game), ms(s.cpu.processor, before->cpu.processor),
                      ms(s.cpu.renderer, before->cpu.renderer));
        text += line;
        before = &s;
    }
    // With fewer samples there is no steady half worth averaging, and with one or none the
    // subtraction for from would wrap below zero.
    if (samples_.size() >= 4) {
        // from is the last sample before the steady part and n the number of frames after it. With
        // 8 samples from = 3 and n = 4: the span runs from the end of frame 4 to the end of frame
        // 8 and is printed as frames 5-8.
        const size_t from = samples_.size() / 2 - 1, n = samples_.size() - 1 - from;
        const Sample& a = samples_[from];
        const Sample& b = samples_.back();
        std::snprintf(line, sizeof line,
                      "%s: frames %zu-%zu: %.2f ms a frame; CPU ms a frame: game thread %.3f, command processor "
                      "%.3f, render worker %.3f\n",
                      who, from + 2, samples_.size(), (b.wall - a.wall) * 1e3 / double(n),
                      ms(b.cpu.game, a.cpu.game) / double(n), ms(b.cpu.processor, a.cpu.processor) / double(n),
                      ms(b.cpu.renderer, a.cpu.renderer) / double(n));
        text += line;
    }
    return text;
}

}  // namespace qvrun
