#pragma once
// SDL virtual gamepads for the input tests: the pump as the window runs it,
// synthetic key events, and the rumble requests the pads received.
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "prism/input/pump.h"
#include "prism/sdl/sdl3_gamepad.h"

namespace vpad {

using Rumble = std::pair<uint16_t, uint16_t>;

// Every rumble request of a pad made from padDesc, oldest first.
inline std::vector<Rumble>& rumbles() {
    static std::vector<Rumble> r;
    return r;
}
inline bool recordRumble(void*, uint16_t low, uint16_t high) {
    rumbles().push_back({low, high});
    return true;
}

// HIDAPI off, so SDL sees only the virtual pads.
inline bool startSdl(prism::sdl::SDL_InitFlags flags = prism::sdl::SDL_INIT_GAMEPAD | prism::sdl::SDL_INIT_EVENTS) {
    setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
    return prism::sdl::SDL_Init(flags);
}

// The window's pump without a window: joystick updates, then every queued event.
inline void pump() {
    prism::sdl::SDL_UpdateJoysticks();
    prism::sdl::SDL_Event e;
    while (prism::sdl::SDL_PollEvent(&e)) prism::input::pump_input_event(e);
}

// A pad of 6 axes and 15 buttons (an Xbox 360 pad, 045E:028E, unless told
// otherwise) whose rumble goes to rumbles().
inline prism::sdl::SDL_VirtualJoystickDesc padDesc(const char* name = nullptr, uint16_t vendor = 0x045E,
                                                   uint16_t product = 0x028E) {
    prism::sdl::SDL_VirtualJoystickDesc d;
    d.vendor_id = vendor;
    d.product_id = product;
    d.naxes = 6;
    d.nbuttons = 15;
    d.name = name;
    d.Rumble = recordRumble;
    return d;
}

inline prism::sdl::SDL_Event motionEvent(float dx, float dy, uint64_t timestamp = 0) {
    prism::sdl::SDL_Event e{};
    e.type = prism::sdl::SDL_EVENT_MOUSE_MOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    e.common.timestamp = timestamp;
    return e;
}

inline prism::sdl::SDL_Event keyEvent(uint32_t scancode, bool down, uint64_t timestamp = 0) {
    prism::sdl::SDL_Event e{};
    e.type = down ? prism::sdl::SDL_EVENT_KEY_DOWN : prism::sdl::SDL_EVENT_KEY_UP;
    e.key.scancode = scancode;
    e.key.down = down;
    e.common.timestamp = timestamp;
    return e;
}

}  // namespace vpad
