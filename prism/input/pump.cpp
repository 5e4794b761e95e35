/*
 * Runs the input side of one event pump: begin_input_pump() first, pump_input_event() for each SDL
 * event, then end_input_pump(). Gamepad arrivals and removals go through the callback table and on
 * to the router; other routed events are translated and posted. The table, the hook and the event
 * handling share the recursive input_mutex(), so code called from here may take it again.
 */
#include "prism/input/pump.h"

#include <mutex>

#include "prism/input/cursor.h"
#include "prism/input/router.h"
#include "prism/input/translate.h"

namespace prism::input {

namespace {
void (*g_frame_hook)() = nullptr;
GamepadTable g_gamepads{};
}  // namespace

void set_gamepad_table(const GamepadTable& table) {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    g_gamepads = table;
}

void set_frame_input_hook(void (*hook)()) {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    g_frame_hook = hook;
}

void begin_input_pump(::SDL_Window* window) {
    GamepadTable table;
    {
        std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
        table = g_gamepads;
    }
    // The table was copied so that initialize runs without the lock held. The once flag is used up
    // only when a callback exists, so a table set after the first pump still gets its initialize
    // call.
    static std::once_flag once;
    if (table.initialize) std::call_once(once, table.initialize);
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    input::set_mouse_wheel(0.0f, 0.0f);
    begin_cursor_pump(window);
}

bool pump_input_event(const sdl::SDL_Event& e) {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    switch (e.type) {
        case sdl::SDL_EVENT_GAMEPAD_ADDED: {
            const int64_t id = g_gamepads.add_controller ? g_gamepads.add_controller(e.gdevice.which) : 0;
            if (id != 0 && id != -1) gamepad_added_event(static_cast<uint32_t>(id));
            return true;
        }
        case sdl::SDL_EVENT_GAMEPAD_REMOVED:
            // The router hears of the removal first, so its layers are told before the device is
            // closed.
            gamepad_removed_event(e.gdevice.which);
            if (g_gamepads.remove_controller) g_gamepads.remove_controller(e.gdevice.which);
            return true;
        case sdl::SDL_EVENT_GAMEPAD_REMAPPED:
            gamepad_resync_event(e.gdevice.which);
            return true;
        default:
            if (!is_routed_event(e)) return false;
            // These are SDL's raw amounts, without the sign changes make_event() applies; each
            // wheel event replaces the last.
            if (e.type == sdl::SDL_EVENT_MOUSE_WHEEL) input::set_mouse_wheel(e.wheel.x, e.wheel.y);
            translate_event(e);
            return true;
    }
}

void end_input_pump(uint64_t now_ns) {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    if (g_frame_hook) g_frame_hook();
    update_cursor(now_ns);
}

}  // namespace prism::input

namespace prism::input {

namespace {
float g_wheel[2] = {0.0f, 0.0f};
}

void set_mouse_wheel(float x, float y) {
    g_wheel[0] = x;
    g_wheel[1] = y;
}

void get_mouse_wheel(float& x, float& y) {
    x = g_wheel[0];
    y = g_wheel[1];
}

}  // namespace prism::input
