#pragma once
// Cursor visibility and relative mouse mode, decided once per event pump
// from the router's mouse mode: 4 relative, 1 shown, 2 shown only within
// 2 s of the last mouse event, otherwise hidden.
#include <cstdint>

#include "prism/sdl/sdl3.h"

namespace prism::input {

// At the start of a pump: the window the cursor belongs to (null: none)
// and the router's mouse mode, kept for the pump.
void begin_cursor_pump(::SDL_Window* window);
// Every routed mouse event; in mode 2 the cursor comes back at once.
void note_mouse_event(uint64_t timestamp_ns);
void update_cursor(uint64_t now_ns);
// Told whenever the cursor is hidden or shown again (the menu).
void set_cursor_hidden_listener(void (*listener)(bool hidden));

// What was applied last (tests and the menu).
bool cursor_shown();
bool relative_mouse_applied();
int32_t kept_mouse_mode();

}  // namespace prism::input
