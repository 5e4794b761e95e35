#pragma once
// prism::window: the program's window and its event pump. Turns window-system
// events into the PrismEvent list that prism_update returns, keeps the
// window's sizes, the paused state and the deferred resize / surface
// reconfiguration requests. Main thread only (the active flag is atomic).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "prism/sdl/sdl3.h"

namespace prism::platform {

// Logical size, framebuffer size (what the render targets use) and the
// window's size in pixels, then the display scale.
struct WindowSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fb_width = 0;
    uint32_t fb_height = 0;
    uint32_t native_width = 0;
    uint32_t native_height = 0;
    float scale = 0.0f;
    bool operator==(const WindowSize&) const = default;
};
static_assert(sizeof(WindowSize) == 28);

}  // namespace prism::platform

extern "C" {
enum PrismEventType : uint32_t {
    PRISM_EVENT_END = 0,
    PRISM_EVENT_EXIT = 1,
    PRISM_EVENT_SDL = 2,                 // payload: the sdl::SDL_Event copied whole
    PRISM_EVENT_MOVED = 3,               // payload: int32 x, y
    PRISM_EVENT_RESIZED = 4,             // payload: platform::WindowSize
    PRISM_EVENT_CONTROLLER_ADDED = 5,    // payload: int32 controller id
    PRISM_EVENT_CONTROLLER_REMOVED = 6,  // payload: uint32 instance id
    PRISM_EVENT_PAUSED = 7,
    PRISM_EVENT_RESUMED = 8,
    PRISM_EVENT_DISPLAY_SCALE = 9,  // payload: platform::WindowSize
};
struct PrismEvent {
    uint32_t type;
    alignas(8) uint8_t payload[128];
};
}

namespace prism::platform::window {

enum : uint32_t { kBackendNull = 8 };

// Taken from the platform configuration before initialize_sdl.
struct Config {
    std::string app_name = "Prism";
    int32_t x = -1, y = -1;                // both >= 0 to place the window
    uint32_t width = 0, height = 0;        // 0: 1280 x 960
    sdl::SDL_WindowFlags flags = 0;        // extra window flags
    const uint8_t* icon_pixels = nullptr;  // RGBA8
    uint32_t icon_width = 0, icon_height = 0;
    bool pause_in_background = false;
    bool allow_background_joystick = false;
};
void configure(const Config& config);
Config& config();

// What the pump hands on to its neighbours; every hook may stay empty.
struct Hooks {
    // Input side: key, mouse, gamepad axis/button and touch events of our window.
    std::function<void(const sdl::SDL_Event&)> translate_event;
    // The window's other events (ImGui's platform handler).
    std::function<void(const sdl::SDL_Event&)> platform_event;
    std::function<void()> focus_lost;
    std::function<void(float x, float y)> set_mouse_wheel;
    // After each pump: flush the input router and pending translations.
    std::function<void()> finish_input_pump;
    // Opens a gamepad; returns its controller id (0 or -1 when none).
    std::function<int32_t(uint32_t joystick_id)> add_controller;
    std::function<void(uint32_t instance_id)> remove_controller;
    std::function<void(uint32_t instance_id)> gamepad_remapped;
    // Graphics side: wait for the render worker, then resize the targets to
    // the framebuffer size and the surface to the pixel size (not forced).
    std::function<void(const WindowSize& size)> resize_targets;
    // Surface reconfiguration, not forced.
    std::function<void()> reconfigure_surface;
    // The game's render size (frame-buffer width, EFB height); 640 x 480 when unset.
    std::function<std::pair<uint32_t, uint32_t>()> render_size;
};
void set_hooks(Hooks hooks);

bool initialize_sdl();
// The two user event numbers the platform registers (deferred resize,
// surface reconfiguration); false when SDL has none left.
bool register_user_events();
bool create_window(uint32_t backend);
void destroy_window();
bool create_renderer();
void show_window();
bool add_event_watch();
void shutdown();

// This pump's events, ended by a record of type 0; valid until the next pump.
const PrismEvent* poll_events();
void handle_sdl_event(const sdl::SDL_Event& event);

WindowSize get_window_size();
bool is_presentable();
bool is_paused();
void set_active(bool active);
bool push_deferred_event(int index);
void set_keep_aspect(bool keep);
bool keep_aspect();
// Negative values become 0; a change pushes a deferred resize.
void set_render_scale(float scale);
float render_scale();

void set_title(const char* title);
void set_fullscreen(bool fullscreen);
bool is_fullscreen();
void set_window_size(uint32_t width, uint32_t height);
void set_window_position(int32_t x, int32_t y);
void center_window();
::SDL_Window* get_sdl_window();
::SDL_Renderer* get_sdl_renderer();
// Hz of the display that holds the window, as of the last pump; 0 while
// unknown or without a window. Any thread.
float display_refresh_rate();

namespace detail {
// The framebuffer size rules (render scale, keep-aspect) on given sizes.
void apply_framebuffer_rules(WindowSize& size, float render_scale, bool keep_aspect, uint32_t render_w,
                             uint32_t render_h);
// The window size the creation asks for.
std::pair<int, int> creation_size(uint32_t width, uint32_t height);
}  // namespace detail

}  // namespace prism::platform::window
