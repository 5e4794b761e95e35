/*
 * Applies the router's mouse mode to the SDL cursor. begin_cursor_pump stores the window and mode,
 * mouse events refresh a timestamp, and update_cursor compares the wanted state with the last
 * applied one, calling SDL only on a change. The state is one shared static without a lock.
 */
#include "prism/input/cursor.h"

#include "prism/input/router.h"
#include "prism/sdl/sdl3_gamepad.h"

namespace prism::input {

namespace {

// Two seconds in nanoseconds, the unit of the event timestamps.
constexpr uint64_t kShowAfterMouse = 2'000'000'000ull;

struct Cursor {
    ::SDL_Window* window = nullptr;
    int32_t mode = 0;
    uint64_t last_mouse = 0;
    bool relative = false;
    bool shown = false;
    void (*listener)(bool) = nullptr;
};
Cursor& cursor() {
    static Cursor c;
    return c;
}

}  // namespace

void begin_cursor_pump(::SDL_Window* window) {
    Cursor& c = cursor();
    c.window = window;
    c.mode = input::Router::instance().poll_mouse_layers();
}

void note_mouse_event(uint64_t timestamp) {
    Cursor& c = cursor();
    c.last_mouse = timestamp;
    // Updating at once lets a hidden cursor reappear with the movement itself.
    if (c.mode == 2) update_cursor(timestamp);
}

void update_cursor(uint64_t now) {
    Cursor& c = cursor();
    if (!c.window) return;
    const bool relative = c.mode == 4;
    if (relative != c.relative) {
        sdl::SDL_SetWindowRelativeMouseMode(c.window, relative);
        c.relative = relative;
    }
    // A clock that went back (or a stamp from before the last pump) counts as recent.
    const bool recent = now < c.last_mouse || now - c.last_mouse < kShowAfterMouse;
    const bool show = c.mode == 1 || (c.mode == 2 && recent);
    if (show != c.shown) {
        if (show) sdl::SDL_ShowCursor();
        else sdl::SDL_HideCursor();
        c.shown = show;
        // The listener is told whether the cursor is hidden, hence the negation.
        if (c.listener) c.listener(!show);
    }
}

void set_cursor_hidden_listener(void (*listener)(bool)) { cursor().listener = listener; }
bool cursor_shown() { return cursor().shown; }
bool relative_mouse_applied() { return cursor().relative; }
int32_t kept_mouse_mode() { return cursor().mode; }

}  // namespace prism::input
