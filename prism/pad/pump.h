#pragma once
// The input part of the window's event pump: gamepads come and go, routed
// events reach the router, all under prism::input::input_mutex().
#include "prism/sdl/sdl3.h"

namespace prism::window {

// True when the event was input (handled here).
bool pump_input_event(const sdl3::SDL_Event& event);

}  // namespace prism::window
