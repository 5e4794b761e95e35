#pragma once
// The input part of the window's event pump: gamepads come and go, routed
// events reach the router, all under prism::input::input_mutex(). It stands
// with the input code, below the window that calls it.
#include <cstdint>

#include "prism/sdl/sdl3.h"

namespace prism::input {

// The open-gamepad table (prism/pad) fills these in when it is linked; the
// pump opens and closes devices through them. Without it, gamepad arrivals
// are only routed.
struct GamepadTable {
    void (*initialize)();
    // 0 or -1 when the device was not opened.
    int64_t (*add_controller)(uint32_t instance);
    void (*remove_controller)(uint32_t instance);
};
void set_gamepad_table(const GamepadTable& table);

// Before a pump drains SDL's events: the gamepad, haptic and sensor
// subsystems on the first pump, the wheel amounts cleared, the router's
// mouse mode kept for the cursor of `window` (null: no window).
void begin_input_pump(::SDL_Window* window);
// True when the event was input (handled here).
bool pump_input_event(const sdl::SDL_Event& event);
// After the events: the per-frame input hook, then cursor visibility and
// relative mouse mode.
void end_input_pump(uint64_t now_ns);
// Run once per pump, after its events (the game's keyboard-and-mouse layer).
void set_frame_input_hook(void (*hook)());

}  // namespace prism::input

namespace prism::input {

// Wheel amounts of the current event pump (0, 0 at its start).
void set_mouse_wheel(float x, float y);
void get_mouse_wheel(float& x, float& y);

}  // namespace prism::input
