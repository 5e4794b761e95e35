/*
 * Owns the program's one SDL window and optional renderer, and turns SDL's queue into a list of
 * PrismEvent records, one pump at a time. Everything works on a single shared State: configure and
 * set_hooks fill it, initialize_sdl and create_window bring the window up, and poll_events then
 * runs each event through handle_sdl_event, which calls the hooks and appends records. Size
 * changes meet in handle_resize, whether they come from SDL or from a setter that pushes a
 * deferred event. Pausing is recomputed from the window's flags and makes the pump block instead
 * of spin.
 */
#include "prism/platform/window.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "prism/base/log.h"
#include "prism/input/pump.h"
#include "prism/platform/clock.h"

namespace prism::platform::window {

using namespace sdl;

namespace {

constexpr LogModule kLog{"prism::window"};

struct State {
    Config config;
    Hooks hooks;
    ::SDL_Window* window = nullptr;
    ::SDL_Renderer* renderer = nullptr;
    // Rebuilt by every poll_events, which returns a pointer into it; appending or clearing makes
    // an earlier pointer stale.
    std::vector<PrismEvent> events;
    // A deque keeps existing elements in place when it grows. In a vector, short strings stored
    // inside the object would move and leave the c_str() pointers in earlier records dangling.
    std::deque<std::string> strings;  // owned copies of this pump's event texts
    // The size last announced to the renderer and hooks; handle_resize compares against it to drop
    // repeats.
    WindowSize last_size{};
    float render_scale = 0.0f;
    bool keep_aspect = false;
    // This flag and refresh_hz are atomic; the other members have no synchronisation here and
    // belong to the thread that runs the pump.
    std::atomic<bool> active{true};
    bool had_focus = false;
    bool paused = false;
    Uint32 user_events = 0;  // first of the two user event numbers; 0 = none
    // The refresh rate of the display the window is on, read at each pump
    // (so it follows the window to another display); 0 while unknown.
    std::atomic<float> refresh_hz{0.0f};
};

State& st() {
    static State* s = new State;  // lives past static destruction (the process ends with _Exit)
    return *s;
}

bool accept_every_event(void*, SDL_Event*) { return true; }

// Copies at most the payload's capacity and leaves the rest zero, so a larger source is cut off
// rather than written past the record.
void append(uint32_t type, const void* payload = nullptr, size_t size = 0) {
    PrismEvent e{};
    e.type = type;
    if (payload && size) std::memcpy(e.payload, payload, size < sizeof e.payload ? size : sizeof e.payload);
    st().events.push_back(e);
}

// The window an event names; 0 for events that name none.
SDL_WindowID event_window(const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
            return e.key.windowID;
        case SDL_EVENT_TEXT_INPUT:
        case SDL_EVENT_TEXT_EDITING:
            return e.text.windowID;
        case SDL_EVENT_MOUSE_MOTION:
            return e.motion.windowID;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
            return e.button.windowID;
        case SDL_EVENT_MOUSE_WHEEL:
            return e.wheel.windowID;
        case SDL_EVENT_FINGER_DOWN:
        case SDL_EVENT_FINGER_UP:
        case SDL_EVENT_FINGER_MOTION:
            return e.tfinger.windowID;
        case SDL_EVENT_DROP_FILE:
        case SDL_EVENT_DROP_TEXT:
            return e.drop.windowID;
        default:
            break;
    }
    // Relies on SDL numbering its window events as one continuous range between these two
    // constants.
    if (e.type >= SDL_EVENT_WINDOW_SHOWN && e.type <= SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED) return e.window.windowID;
    if (e.type >= SDL_EVENT_USER) return e.user.windowID;
    return 0;
}

// Decides which hook sees an event: those listed go to translate_event, the others, text input and
// gamepad connection among them, to platform_event.
bool is_input_event(Uint32 type) {
    switch (type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
        case SDL_EVENT_MOUSE_MOTION:
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
        case SDL_EVENT_MOUSE_WHEEL:
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_GAMEPAD_BUTTON_UP:
        case SDL_EVENT_FINGER_DOWN:
        case SDL_EVENT_FINGER_UP:
        case SDL_EVENT_FINGER_MOTION:
            return true;
        default:
            return false;
    }
}

// Tells whether the pump should block. A missing window, an inactive program or a hidden window
// always waits. A visible one waits only when pause_in_background is set, it has had focus before,
// and it is now minimised or unfocused.
bool should_wait() {
    State& s = st();
    if (!is_presentable()) return true;
    const SDL_WindowFlags flags = SDL_GetWindowFlags(s.window);
    // Catches focus gained before any focus event was handled, for instance when the window was
    // shown with focus.
    if (flags & SDL_WINDOW_INPUT_FOCUS) s.had_focus = true;
    if (flags & SDL_WINDOW_HIDDEN) return true;
    // Before the first focus the pump never waits: a window that starts
    // behind others still runs until the user has seen it.
    if (!s.had_focus || !s.config.pause_in_background) return false;
    return (flags & SDL_WINDOW_MINIMIZED) || !(flags & SDL_WINDOW_INPUT_FOCUS);
}

// Acts only on a change, so PAUSED and RESUMED records alternate and the clock is told once per
// switch. It needs a window for a meaningful answer, so both callers test for one first.
void update_paused() {
    State& s = st();
    const bool now = should_wait();
    if (now == s.paused) return;
    s.paused = now;
    platform::clock::set_paused(platform::clock::kPauseWindowPump, now);
    append(now ? PRISM_EVENT_PAUSED : PRISM_EVENT_RESUMED);
}

// Measures the window again and, if anything differs from last_size, updates the renderer and
// calls resize_targets. The fresh size is returned in both cases, so the caller can put it in its
// record.
WindowSize handle_resize() {
    State& s = st();
    const WindowSize size = get_window_size();
    if (size == s.last_size) return size;
    // After creation last_size is empty with scale 0, so the first measurement is not logged as a
    // change.
    if (s.last_size.scale > 0.0f && size.scale != s.last_size.scale)
        log_report(kLog, kLogInfo, "Display scale changed to {}", size.scale);
    s.last_size = size;
    if (s.renderer) {
        SDL_SetRenderLogicalPresentation(s.renderer, static_cast<int>(size.native_width),
                                         static_cast<int>(size.native_height), SDL_LOGICAL_PRESENTATION_DISABLED);
        // Drawing coordinates become logical units: at a display scale of 2, x = 100 lands on
        // pixel 200.
        SDL_SetRenderScale(s.renderer, size.scale, size.scale);
    }
    if (s.hooks.resize_targets) s.hooks.resize_targets(size);
    return size;
}

void push_resize_or_warn() {
    if (!push_deferred_event(0))
        log_report(kLog, kLogWarning, "Failed to push SDL event for future resize: {}", SDL_GetError());
}

// Rounds to the nearest integer with a floor of 1, so a framebuffer side is never 0: 0.2 gives 1
// and 1706.67 gives 1707.
int round_positive(double v) {
    const long r = std::lround(v);
    return r < 1 ? 1 : static_cast<int>(r);
}

}  // namespace

void configure(const Config& c) { st().config = c; }
Config& config() { return st().config; }
void set_hooks(Hooks hooks) { st().hooks = std::move(hooks); }

// Brings up video and events and sets the hints; configure must have run, since the app name and
// the joystick option are read here. The orientation hint is set before SDL starts, because the
// video start-up may read it. A false return has already logged its reason.
bool initialize_sdl() {
    State& s = st();
    SDL_SetHint("SDL_ORIENTATIONS", "LandscapeLeft LandscapeRight");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
        log_report(kLog, kLogError, "Error initializing SDL: {}", SDL_GetError());
        return false;
    }
    // set_active may have been called before this point, so the clock is given the current state.
    platform::clock::set_paused(platform::clock::kPauseInactive, !s.active.load());
    const std::pair<const char*, const char*> hints[] = {
        {"SDL_SCREENSAVER_INHIBIT_ACTIVITY_NAME", s.config.app_name.c_str()},
        {"SDL_JOYSTICK_HIDAPI_GAMECUBE_RUMBLE_BRAKE", "1"},
        {"SDL_TOUCH_MOUSE_EVENTS", "0"},
        {"SDL_MOUSE_TOUCH_EVENTS", "0"},
    };
    for (const auto& [name, value] : hints) {
        if (!SDL_SetHint(name, value)) {
            log_report(kLog, kLogError, "Error setting {}: {}", name, SDL_GetError());
            return false;
        }
    }
    if (!SDL_DisableScreenSaver()) {
        log_report(kLog, kLogError, "Error disabling screensaver: {}", SDL_GetError());
        return false;
    }
    if (s.config.allow_background_joystick && !SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1")) {
        log_report(kLog, kLogError, "Error setting {}: {}", "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", SDL_GetError());
        return false;
    }
    return true;
}

bool register_user_events() {
    // SDL hands out the two numbers as one consecutive block and returns 0 when it has none left.
    // The first stands for a deferred resize, the next for reconfiguring the surface.
    const Uint32 first = SDL_RegisterEvents(2);
    if (first == 0) return false;
    st().user_events = first;
    return true;
}

namespace detail {

std::pair<int, int> creation_size(uint32_t width, uint32_t height) {
    // If either side is 0 both are replaced, so 800x0 becomes 1280x960; otherwise each side is
    // raised on its own, so 800x300 becomes 800x480.
    if (width == 0 || height == 0) return {1280, 960};
    return {width < 640 ? 640 : static_cast<int>(width), height < 480 ? 480 : static_cast<int>(height)};
}

// Derives the framebuffer size from the window's pixels. Without a scale it equals the native
// size; with one, the content size w x h is scaled and extended to the window's shape. With keep,
// the result is then cut back to the content's own shape.
void apply_framebuffer_rules(WindowSize& size, float scale, bool keep, uint32_t w, uint32_t h) {
    size.fb_width = size.native_width;
    size.fb_height = size.native_height;
    if (scale > 0.0f) {
        const uint32_t pw = size.native_width, ph = size.native_height;
        if (pw == 0 || ph == 0 || w == 0 || h == 0) {
            // A window without area has no aspect to divide by, so the unscaled content size is
            // used, with 1 for a missing side.
            size.fb_width = w ? w : 1;
            size.fb_height = h ? h : 1;
        } else {
            const double aspect = static_cast<double>(pw) / ph;
            // The window is at least as wide in shape as the content, so the height is fixed and
            // the width follows. For 1920x1080 pixels, content 640x480 and scale 2, the height is
            // 960 and the width 1.778 x 960, rounded to 1707.
            if (aspect >= static_cast<double>(w) / h) {
                const int fh = round_positive(static_cast<double>(scale) * h);
                size.fb_height = static_cast<uint32_t>(fh);
                size.fb_width = static_cast<uint32_t>(round_positive(aspect * fh));
            } else {
                // In a narrower window the width is fixed instead: 600x800 pixels with the same
                // content and scale give 1280 x 1707.
                const int fw = round_positive(static_cast<double>(scale) * w);
                size.fb_width = static_cast<uint32_t>(fw);
                size.fb_height = static_cast<uint32_t>(round_positive(fw / aspect));
            }
        }
    }
    if (keep && w != 0 && h != 0 && size.fb_width != 0 && size.fb_height != 0) {
        const double r = static_cast<double>(w) / h;
        const double W = size.fb_width, H = size.fb_height;
        // Only the side that is too long shrinks. Continuing the wide example, 1.333 is below 1707
        // / 960, so the width drops to 1280; the narrow one keeps 1280 and its height drops to
        // 960.
        if (r < W / H) {
            size.fb_width = static_cast<uint32_t>(round_positive(r * H));
        } else {
            size.fb_height = static_cast<uint32_t>(round_positive(W / r));
        }
    }
}

}  // namespace detail

// Creates the window from the stored configuration through an SDL property set, which is destroyed
// on every way out. The window starts hidden, so it appears only once show_window is called and
// the caller can finish its set-up first. Size and pause state start afresh.
bool create_window(uint32_t backend) {
    State& s = st();
    const Config& c = s.config;
    const SDL_PropertiesID props = SDL_CreateProperties();
    const auto [w, h] = detail::creation_size(c.width, c.height);
    // A negative coordinate means no preference, and one is enough to drop both: x = -1 with y =
    // 100 leaves the whole position to the system.
    const bool placed = c.x >= 0 && c.y >= 0;
    const SDL_WindowFlags flags = c.flags | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    auto fail_prop = [&](const char* name) {
        // Logged before the property set is destroyed, so the text is still that of the failed
        // setter.
        log_report(kLog, kLogError, "Failed to set {}: {}", name, SDL_GetError());
        SDL_DestroyProperties(props);
        return false;
    };
    if (!SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, c.app_name.c_str()))
        return fail_prop(SDL_PROP_WINDOW_CREATE_TITLE_STRING);
    if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, placed ? c.x : SDL_WINDOWPOS_UNDEFINED))
        return fail_prop(SDL_PROP_WINDOW_CREATE_X_NUMBER);
    if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, placed ? c.y : SDL_WINDOWPOS_UNDEFINED))
        return fail_prop(SDL_PROP_WINDOW_CREATE_Y_NUMBER);
    if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, w))
        return fail_prop(SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER);
    if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, h))
        return fail_prop(SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER);
    if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags)))
        return fail_prop(SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER);
    // For every backend except kBackendNull, SDL is told that the graphics context is managed
    // elsewhere and does not set one up itself.
    if (!SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN,
                                backend != kBackendNull))
        return fail_prop(SDL_PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN);
    s.window = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    if (!s.window) {
        log_report(kLog, kLogError, "Failed to create window: {}", SDL_GetError());
        return false;
    }
    s.last_size = {};
    s.had_focus = false;
    s.paused = false;
    SDL_SetWindowMinimumSize(s.window, 640, 480);
    if (c.icon_pixels && c.icon_width && c.icon_height) {
        // The surface borrows the caller's pixels instead of copying them, with 4 bytes per pixel
        // and no padding between rows. The pixels must therefore stay valid until the surface is
        // destroyed below, which does not free them.
        SDL_Surface* icon = SDL_CreateSurfaceFrom(static_cast<int>(c.icon_width), static_cast<int>(c.icon_height),
                                                  SDL_PIXELFORMAT_RGBA32, const_cast<uint8_t*>(c.icon_pixels),
                                                  static_cast<int>(c.icon_width * 4));
        if (!icon) log_fatal(kLog, "Failed to create icon surface: {}", SDL_GetError());
        if (!SDL_SetWindowIcon(s.window, icon))
            log_report(kLog, kLogWarning, "Failed to set window icon: {}", SDL_GetError());
        SDL_DestroySurface(icon);
    }
    return true;
}

// The renderer goes first because it was created for this window. May be called when either is
// missing, and leaves the configuration, hooks, render scale and aspect setting in place for a
// later window.
void destroy_window() {
    State& s = st();
    if (s.renderer) {
        SDL_DestroyRenderer(s.renderer);
        s.renderer = nullptr;
    }
    if (s.window) {
        SDL_DestroyWindow(s.window);
        s.window = nullptr;
    }
    s.last_size = {};
    s.refresh_hz.store(0.0f);
}

// Needs the window from create_window. The property set is released on success and on failure
// alike, and s.renderer stays null when creation fails.
bool create_renderer() {
    State& s = st();
    const SDL_PropertiesID props = SDL_CreateProperties();
    bool ok = true;
    if (!SDL_SetPointerProperty(props, SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, s.window)) {
        log_report(kLog, kLogError, "Failed to set {}: {}", SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, SDL_GetError());
        ok = false;
    } else if (!SDL_SetNumberProperty(props, SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, -1)) {
        log_report(kLog, kLogError, "Failed to set {}: {}", SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER,
                   SDL_GetError());
        ok = false;
    } else {
        s.renderer = SDL_CreateRendererWithProperties(props);
        if (!s.renderer) {
            log_report(kLog, kLogError, "Failed to create renderer: {}", SDL_GetError());
            ok = false;
        }
    }
    SDL_DestroyProperties(props);
    return ok;
}

void show_window() {
    if (!SDL_ShowWindow(st().window)) log_report(kLog, kLogWarning, "Failed to show window: {}", SDL_GetError());
}

bool add_event_watch() {
    if (!SDL_AddEventWatch(accept_every_event, nullptr)) {
        log_report(kLog, kLogError, "Error adding SDL event watch: {}", SDL_GetError());
        return false;
    }
    return true;
}

// Undoes the start-up in reverse: the watch and the window go while SDL still runs, then SDL
// itself. The event list is cleared too, so a pointer from poll_events must not be used
// afterwards. Deferred events are refused until register_user_events runs again.
void shutdown() {
    State& s = st();
    // SDL finds the watch by function and user data, so both must match those given to
    // add_event_watch.
    SDL_RemoveEventWatch(accept_every_event, nullptr);
    destroy_window();
    if (!SDL_EnableScreenSaver()) log_report(kLog, kLogWarning, "Error enabling screensaver: {}", SDL_GetError());
    SDL_Quit();
    s.events.clear();
    s.strings.clear();
    s.user_events = 0;
    s.paused = false;
    s.had_focus = false;
    // The pump's pause is lifted directly, since no later pump would do it; the pause tied to
    // set_active is separate and stays as it is.
    platform::clock::set_paused(platform::clock::kPauseWindowPump, false);
}

// Runs one pump and returns its records, closed by PRISM_EVENT_END; the caller reads up to that
// mark, as no count is given. Because END is always present the pointer is not null. Records and
// their texts last until the next call.
const PrismEvent* poll_events() {
    State& s = st();
    s.events.clear();
    s.strings.clear();
    // Zeroed before events are read, so a pump without wheel movement does not repeat the previous
    // one's.
    if (s.hooks.set_mouse_wheel) s.hooks.set_mouse_wheel(0.0f, 0.0f);
    input::begin_input_pump(s.window);
    if (s.window) update_paused();
    SDL_Event e;
    if (s.paused) {
        // While paused this blocks for one event, and the loop below then drains whatever else is
        // queued. The call returns after that even if the pause lasts, so the caller keeps control
        // between waits.
        if (SDL_WaitEvent(&e)) handle_sdl_event(e);
        else log_report(kLog, kLogWarning, "SDL_WaitEvent failed: {}", SDL_GetError());
    }
    while (SDL_PollEvent(&e)) handle_sdl_event(e);
    if (s.window) {
        // Without a mode or with a rate of 0 the stored value becomes 0, so a rate from an earlier
        // display does not linger.
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(s.window));
        s.refresh_hz.store(mode && mode->refresh_rate > 0.0f ? mode->refresh_rate : 0.0f);
    }
    input::end_input_pump(SDL_GetTicksNS());
    if (s.hooks.finish_input_pump) s.hooks.finish_input_pump();
    append(PRISM_EVENT_END);
    return s.events.data();
}

// Handles one event in a fixed order: input and hooks first, then the translated record, then a
// possible pause change, and last the raw SDL event. A close request can thus yield EXIT, PAUSED
// and SDL records in that sequence.
void handle_sdl_event(const SDL_Event& event) {
    State& s = st();
    const SDL_WindowID id = event_window(event);
    // Events that name no window, such as gamepad input, count as this window's as long as one
    // exists.
    const bool own = s.window && (id == 0 || id == SDL_GetWindowID(s.window));
    // Without a window, events with id 0 still reach the input pump; events naming another window
    // do not.
    if (own || id == 0) input::pump_input_event(event);
    if (own) {
        if (is_input_event(event.type)) {
            if (s.hooks.translate_event) s.hooks.translate_event(event);
        } else if (s.hooks.platform_event) {
            s.hooks.platform_event(event);
        }
    }
    const Uint32 t = event.type;
    if (t == SDL_EVENT_QUIT) {
        append(PRISM_EVENT_EXIT);
    } else if (own && t == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
        append(PRISM_EVENT_EXIT);
    } else if (own && t == SDL_EVENT_WINDOW_MOVED) {
        const int32_t xy[2] = {event.window.data1, event.window.data2};
        append(PRISM_EVENT_MOVED, xy, sizeof xy);
    } else if (own && t == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED) {
        const WindowSize size = handle_resize();
        append(PRISM_EVENT_RESIZED, &size, sizeof size);
    } else if (own && t == SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED) {
        const WindowSize size = handle_resize();
        append(PRISM_EVENT_DISPLAY_SCALE, &size, sizeof size);
    } else if (own && t == SDL_EVENT_WINDOW_FOCUS_LOST) {
        if (s.hooks.focus_lost) s.hooks.focus_lost();
    } else if (own && t == SDL_EVENT_WINDOW_FOCUS_GAINED) {
        s.had_focus = true;
    } else if (own && t == SDL_EVENT_MOUSE_WHEEL) {
        if (s.hooks.set_mouse_wheel) s.hooks.set_mouse_wheel(event.wheel.x, event.wheel.y);
    } else if (t == SDL_EVENT_GAMEPAD_ADDED) {
        // Without the hook the record carries -1 in place of a controller number.
        const int32_t controller = s.hooks.add_controller ? s.hooks.add_controller(event.gdevice.which) : -1;
        append(PRISM_EVENT_CONTROLLER_ADDED, &controller, sizeof controller);
    } else if (t == SDL_EVENT_GAMEPAD_REMOVED) {
        if (s.hooks.remove_controller) s.hooks.remove_controller(event.gdevice.which);
        const uint32_t which = event.gdevice.which;
        append(PRISM_EVENT_CONTROLLER_REMOVED, &which, sizeof which);
    } else if (t == SDL_EVENT_GAMEPAD_REMAPPED) {
        if (s.hooks.gamepad_remapped) s.hooks.gamepad_remapped(event.gdevice.which);
    } else if (s.user_events && t == s.user_events) {
        // The deferred resize is answered even when the size turns out unchanged, so its sender
        // gets a RESIZED record either way.
        const WindowSize size = s.window ? handle_resize() : WindowSize{};
        append(PRISM_EVENT_RESIZED, &size, sizeof size);
    } else if (s.user_events && t == s.user_events + 1) {
        if (s.hooks.reconfigure_surface) s.hooks.reconfigure_surface();
    }
    // Checked after each own event rather than once per pump, so a focus change gets its PAUSED or
    // RESUMED record right behind its cause.
    if (own) update_paused();

    // The raw event, with its texts copied so they live as long as the list.
    SDL_Event copy = event;
    if ((t == SDL_EVENT_TEXT_INPUT || t == SDL_EVENT_TEXT_EDITING) && copy.text.text) {
        s.strings.emplace_back(copy.text.text);
        copy.text.text = s.strings.back().c_str();
    } else if ((t == SDL_EVENT_DROP_FILE || t == SDL_EVENT_DROP_TEXT) && copy.drop.data) {
        s.strings.emplace_back(copy.drop.data);
        copy.drop.data = s.strings.back().c_str();
    }
    append(PRISM_EVENT_SDL, &copy, sizeof copy);
}

// Collects the logical size, the pixel size, the framebuffer size derived from it and the display
// scale. Negative sizes are clamped to 0 before the unsigned casts, where they would become huge.
// Without a window the size is returned as initialised.
WindowSize get_window_size() {
    State& s = st();
    WindowSize size{};
    if (!s.window) return size;
    int lw = 0, lh = 0, pw = 0, ph = 0;
    if (!SDL_GetWindowSize(s.window, &lw, &lh)) log_fatal(kLog, "Failed to get window size: {}", SDL_GetError());
    if (!SDL_GetWindowSizeInPixels(s.window, &pw, &ph))
        log_fatal(kLog, "Failed to get window size in pixels: {}", SDL_GetError());
    size.width = static_cast<uint32_t>(lw > 0 ? lw : 0);
    size.height = static_cast<uint32_t>(lh > 0 ? lh : 0);
    size.native_width = static_cast<uint32_t>(pw > 0 ? pw : 0);
    size.native_height = static_cast<uint32_t>(ph > 0 ? ph : 0);
    // The content size used by the framebuffer rules when no render_size hook supplies one.
    uint32_t rw = 640, rh = 480;
    if (s.hooks.render_size) std::tie(rw, rh) = s.hooks.render_size();
    detail::apply_framebuffer_rules(size, s.render_scale, s.keep_aspect, rw, rh);
    size.scale = SDL_GetWindowDisplayScale(s.window);
    return size;
}

bool is_presentable() { return st().window != nullptr && st().active.load(); }
bool is_paused() { return st().paused; }

void set_active(bool active) {
    st().active.store(active);
    platform::clock::set_paused(platform::clock::kPauseInactive, !active);
}

// Queues work for the pump instead of doing it at once: index 0 asks for a resize, 1 for
// reconfiguring the surface. Fails with SDL's error set for another index or before
// register_user_events has run.
bool push_deferred_event(int index) {
    State& s = st();
    if (index < 0 || index > 1) return SDL_SetError("Parameter '%s' is invalid", "index");
    if (!s.user_events) return SDL_SetError("No user events are registered");
    SDL_Event e{};
    e.type = s.user_events + static_cast<Uint32>(index);
    e.user.windowID = SDL_GetWindowID(s.window);
    return SDL_PushEvent(&e);
}

// An unchanged value pushes nothing. A new one takes effect on the size when the pump reads the
// deferred event, so get_window_size can show it before the RESIZED record arrives.
void set_keep_aspect(bool keep) {
    State& s = st();
    if (keep == s.keep_aspect) return;
    s.keep_aspect = keep;
    push_resize_or_warn();
}
bool keep_aspect() { return st().keep_aspect; }

void set_render_scale(float scale) {
    State& s = st();
    // Written as a negated comparison because every comparison with NaN is false; "scale <= 0"
    // would let NaN through, and since NaN never equals itself each later call would push another
    // resize.
    if (!(scale > 0.0f)) scale = 0.0f;  // negative and NaN mean none
    if (scale == s.render_scale) return;
    s.render_scale = scale;
    push_resize_or_warn();
}
float render_scale() { return st().render_scale; }

void set_title(const char* title) {
    if (!SDL_SetWindowTitle(st().window, title))
        log_report(kLog, kLogWarning, "Failed to set window title: {}", SDL_GetError());
}

void set_fullscreen(bool fullscreen) {
    if (!SDL_SetWindowFullscreen(st().window, fullscreen))
        log_report(kLog, kLogWarning, "Failed to set window fullscreen: {}", SDL_GetError());
}

bool is_fullscreen() { return (SDL_GetWindowFlags(st().window) & SDL_WINDOW_FULLSCREEN) != 0; }

void set_window_size(uint32_t width, uint32_t height) {
    ::SDL_Window* w = st().window;
    // Restored first so that the new size applies to a window in its normal state; if that fails,
    // the resize is still tried.
    if (!SDL_RestoreWindow(w)) log_report(kLog, kLogWarning, "Failed to un-maximize window: {}", SDL_GetError());
    if (!SDL_SetWindowSize(w, static_cast<int>(width), static_cast<int>(height)))
        log_report(kLog, kLogWarning, "Failed to set window size: {}", SDL_GetError());
}

void set_window_position(int32_t x, int32_t y) {
    if (!SDL_SetWindowPosition(st().window, x, y))
        log_report(kLog, kLogWarning, "Failed to set window position: {}", SDL_GetError());
}

void center_window() {
    if (!SDL_SetWindowPosition(st().window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED))
        log_report(kLog, kLogWarning, "Failed to center window: {}", SDL_GetError());
}

::SDL_Window* get_sdl_window() { return st().window; }

float display_refresh_rate() { return st().refresh_hz.load(); }
::SDL_Renderer* get_sdl_renderer() { return st().renderer; }

}  // namespace prism::platform::window
