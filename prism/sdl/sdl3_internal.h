#pragma once
// Shared between the layer's own sources.
#include "prism/sdl/sdl3.h"

namespace prism::sdl::detail {
// Drops the native-handle property sets of every window (SDL is quitting).
void forget_all_windows();
// SDL has stopped its event loop and with it our watch trampoline.
void forget_event_watch();
// A button of SDL2 joystick `instance` that an open gamepad maps to one of
// SDL3's buttons SDL2 lacks (misc2..misc6): that gamepad button, else -1.
int extra_gamepad_button(Sint32 instance, Uint8 button);
}  // namespace prism::sdl::detail
