// The platform's C entry points: start-up, window events, frame begin and
// end, shutdown, and the small queries around them.
#include "prism/prism.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/base/log_sink.h"
#include "prism/command_processor/viewport.h"
#include "prism/draw/texture_cache.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/postfx.h"
#include "prism/gfx/present.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/gx_frame.h"
#include "prism/gx_startup/gx_startup.h"
#include "prism/imgui/integration.h"
#include "prism/imgui_input.h"
#include "prism/memory_stats.h"
#include "prism/platform/clock.h"
#include "prism/platform/file_io.h"
#include "prism/platform/folders.h"
#include "prism/platform/sdl_glue.h"
#include "prism/platform/system_info.h"
#include "prism/platform/window.h"
#include "prism/sdl/sdl3.h"
#include "prism/texture/replacement/replacement.h"
#include "prism/thread/thread_options.h"

namespace prism {

namespace {

constexpr LogModule kLog{"prism"};

// One instance, p, holds the state the entry points share. The info record hands out raw pointers
// into the strings here, so those strings must not be reassigned while a caller may still hold
// them.
struct Platform {
    PrismConfig config{};
    std::string app_name, config_dir, cache_dir, base_dir;
    PrismInfo info{};
    uint32_t backend = 0;
    bool deferred_init_pending = false;
    // Atomic, so the count can be read while another thread is starting a frame. It rises only for
    // frames that really began.
    std::atomic<uint64_t> frames_begun{0};
    // Owns the descriptor chain the surface was made from; it must live until the GPU side has
    // shut down.
    std::shared_ptr<platform::SurfaceSource> surface_source;
    // The size reported to the window's render_size hook; the same 640 x 480 stands in for zeros
    // in prism_vi_configure_render_size.
    uint32_t render_w = 640, render_h = 480;
};
Platform p;

#ifdef _WIN32
// Tried from left to right. The null device (8) comes last, so it is reached only after the others
// have failed.
const uint32_t kBackendOrder[] = {2, 4, 1, 8};
#else
// Direct3D is Windows-only; the GL back ends come before the null device.
const uint32_t kBackendOrder[] = {4, 5, 6, 8};
#endif

// SDL allocates the path, so it is copied before being freed; a null result becomes an empty
// string. Trailing separators are cut, so "/data/Game/" becomes "/data/Game", while a lone "/"
// stays because the loop stops at one character.
std::string pref_path(const std::string& app) {
    char* path = sdl::SDL_GetPrefPath("", app.c_str());
    std::string out = path ? path : "";
    if (path) sdl::SDL_free(path);
    while (out.size() > 1 && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    return out;
}

// The lambdas capture nothing and read p or the window when called, so they see later changes such
// as a new render size. Must run before the first try_backend, so that the hooks are in place when
// a window and device come up.
void link_window() {
    gfx::gpu::WindowLink link;
    link.surface_source = [](WGPUSurfaceDescriptor& desc) {
        // The descriptor receives only a raw chain pointer, so the source is kept in p to outlive
        // this call. A new surface replaces the former source.
        p.surface_source = platform::surface_source_from_window(platform::window::get_sdl_window());
        if (!p.surface_source) return false;
        desc.nextInChain = p.surface_source->chain;
        return true;
    };
    link.presentable = [] { return platform::window::is_presentable(); };
    // The first pair sizes the render targets, the second is the window in pixels; the two differ
    // when a render scale or kept aspect applies.
    link.sizes = [](uint32_t& fw, uint32_t& fh, uint32_t& pw, uint32_t& ph) {
        const platform::WindowSize s = platform::window::get_window_size();
        fw = s.fb_width;
        fh = s.fb_height;
        pw = s.native_width;
        ph = s.native_height;
    };
    // Index 1 asks for a surface reconfiguration, index 0 for a resize. Going through the event
    // queue leaves the work to the pump instead of doing it inside the caller.
    link.request_reconfigure = [] { platform::window::push_deferred_event(1); };
    gfx::gpu::set_window_link(std::move(link));

    platform::window::Hooks hooks;
    hooks.platform_event = [](const sdl::SDL_Event& e) {
        // The event watch and the window exist before ImGui is initialized, so events can arrive
        // while there is no context yet.
        if (imgui::has_context()) imgui::process_event(e);
    };
    hooks.resize_targets = [](const platform::WindowSize& s) {
        // The worker may still be recording against the old targets, so it must be idle before
        // they are replaced.
        gfx::render_worker::wait_idle();
        gfx::gpu::resize_render_targets(s.fb_width, s.fb_height, s.native_width, s.native_height, false);
        // Copies made at the old size go too, once the FIFO is drained.
        draw::request_copy_texture_clear();
    };
    hooks.reconfigure_surface = [] { gfx::gpu::reconfigure_surface(false); };
    hooks.render_size = [] { return std::make_pair(p.render_w, p.render_h); };
    platform::window::set_hooks(std::move(hooks));
}

// The window comes first because the surface is built from it. When the device fails, the window
// is destroyed again, so the next attempt starts without one.
bool try_backend(uint32_t backend) {
    if (!platform::window::create_window(backend)) return false;
    if (gfx::gpu::initialize(backend, p.config.allow_cpu_adapter != 0)) return true;
    platform::window::destroy_window();
    return false;
}

}  // namespace

void initialize(const PrismConfig& config) {
    // A shallow copy: its string pointers are still the caller's until they are redirected below
    // to the strings in p.
    p.config = config;
    // The application's sink and level first, so it sees every line.
    if (config.log_callback) set_log_callback(config.log_callback);
    set_log_min_level(config.min_log_level);
    log_report(kLog, kLogInfo, "Prism initializing");
    platform::system_info::log_system_info();
    // Our own copies of the strings, kept for the run.
    p.app_name = config.app_name ? config.app_name : "Prism";
    p.config.app_name = p.app_name.c_str();
    // Only a null pointer selects the default folder. The default depends on p.app_name, which
    // must therefore be set already.
    p.config_dir = config.config_dir ? config.config_dir : pref_path(p.app_name);
    p.cache_dir = config.cache_dir ? config.cache_dir : pref_path(p.app_name);
    // SDL keeps ownership of this path, so unlike the preference path it is not freed; it may be
    // null.
    const char* base = sdl::SDL_GetBasePath();
    p.base_dir = config.base_dir ? config.base_dir : (base ? base : "");
    p.config.config_dir = p.config_dir.c_str();
    p.config.cache_dir = p.cache_dir.c_str();
    p.config.base_dir = p.base_dir.c_str();
    // The stores that outlive a run (pipeline caches, crash journal) live
    // there; the shipped seed cache beside the program.
    platform::set_cache_dir(p.cache_dir);
    platform::set_resource_dir(p.base_dir);
    // Texture dumps go under the cache folder, and only with the switch on.
    texture::replacement::configure_replacement({platform::io::path_from_utf8(p.cache_dir), config.dump_textures != 0});
    // Zero means "use the default". The defaults go into p.config, which is why the GPU options
    // below read these two values from there and not from config.
    if (!p.config.msaa_samples) p.config.msaa_samples = 1;
    if (!p.config.max_anisotropy) p.config.max_anisotropy = 16;

    platform::window::Config wc;
    wc.app_name = p.app_name;
    wc.x = config.window_x;
    wc.y = config.window_y;
    wc.width = config.window_width;
    wc.height = config.window_height;
    wc.icon_pixels = config.icon_pixels;
    wc.icon_width = config.icon_width;
    wc.icon_height = config.icon_height;
    wc.pause_in_background = config.pause_on_focus_lost != 0;
    wc.allow_background_joystick = config.allow_background_input != 0;
    platform::window::configure(wc);
    if (!platform::window::initialize_sdl()) log_fatal(kLog, "Error initializing window");
    if (!platform::window::register_user_events())
        log_fatal(kLog, "Failed to allocate user events: {}", sdl::SDL_GetError());
    if (!platform::window::add_event_watch()) log_fatal(kLog, "Error initializing SDL event watch");

    gfx::gpu::Options options;
    options.vsync = config.vsync != 0;
    options.msaa_samples = p.config.msaa_samples;
    options.anisotropy = p.config.max_anisotropy;
    gfx::gpu::set_options(options);
    link_window();
    // A requested back end gets the first try; 0 means no preference and goes straight to the
    // list. If 4 is requested on Windows and fails, the loop tries 2, 1 and 8, skipping the 4 that
    // has already failed.
    bool ok = config.backend != 0 && try_backend(config.backend);
    if (ok) {
        p.backend = config.backend;
    } else {
        for (uint32_t b : kBackendOrder) {
            if (b == config.backend) continue;
            if (try_backend(b)) {
                p.backend = b;
                ok = true;
                break;
            }
        }
    }
    if (!ok) log_fatal(kLog, "Error creating window: {}", sdl::SDL_GetError());
    // Asks the device what it really is, since the fallback may have ended on the null back end.
    // That one presents nothing through WebGPU, so the window gets an SDL renderer instead.
    if (gfx::gpu::backend_type() == WGPUBackendType_Null && !platform::window::create_renderer())
        log_fatal(kLog, "Failed to initialize SDL renderer: {}", sdl::SDL_GetError());
    // Shown only now that a back end has been settled, because a failed attempt destroys its
    // window.
    platform::window::show_window();
    thread::ThreadOptions{"Main thread", 1, true}.apply();

    gfx::initialize();
    gx_startup::start_gx_graphics();  // the processor goes in while the FIFO is idle
    gx::fifo::init();
    imgui::initialize(p.config_dir.c_str());
    const platform::WindowSize size = platform::window::get_window_size();
    log_report(kLog, kLogInfo, "Using framebuffer size {}x{} scale {}", size.fb_width, size.fb_height, size.scale);
    // The application's callback runs after ImGui is initialized but before its back ends are. The
    // size it gets is a local, so the pointer must not be kept past the call.
    if (config.imgui_initialized) config.imgui_initialized(&size);
    link_imgui_input();
    link_memory_stats();
    imgui::initialize_backends();
    p.deferred_init_pending = true;
    p.info.backend = p.backend;
    // These pointers stay good for as long as the strings in p are left alone. The window size
    // further down is a snapshot from start-up; later sizes come from prism_get_window_size.
    p.info.config_dir = p.config_dir.c_str();
    p.info.cache_dir = p.cache_dir.c_str();
    p.info.window = platform::window::get_sdl_window();
    p.info.window_size = size;
}

// Roughly start-up in reverse. The FIFO stops first so that no new work arrives, then the worker
// drains before anything it uses is torn down. The surface source goes last, after the surface
// that was built on its chain.
void shutdown() {
    gx::fifo::shutdown();
    gfx::render_worker::wait_idle();
    gx_startup::stop_gx_graphics();
    gfx::stop_present_timing();
    imgui::shutdown();
    gfx::reset_present_state();  // keep-warm objects and timing records
    gfx::shutdown();
    gfx::postfx::shutdown();  // the render worker has stopped
    gfx::gpu::shutdown();     // the surface goes before the device
    platform::window::shutdown();
    p.surface_source.reset();
}

// Returns true only when a frame is open, and only then may end_frame follow. On false neither the
// ImGui frame nor the frame count has moved.
bool begin_frame() {
    ActivityScope scope(kActivityHost, "prism_begin_frame");
    if (!platform::window::is_presentable()) {
        // With the surface released, the check below finds none once the window is presentable
        // again and configures a new one.
        gfx::gpu::release_surface();
        return false;
    }
    // Being paused does not stop the frame by itself: the surface is refreshed, and the frame is
    // dropped only if there is still none.
    if (platform::window::is_paused() || !gfx::gpu::has_surface()) {
        gfx::gpu::reconfigure_surface(false);
        if (!gfx::gpu::has_surface()) return false;
    }
    const platform::WindowSize size = platform::window::get_window_size();
    if (!gfx::begin_frame()) return false;
    // The ImGui frame starts only with a frame to end it in.
    imgui::new_frame(size);
    p.frames_begun.fetch_add(1);
    gx_startup::gx_graphics_begin_frame();
    return true;
}

void end_frame() {
    ActivityScope scope(kActivityHost, "prism_end_frame");
    gx_startup::gx_graphics_end_frame();
    // ImGui's own draw data lasts only until its next frame, while the render callback may run
    // later, so a copy is taken. The shared pointer lets each copy of the closure use that one
    // snapshot.
    auto draw = std::make_shared<imgui::DrawData>(imgui::snapshot_draw_data());
    const gfx::gpu::RenderTexture fb = gfx::gpu::current_frame_buffer();
    const gfx::gpu::GraphicsConfig& cfg = gfx::gpu::graphics_config();
    gfx::FrameCapture cap;
    cap.viewport = gfx::gpu::fit_aspect_viewport(cfg.surface.width, cfg.surface.height, fb.size.width, fb.size.height);
    // begin_frame has already counted this frame, so the first one carries the number 1.
    cap.frame = p.frames_begun.load();
    cap.draw_imgui = [draw](WGPURenderPassEncoder pass) { imgui::render(pass, *draw); };
    // The capture is taken by value, since the callback must not refer to this function's locals
    // after it returns.
    gfx::end_frame([cap](WGPUCommandEncoder enc, gfx::AfterSubmitList& after) { gfx::render_frame(cap, enc, after); });
}

}  // namespace prism

extern "C" {

// The argument count and vector are ignored, and a null config is replaced by a value-initialized
// one. The result is a copy, but its folder strings still belong to the platform.
PrismInfo prism_initialize(int, char**, const PrismConfig* config) {
    PrismConfig empty{};
    prism::initialize(config ? *config : empty);
    return prism::p.info;
}

void prism_shutdown(void) { prism::shutdown(); }

const PrismEvent* prism_update(void) {
    // Nothing of SDL is started late here yet; the flag only runs once.
    prism::p.deferred_init_pending = false;
    // The 4:3 picture keeps its shape in a window of another; a wide one
    // fills the window.
    const int32_t mode = prism::command_processor::apply_aspect_mode();
    // A negative mode leaves the setting as it is; 0 keeps the aspect and a positive mode lets the
    // picture fill the window. Set before polling, so this pump already works with it.
    if (mode >= 0) prism::platform::window::set_keep_aspect(mode == 0);
    return prism::platform::window::poll_events();
}

bool prism_begin_frame(void) { return prism::begin_frame(); }
void prism_end_frame(void) { prism::end_frame(); }
void* prism_get_sdl_window(void) { return prism::platform::window::get_sdl_window(); }

// A null pointer is ignored, and without a window the result is all zeros.
void prism_get_window_size(prism::platform::WindowSize* out) {
    if (!out) return;
    *out = prism::platform::window::get_sdl_window() ? prism::platform::window::get_window_size()
                                                     : prism::platform::WindowSize{};
}

uint32_t prism_get_backend(void) { return prism::p.backend; }

// Lists what this platform's build tries, in order, not what the machine has been found to
// support. The array is static, so the caller must not free it.
const uint32_t* prism_get_available_backends(size_t* count) {
    if (count) *count = sizeof(prism::kBackendOrder) / sizeof(prism::kBackendOrder[0]);
    return prism::kBackendOrder;
}

void prism_set_log_level(int32_t level) { prism::set_log_min_level(level); }
// The window module works from its own copy of the configuration, so both copies are updated.
void prism_set_pause_on_focus_lost(bool on) {
    prism::p.config.pause_on_focus_lost = on;
    prism::platform::window::config().pause_in_background = on;
}
void prism_set_background_input(bool on) {
    prism::p.config.allow_background_input = on;
    prism::sdl::SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", on ? "1" : "0");
}
void prism_set_present_resample_mode(uint32_t mode) { prism::gfx::gpu::set_resample_mode(mode); }
void prism_set_time_scale(float scale) { prism::platform::clock::set_scale(scale); }
float prism_get_time_scale(void) { return prism::platform::clock::scale(); }
uint32_t prism_supported_sample_counts(void) { return prism::gfx::gpu::supported_sample_counts(); }
// Reports at least 1, so a caller can divide by it even while the configuration still holds 0.
uint32_t prism_get_sample_count(void) {
    const uint32_t n = prism::gfx::gpu::graphics_config().msaa_samples;
    return n ? n : 1;
}
void prism_set_present_timing(bool on) { prism::gfx::set_present_timing(on); }
void prism_set_gpu_keep_warm(uint32_t iterations) { prism::gfx::set_gpu_keep_warm(iterations); }
uint64_t prism_frame_count(void) { return prism::p.frames_begun.load(); }
// The buffer must hold PresentTiming records, as the cast checks nothing. With a null buffer
// nothing is popped.
size_t prism_pop_present_timings(void* records, size_t n) {
    return records ? prism::gfx::pop_present_timings(static_cast<prism::gfx::PresentTiming*>(records), n) : 0;
}
uint64_t prism_frames_unreported(void) { return prism::gfx::frames_unreported(); }
bool prism_wait_frame_completed(uint64_t frame, uint64_t timeout_ns) {
    return prism::gfx::wait_frame_completed(frame, timeout_ns);
}
void prism_request_screenshot(const char* path) { prism::gfx::request_screenshot(path); }
void prism_set_render_scale(float scale) { prism::platform::window::set_render_scale(scale < 0 ? 0 : scale); }

// Any nonzero value counts as wide. This only places a request; the window's aspect setting
// changes in prism_update.
void prism_set_widescreen(int32_t wide) { prism::command_processor::request_aspect_mode(wide ? 1 : 0); }

void prism_get_framebuffer_size(uint32_t* width, uint32_t* height) {
    const prism::platform::WindowSize size = prism::platform::window::get_window_size();
    if (width) *width = size.fb_width;
    if (height) *height = size.fb_height;
}

// Each zero falls back on its own, so (0, 528) gives 640 x 528. An unchanged size returns early
// and queues no resize, which makes repeated calls cheap. The new size is stored before the event
// is pushed, because the render_size hook reads it from p.
void prism_vi_configure_render_size(uint32_t fb_width, uint32_t efb_height) {
    const uint32_t w = fb_width ? fb_width : 640, h = efb_height ? efb_height : 480;
    if (w == prism::p.render_w && h == prism::p.render_h) return;
    prism::p.render_w = w;
    prism::p.render_h = h;
    prism::platform::window::push_deferred_event(0);
}

}  // extern "C"
