#pragma once
// Shared between the layer's own sources.
namespace sdl3::detail {
// Drops the native-handle property sets of every window (SDL is quitting).
void forget_all_windows();
// SDL has stopped its event loop and with it our watch trampoline.
void forget_event_watch();
}  // namespace sdl3::detail
