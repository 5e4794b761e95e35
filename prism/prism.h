#pragma once
// The platform layer's C interface: configuration, initialise and shut
// down, window events, frame begin and end, screenshots and timings.
#include <cstddef>
#include <cstdint>

#include "prism/platform/window.h"

extern "C" {

typedef void (*PrismLogCallback)(int level, const char* module, const char* message, size_t length);
typedef void (*PrismImGuiInitCallback)(const prism::platform::WindowSize* size);

struct PrismConfig {
    const char* app_name;     // "Prism" when null
    const char* config_dir;   // preference folder when null
    const char* cache_dir;    // preference folder when null
    const char* base_dir;     // executable folder when null
    uint32_t backend;         // 0 automatic
    uint32_t msaa_samples;    // 1 when 0
    uint16_t max_anisotropy;  // 16 when 0
    uint8_t vsync;
    uint8_t start_fullscreen;
    uint8_t allow_background_input;
    uint8_t pause_on_focus_lost;
    uint8_t dump_textures;
    uint8_t allow_cpu_adapter;
    int32_t window_x, window_y;
    uint32_t window_width, window_height;
    const uint8_t* icon_pixels;
    uint32_t icon_width, icon_height;
    PrismLogCallback log_callback;
    int32_t min_log_level;
    PrismImGuiInitCallback imgui_initialized;
    void* reserved;
};

struct PrismInfo {
    uint32_t backend;
    const char* config_dir;
    const char* cache_dir;
    void* window;  // the SDL window
    prism::platform::WindowSize window_size;
};

// Copies the configuration, brings up window, device, frame core, GX FIFO
// and ImGui, and fills the result record. Callers are C++ (the record holds
// a prism::platform::WindowSize): C linkage only keeps the symbol names plain.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
PrismInfo prism_initialize(int argc, char** argv, const PrismConfig* config);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
// Stops the FIFO, waits for the render worker and releases everything in order.
void prism_shutdown(void);
// This update's events, ended by a zeroed record.
const PrismEvent* prism_update(void);
void* prism_get_sdl_window(void);

bool prism_begin_frame(void);
void prism_end_frame(void);
uint32_t prism_get_backend(void);
const uint32_t* prism_get_available_backends(size_t* count);
void prism_set_log_level(int32_t level);
void prism_set_present_resample_mode(uint32_t mode);
uint32_t prism_supported_sample_counts(void);
uint32_t prism_get_sample_count(void);
void prism_set_present_timing(bool on);
void prism_set_gpu_keep_warm(uint32_t iterations);
uint64_t prism_frame_count(void);
size_t prism_pop_present_timings(void* records, size_t n);
uint64_t prism_frames_unreported(void);
bool prism_wait_frame_completed(uint64_t frame, uint64_t timeout_ns);
void prism_request_screenshot(const char* path);
void prism_get_window_size(prism::platform::WindowSize* out);
void prism_set_pause_on_focus_lost(bool on);
void prism_set_background_input(bool on);
void prism_set_time_scale(float scale);
float prism_get_time_scale(void);
void prism_set_render_scale(float scale);
// The game's render mode: frame-buffer width and EFB height (0, 0 forgets it).
void prism_vi_configure_render_size(uint32_t fb_width, uint32_t efb_height);
// 1: the picture is wider than 4:3; 0: 4:3. Takes effect at the next frame.
void prism_set_widescreen(int32_t wide);
// The render targets' size in pixels (0, 0 before a window exists); either
// pointer may be null.
void prism_get_framebuffer_size(uint32_t* width, uint32_t* height);

}  // extern "C"

static_assert(sizeof(PrismConfig) == 112);
static_assert(offsetof(PrismConfig, backend) == 32);
static_assert(offsetof(PrismConfig, max_anisotropy) == 40);
static_assert(offsetof(PrismConfig, allow_cpu_adapter) == 47);
static_assert(offsetof(PrismConfig, window_x) == 48);
static_assert(offsetof(PrismConfig, icon_pixels) == 64);
static_assert(offsetof(PrismConfig, log_callback) == 80);
static_assert(offsetof(PrismConfig, min_log_level) == 88);
static_assert(offsetof(PrismConfig, imgui_initialized) == 96);
