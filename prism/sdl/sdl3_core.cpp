// Errors, initialisation, hints, time, random bits, properties and events.
// Our header comes first: SDL2 defines some of the same names as macros.
#include "prism/sdl/sdl3.h"
#include "prism/sdl/sdl3_gamepad.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "prism/sdl/sdl3_internal.h"
#include "support/clock.h"

namespace prism::sdl {

// ---- errors ----------------------------------------------------------------

bool SDL_SetError(const char* fmt, ...) {
    // A message longer than 1023 characters is cut off here; vsnprintf still ends it with a
    // terminator. The finished text then goes to SDL2 as an argument of "%s", so a percent sign
    // inside it is not expanded a second time.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    ::SDL_SetError("%s", buf);
    // Constant false, so a bool function can report and leave in one statement, as in `return
    // SDL_SetError(...)`.
    return false;
}

const char* SDL_GetError() { return ::SDL_GetError(); }
void SDL_ClearError() { ::SDL_ClearError(); }
void SDL_free(void* mem) { ::SDL_free(mem); }

// ---- initialisation and hints ------------------------------------------------

// SDL2 uses the same bit values for the subsystems prism asks for.
bool SDL_Init(SDL_InitFlags flags) { return ::SDL_Init(flags) == 0; }
// SDL2 answers 0 for success where SDL3 answers true, hence the comparison with 0 here and in many
// wrappers below.
bool SDL_InitSubSystem(SDL_InitFlags flags) { return ::SDL_InitSubSystem(flags) == 0; }
void SDL_QuitSubSystem(SDL_InitFlags flags) {
    ::SDL_QuitSubSystem(flags);
    // SDL2 counts its users per subsystem, so events may still be running after this call. The
    // trampoline then stays registered and the flag must stay set, or the next SDL_AddEventWatch
    // would register it twice and each filter would get its events twice.
    if (!::SDL_WasInit(SDL_INIT_EVENTS)) detail::forget_event_watch();
}
SDL_InitFlags SDL_WasInit(SDL_InitFlags flags) { return ::SDL_WasInit(flags); }
void SDL_Quit() {
    detail::forget_all_windows();
    ::SDL_Quit();
    // No WasInit question is needed here, as in SDL_QuitSubSystem: after a full quit the event
    // subsystem is down in any case.
    detail::forget_event_watch();
}

namespace {
// SDL3 hint names that SDL2 spells differently.
const char* sdl2_hint_name(const char* name) {
    static const struct {
        const char* sdl3;
        const char* sdl2;
    } kRenamed[] = {
        {"SDL_ORIENTATIONS", "SDL_IOS_ORIENTATIONS"},
        {"SDL_JOYSTICK_HIDAPI_GAMECUBE_RUMBLE_BRAKE", "SDL_JOYSTICK_GAMECUBE_RUMBLE_BRAKE"},
    };
    // `name` must not be null, since strcmp reads it; both callers test that first. The result is
    // either a literal from the table or the caller's own pointer, so nothing has to be freed.
    for (const auto& r : kRenamed)
        if (std::strcmp(r.sdl3, name) == 0) return r.sdl2;
    return name;
}
}  // namespace

bool SDL_SetHint(const char* name, const char* value) {
    if (!name) return SDL_SetError("Parameter '%s' is invalid", "name");
    // SDL2 refuses a hint that the environment or a higher priority has already set. The message
    // uses the SDL3 spelling the caller passed, not the renamed one.
    if (!::SDL_SetHint(sdl2_hint_name(name), value)) return SDL_SetError("Hint %s was overridden", name);
    return true;
}

const char* SDL_GetHint(const char* name) { return name ? ::SDL_GetHint(sdl2_hint_name(name)) : nullptr; }

bool SDL_DisableScreenSaver() {
    ::SDL_DisableScreenSaver();
    // SDL2's function returns nothing, so there is no failure to pass on.
    return true;
}
bool SDL_EnableScreenSaver() {
    ::SDL_EnableScreenSaver();
    return true;
}
bool SDL_ScreenSaverEnabled() { return ::SDL_IsScreenSaverEnabled() == SDL_TRUE; }
bool SDL_OpenURL(const char* url) { return ::SDL_OpenURL(url) == 0; }

// ---- time, random, threads -------------------------------------------------

Uint64 SDL_GetPerformanceCounter() { return ::SDL_GetPerformanceCounter(); }
Uint64 SDL_GetPerformanceFrequency() { return ::SDL_GetPerformanceFrequency(); }

Uint64 SDL_GetTicksNS() {
    // The clock starts at the first call of this function, not at SDL_Init, so the first result is
    // close to 0.
    static const std::int64_t start = support::steadyNanos();
    return static_cast<Uint64>(support::steadyNanos() - start);
}

void SDL_DelayNS(Uint64 ns) {
    // The deadline is fixed once, so time lost by a sleep that runs over is taken off the rest
    // instead of adding up.
    const std::int64_t until = support::steadyNanos() + static_cast<std::int64_t>(ns);
    // Sleeps in whole milliseconds and spins through the last one, which SDL_Delay is too coarse
    // for. With ns = 2500000 the first pass sleeps 2 ms, and the remaining 500000 ns or less are
    // spent reading the clock. A wait of 0 returns at once.
    for (std::int64_t left; (left = until - support::steadyNanos()) > 0;)
        if (left > 1000000) ::SDL_Delay(static_cast<Uint32>(left / 1000000));
}

Uint32 SDL_rand_bits() {
    // One generator per thread, seeded from the system, so threads drawing
    // names at the same time never repeat each other's sequence.
    thread_local std::mt19937 gen = [] {
        std::random_device rd;
        // seed_seq spreads the four drawn values over the generator's whole state. This runs once
        // per thread, at its first draw.
        std::seed_seq seq{rd(), rd(), rd(), rd()};
        return std::mt19937(seq);
    }();
    return static_cast<Uint32>(gen());
}

// Translates by name instead of casting, so the two enums need not share their numbers. The
// starting value NORMAL covers a number outside the enum. It acts on the calling thread, and false
// usually means the system refused the change.
bool SDL_SetCurrentThreadPriority(SDL_ThreadPriority priority) {
    ::SDL_ThreadPriority p = ::SDL_THREAD_PRIORITY_NORMAL;
    switch (priority) {
        case SDL_THREAD_PRIORITY_LOW:
            p = ::SDL_THREAD_PRIORITY_LOW;
            break;
        case SDL_THREAD_PRIORITY_NORMAL:
            p = ::SDL_THREAD_PRIORITY_NORMAL;
            break;
        case SDL_THREAD_PRIORITY_HIGH:
            p = ::SDL_THREAD_PRIORITY_HIGH;
            break;
        case SDL_THREAD_PRIORITY_TIME_CRITICAL:
            p = ::SDL_THREAD_PRIORITY_TIME_CRITICAL;
            break;
    }
    return ::SDL_SetThreadPriority(p) == 0;
}

// ---- properties ------------------------------------------------------------

namespace {
using PropValue = std::variant<void*, std::string, Sint64, bool>;
// All property sets of the process. `mutex` guards both the counter and the map, and every
// function that touches them locks it first.
struct PropStore {
    std::mutex mutex;
    // Counts from 1, so 0 is not handed out and can stand for no set. A destroyed set's number is
    // not given again until the counter wraps.
    SDL_PropertiesID next = 1;
    std::map<SDL_PropertiesID, std::map<std::string, PropValue>> sets;
};
PropStore& props() {
    static PropStore* store = new PropStore;  // outlives every static user
    return *store;
}

// T picks the variant's alternative and so decides which getter will find the value. Callers must
// pass exactly void*, std::string, Sint64 or bool.
template <typename T>
bool set_prop(SDL_PropertiesID id, const char* name, T value) {
    // An empty name is refused as well as a null one.
    if (!name || !*name) return SDL_SetError("Parameter '%s' is invalid", "name");
    auto& s = props();
    std::lock_guard lock(s.mutex);
    auto it = s.sets.find(id);
    if (it == s.sets.end()) return SDL_SetError("Parameter '%s' is invalid", "props");
    // Replaces whatever the name held, even a value of another type. If that was a string, a
    // pointer got earlier from SDL_GetStringProperty ends with it.
    it->second[name] = PropValue(std::move(value));
    return true;
}

// The caller must hold the store's mutex, since the result points into the map. Null stands for
// four cases alike: a null name, an unknown id, a missing property, or a value of another type.
template <typename T>
const T* get_prop(std::map<SDL_PropertiesID, std::map<std::string, PropValue>>& sets, SDL_PropertiesID id,
                  const char* name) {
    if (!name) return nullptr;
    auto it = sets.find(id);
    if (it == sets.end()) return nullptr;
    auto p = it->second.find(name);
    if (p == it->second.end()) return nullptr;
    // No conversion happens at this level; the number and boolean getters try each other's type
    // themselves.
    return std::get_if<T>(&p->second);
}
}  // namespace

SDL_PropertiesID SDL_CreateProperties() {
    auto& s = props();
    std::lock_guard lock(s.mutex);
    const SDL_PropertiesID id = s.next++;
    // The bare lookup creates the empty set. Without it set_prop would reject the new id as
    // unknown.
    s.sets[id];
    return id;
}

void SDL_DestroyProperties(SDL_PropertiesID id) {
    auto& s = props();
    std::lock_guard lock(s.mutex);
    // An unknown id erases nothing. For a known one the strings in the set go too, with the
    // pointers handed out to them.
    s.sets.erase(id);
}

bool SDL_SetPointerProperty(SDL_PropertiesID id, const char* name, void* value) { return set_prop(id, name, value); }
bool SDL_SetStringProperty(SDL_PropertiesID id, const char* name, const char* value) {
    // A null text is stored as an empty string, so the property exists afterwards and
    // SDL_HasProperty reports it. Building the std::string here also makes T the string
    // alternative instead of a bare character pointer.
    return set_prop(id, name, std::string(value ? value : ""));
}
bool SDL_SetNumberProperty(SDL_PropertiesID id, const char* name, Sint64 value) { return set_prop(id, name, value); }
bool SDL_SetBooleanProperty(SDL_PropertiesID id, const char* name, bool value) { return set_prop(id, name, value); }

bool SDL_HasProperty(SDL_PropertiesID id, const char* name) {
    auto& s = props();
    std::lock_guard lock(s.mutex);
    auto it = s.sets.find(id);
    // The order of the tests matters: count() builds a std::string from `name`, which must not be
    // null, and `it` may be used only once it is known not to be the end.
    return name && it != s.sets.end() && it->second.count(name) != 0;
}

void* SDL_GetPointerProperty(SDL_PropertiesID id, const char* name, void* default_value) {
    auto& s = props();
    std::lock_guard lock(s.mutex);
    const auto* v = get_prop<void*>(s.sets, id, name);
    // A stored null pointer comes back as null; the default is for a value that is missing or of
    // another type.
    return v ? *v : default_value;
}
const char* SDL_GetStringProperty(SDL_PropertiesID id, const char* name, const char* default_value) {
    auto& s = props();
    std::lock_guard lock(s.mutex);
    const auto* v = get_prop<std::string>(s.sets, id, name);
    // The returned text lies in the store and is used after the lock is gone. It lasts until the
    // property is set again or its set destroyed, so a caller that needs it longer must copy it.
    return v ? v->c_str() : default_value;
}
Sint64 SDL_GetNumberProperty(SDL_PropertiesID id, const char* name, Sint64 default_value) {
    auto& s = props();
    std::lock_guard lock(s.mutex);
    if (const auto* v = get_prop<Sint64>(s.sets, id, name)) return *v;
    // A boolean reads as 1 or 0. Strings are not parsed: a property holding the text "7" gives the
    // default.
    if (const auto* b = get_prop<bool>(s.sets, id, name)) return *b ? 1 : 0;
    return default_value;
}
bool SDL_GetBooleanProperty(SDL_PropertiesID id, const char* name, bool default_value) {
    auto& s = props();
    std::lock_guard lock(s.mutex);
    if (const auto* b = get_prop<bool>(s.sets, id, name)) return *b;
    // Any number but 0 counts as true, so -3 gives true.
    if (const auto* v = get_prop<Sint64>(s.sets, id, name)) return *v != 0;
    return default_value;
}

// ---- events ----------------------------------------------------------------

namespace {

// Strings handed out with polled events live until the next poll, as in SDL3.
std::vector<std::unique_ptr<char[]>>& event_strings() {
    // Neither this list nor sdl_owned_strings has a lock, so the calls that poll or wait must all
    // come from one thread.
    static std::vector<std::unique_ptr<char[]>> strings;
    return strings;
}
// Kept apart from event_strings because SDL2 allocated these and they must go back through
// ::SDL_free, not delete[].
std::vector<char*>& sdl_owned_strings() {
    static std::vector<char*> strings;
    return strings;
}
void release_event_strings() {
    event_strings().clear();
    for (char* s : sdl_owned_strings()) ::SDL_free(s);
    // Cleared after the loop, so that the next release does not free the same pointers again.
    sdl_owned_strings().clear();
}
// The vector holds pointers to separate blocks, so when it grows the characters stay where they
// are, and texts returned earlier remain valid until release_event_strings.
const char* keep_string(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    auto copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), text, n + 1);
    event_strings().push_back(std::move(copy));
    return event_strings().back().get();
}

// Widened before multiplying: 5000 ms is already 5000000000 ns, more than a Uint32 can hold.
Uint64 event_time_ns(Uint32 timestamp_ms) { return static_cast<Uint64>(timestamp_ms) * 1000000ull; }

// Gives the SDL3 type for the sub-event inside SDL2's single window event. SDL_EVENT_FIRST stands
// for a sub-event without a counterpart in the switch.
Uint32 window_event_type(Uint8 sdl2_event) {
    switch (sdl2_event) {
        case SDL_WINDOWEVENT_SHOWN:
            return SDL_EVENT_WINDOW_SHOWN;
        case SDL_WINDOWEVENT_HIDDEN:
            return SDL_EVENT_WINDOW_HIDDEN;
        case SDL_WINDOWEVENT_EXPOSED:
            return SDL_EVENT_WINDOW_EXPOSED;
        case SDL_WINDOWEVENT_MOVED:
            return SDL_EVENT_WINDOW_MOVED;
        case SDL_WINDOWEVENT_RESIZED:
            return SDL_EVENT_WINDOW_RESIZED;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
        case SDL_WINDOWEVENT_MINIMIZED:
            return SDL_EVENT_WINDOW_MINIMIZED;
        case SDL_WINDOWEVENT_MAXIMIZED:
            return SDL_EVENT_WINDOW_MAXIMIZED;
        case SDL_WINDOWEVENT_RESTORED:
            return SDL_EVENT_WINDOW_RESTORED;
        case SDL_WINDOWEVENT_ENTER:
            return SDL_EVENT_WINDOW_MOUSE_ENTER;
        case SDL_WINDOWEVENT_LEAVE:
            return SDL_EVENT_WINDOW_MOUSE_LEAVE;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            return SDL_EVENT_WINDOW_FOCUS_GAINED;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            return SDL_EVENT_WINDOW_FOCUS_LOST;
        case SDL_WINDOWEVENT_CLOSE:
            return SDL_EVENT_WINDOW_CLOSE_REQUESTED;
        case SDL_WINDOWEVENT_HIT_TEST:
            return SDL_EVENT_WINDOW_HIT_TEST;
        case SDL_WINDOWEVENT_ICCPROF_CHANGED:
            return SDL_EVENT_WINDOW_ICCPROF_CHANGED;
        // SDL2 reports no scale changes; a move to another display is when the
        // scale can change, and the window code compares the sizes itself.
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            return SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED;
        default:
            return SDL_EVENT_FIRST;
    }
}

// Translates one SDL2 event. With `own_strings` the texts are copied into
// storage that lives until the next poll; otherwise they point into `in`.
void translate(const ::SDL_Event& in, SDL_Event& out, bool own_strings) {
    // Clears the whole union first, so fields that a branch below leaves alone read as zero. It
    // has to come before the native event is copied in.
    std::memset(&out, 0, sizeof out);
    static_assert(sizeof(::SDL_Event) <= sizeof(SDL_Event) - kNativeEventOffset);
    // The SDL2 event travels along behind the SDL3 fields, where native_event finds it. Fields
    // written after this must end before kNativeEventOffset, or they would overwrite the copy.
    // Pointers inside it are copied as they are and gain no longer life.
    std::memcpy(out.padding + kNativeEventOffset, &in, sizeof in);
    out.common.timestamp = event_time_ns(in.common.timestamp);
    const Uint32 t = in.type;
    // Tested before the switch because registered events take numbers upwards from SDL_USEREVENT
    // and have no fixed case labels.
    if (t >= SDL_USEREVENT) {
        out.type = t;  // user event numbers are shared
        out.user.windowID = in.user.windowID;
        out.user.code = in.user.code;
        out.user.data1 = in.user.data1;
        out.user.data2 = in.user.data2;
        return;
    }
    switch (t) {
        case SDL_QUIT:
            out.type = SDL_EVENT_QUIT;
            break;
        case SDL_WINDOWEVENT:
            out.type = window_event_type(in.window.event);
            out.window.windowID = in.window.windowID;
            out.window.data1 = in.window.data1;
            out.window.data2 = in.window.data2;
            // For a window of 800 by 600 at scale 2 the data becomes 1600 by 1200. The size is
            // read now, not when the event was queued. If the window has gone in the meantime, the
            // lookup gives null and the logical size stays.
            if (out.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED) {
                // SDL2 gives the logical size here; SDL3 gives pixels.
                if (::SDL_Window* w = ::SDL_GetWindowFromID(in.window.windowID)) {
                    int pw = 0, ph = 0;
                    ::SDL_GetWindowSizeInPixels(w, &pw, &ph);
                    out.window.data1 = pw;
                    out.window.data2 = ph;
                }
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.type = t == SDL_KEYDOWN ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
            out.key.windowID = in.key.windowID;
            // Scancode, keycode and modifiers keep SDL2's numbers; there is only a change of type,
            // no table.
            out.key.scancode = static_cast<Uint32>(in.key.keysym.scancode);
            out.key.key = static_cast<Uint32>(in.key.keysym.sym);
            out.key.mod = in.key.keysym.mod;
            out.key.down = in.key.state == SDL_PRESSED;
            out.key.repeat = in.key.repeat != 0;
            break;
        case SDL_TEXTINPUT:
            out.type = SDL_EVENT_TEXT_INPUT;
            out.text.windowID = in.text.windowID;
            // SDL2 stores this text inside the event itself. The polling functions pass a local
            // event, so a pointer into it would dangle as soon as they return; a watch is called
            // while the event still exists.
            out.text.text = own_strings ? keep_string(in.text.text) : in.text.text;
            break;
        case SDL_TEXTEDITING:
            out.type = SDL_EVENT_TEXT_EDITING;
            // SDL2 has a separate struct for editing, while both kinds share `text` here. The
            // cursor's start and length are not carried over, but can be read from the native
            // event.
            out.text.windowID = in.edit.windowID;
            out.text.text = own_strings ? keep_string(in.edit.text) : in.edit.text;
            break;
        case SDL_MOUSEMOTION:
            out.type = SDL_EVENT_MOUSE_MOTION;
            out.motion.windowID = in.motion.windowID;
            out.motion.which = in.motion.which;
            out.motion.state = in.motion.state;
            out.motion.x = static_cast<float>(in.motion.x);
            out.motion.y = static_cast<float>(in.motion.y);
            out.motion.xrel = static_cast<float>(in.motion.xrel);
            out.motion.yrel = static_cast<float>(in.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.type = t == SDL_MOUSEBUTTONDOWN ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
            out.button.windowID = in.button.windowID;
            out.button.which = in.button.which;
            out.button.button = in.button.button;
            out.button.down = in.button.state == SDL_PRESSED;
            out.button.clicks = in.button.clicks;
            out.button.x = static_cast<float>(in.button.x);
            out.button.y = static_cast<float>(in.button.y);
            break;
        case SDL_MOUSEWHEEL:
            out.type = SDL_EVENT_MOUSE_WHEEL;
            out.wheel.windowID = in.wheel.windowID;
            out.wheel.which = in.wheel.which;
            // The precise values keep parts of a notch. A smooth scroll of 0.25 could show as 0 in
            // the whole-number fields.
            out.wheel.x = in.wheel.preciseX;
            out.wheel.y = in.wheel.preciseY;
            out.wheel.direction = in.wheel.direction;
            out.wheel.mouse_x = static_cast<float>(in.wheel.mouseX);
            out.wheel.mouse_y = static_cast<float>(in.wheel.mouseY);
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMAPPED:
            out.type = t == SDL_CONTROLLERDEVICEADDED     ? SDL_EVENT_GAMEPAD_ADDED
                       : t == SDL_CONTROLLERDEVICEREMOVED ? SDL_EVENT_GAMEPAD_REMOVED
                                                          : SDL_EVENT_GAMEPAD_REMAPPED;
            // SDL2's added event carries a device index; SDL3's the instance id.
            out.gdevice.which = joystick_id_from_sdl2(
                t == SDL_CONTROLLERDEVICEADDED ? SDL_JoystickGetDeviceInstanceID(in.cdevice.which) : in.cdevice.which);
            break;
        case SDL_CONTROLLERAXISMOTION:
            out.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
            out.gaxis.which = joystick_id_from_sdl2(in.caxis.which);
            out.gaxis.axis = in.caxis.axis;
            out.gaxis.value = in.caxis.value;
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            out.type = t == SDL_CONTROLLERBUTTONDOWN ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
            out.gbutton.which = joystick_id_from_sdl2(in.cbutton.which);
            out.gbutton.button = in.cbutton.button;
            out.gbutton.down = in.cbutton.state == SDL_PRESSED;
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: {
            // The buttons of SDL3's gamepads that SDL2's cannot report.
            const int button = detail::extra_gamepad_button(in.jbutton.which, in.jbutton.button);
            // Negative means the joystick is not open as a gamepad or the button is none of its
            // extras. An ordinary gamepad button arrives as a controller event too, so passing
            // this one on would report the press twice.
            if (button < 0) {
                out.type = SDL_EVENT_FIRST;
                break;
            }
            out.type = t == SDL_JOYBUTTONDOWN ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
            out.gbutton.which = joystick_id_from_sdl2(in.jbutton.which);
            out.gbutton.button = static_cast<Uint8>(button);
            out.gbutton.down = in.jbutton.state == SDL_PRESSED;
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            out.type = t == SDL_FINGERDOWN ? SDL_EVENT_FINGER_DOWN
                       : t == SDL_FINGERUP ? SDL_EVENT_FINGER_UP
                                           : SDL_EVENT_FINGER_MOTION;
            out.tfinger.touchID = static_cast<Uint64>(in.tfinger.touchId);
            out.tfinger.fingerID = static_cast<Uint64>(in.tfinger.fingerId);
            // Both versions give finger positions as fractions of the window, so nothing is
            // scaled.
            out.tfinger.x = in.tfinger.x;
            out.tfinger.y = in.tfinger.y;
            out.tfinger.dx = in.tfinger.dx;
            out.tfinger.dy = in.tfinger.dy;
            out.tfinger.pressure = in.tfinger.pressure;
            out.tfinger.windowID = in.tfinger.windowID;
            break;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            out.type = t == SDL_DROPFILE ? SDL_EVENT_DROP_FILE : SDL_EVENT_DROP_TEXT;
            out.drop.windowID = in.drop.windowID;
            // Only the copy belongs to event_strings. The native string is freed through
            // claim_native_strings, so translate must not free it.
            out.drop.data = own_strings ? keep_string(in.drop.file) : in.drop.file;
            break;
        default:
            out.type = SDL_EVENT_FIRST;  // not one prism looks at; the native event is still there
            break;
    }
}

// SDL2 hands polled drop strings to the caller; they are freed at the next poll.
void claim_native_strings(::SDL_Event& e) {
    if ((e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) && e.drop.file) sdl_owned_strings().push_back(e.drop.file);
}

// Filter and userdata together identify a watch. The same pair may be listed more than once and is
// then called once for each entry.
struct Watch {
    SDL_EventFilter filter;
    void* userdata;
};
// Guards g_watches. It is held just long enough to copy or change the list, with no filter or SDL
// call under it.
std::mutex g_watch_mutex;
std::vector<Watch> g_watches;
// Separate from g_watch_mutex, which the trampoline takes under SDL's lock.
std::mutex g_install_mutex;
// True while the trampoline is among SDL2's watchers; read and written under g_install_mutex.
bool g_watch_installed = false;

// The one watcher SDL2 knows of, which passes each event on to all of ours. It runs on whichever
// thread adds the event.
int watch_trampoline(void*, ::SDL_Event* event) {
    std::vector<Watch> watches;
    {
        std::lock_guard lock(g_watch_mutex);
        // Works on a copy so that filters run without the lock and may add or remove watches
        // themselves. Such a change counts from the next event on: a filter removed meanwhile
        // still gets this one.
        watches = g_watches;
    }
    SDL_Event e;
    // Texts are not copied, because this may run on any thread and the string lists have no lock.
    // Filters must copy any text they want to keep after they return.
    translate(*event, e, false);
    // All filters share one translated event, so a later one sees what an earlier one changed in
    // it. Those changes do not reach SDL2's event, and the filters' results are ignored.
    for (const Watch& w : watches) w.filter(w.userdata, &e);
    return 1;
}

}  // namespace

// Resets just the flag. The list in g_watches stays, and its filters get events again once the
// next SDL_AddEventWatch registers the trampoline.
void detail::forget_event_watch() {
    std::lock_guard install(g_install_mutex);
    g_watch_installed = false;  // SDL dropped its watchers with the event loop
}

// Points into `event` itself, so it lasts no longer than that does. The bytes are an SDL2 event
// only if translate filled the event in.
const void* native_event(const SDL_Event& event) { return event.padding + kNativeEventOffset; }

Uint32 SDL_RegisterEvents(int numevents) {
    const Uint32 first = ::SDL_RegisterEvents(numevents);
    // SDL2 signals failure with the highest Uint32 value, SDL3 with 0.
    return first == static_cast<Uint32>(-1) ? 0 : first;
}

bool SDL_PushEvent(SDL_Event* event) {
    if (!event) return SDL_SetError("Parameter '%s' is invalid", "event");
    ::SDL_Event e;
    // Fields not set below go out as zero. ::SDL_PushEvent fills in the timestamp itself.
    std::memset(&e, 0, sizeof e);
    if (event->type >= SDL_EVENT_USER && event->type <= SDL_EVENT_LAST) {
        e.type = event->type;
        e.user.windowID = event->user.windowID;
        e.user.code = event->user.code;
        e.user.data1 = event->user.data1;
        e.user.data2 = event->user.data2;
    } else if (event->type == SDL_EVENT_QUIT) {
        e.type = SDL_QUIT;
    } else if (event->type == SDL_EVENT_KEY_DOWN || event->type == SDL_EVENT_KEY_UP) {
        // Keyboard and mouse events, pushed as SDL2's own (tests and tools);
        // SDL2 keeps whole pixels for mouse positions and motion.
        const SDL_KeyboardEvent& k = event->key;
        e.type = event->type == SDL_EVENT_KEY_DOWN ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = k.windowID;
        // Taken from the event's type, not from its `down` field, so type and state agree even if
        // the caller left `down` unset.
        e.key.state = event->type == SDL_EVENT_KEY_DOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = k.repeat ? 1 : 0;
        e.key.keysym.scancode = static_cast<::SDL_Scancode>(k.scancode);
        e.key.keysym.sym = static_cast<SDL_Keycode>(k.key);
        e.key.keysym.mod = k.mod;
    } else if (event->type == SDL_EVENT_MOUSE_MOTION) {
        const SDL_MouseMotionEvent& m = event->motion;
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = m.windowID;
        e.motion.which = m.which;
        e.motion.state = m.state;
        // The cast cuts towards zero: 10.9 becomes 10 and -0.5 becomes 0.
        e.motion.x = static_cast<Sint32>(m.x);
        e.motion.y = static_cast<Sint32>(m.y);
        e.motion.xrel = static_cast<Sint32>(m.xrel);
        e.motion.yrel = static_cast<Sint32>(m.yrel);
    } else if (event->type == SDL_EVENT_MOUSE_BUTTON_DOWN || event->type == SDL_EVENT_MOUSE_BUTTON_UP) {
        const SDL_MouseButtonEvent& b = event->button;
        e.type = event->type == SDL_EVENT_MOUSE_BUTTON_DOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = b.windowID;
        e.button.which = b.which;
        e.button.button = b.button;
        e.button.state = event->type == SDL_EVENT_MOUSE_BUTTON_DOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = b.clicks;
        e.button.x = static_cast<Sint32>(b.x);
        e.button.y = static_cast<Sint32>(b.y);
    } else if (event->type == SDL_EVENT_MOUSE_WHEEL) {
        const SDL_MouseWheelEvent& w = event->wheel;
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = w.windowID;
        e.wheel.which = w.which;
        e.wheel.x = static_cast<Sint32>(w.x);
        e.wheel.y = static_cast<Sint32>(w.y);
        // The fraction survives here: for w.x = 0.5 the whole-number field is 0, but translate
        // reads the precise one and gives 0.5 back.
        e.wheel.preciseX = w.x;
        e.wheel.preciseY = w.y;
        e.wheel.direction = w.direction;
        e.wheel.mouseX = static_cast<Sint32>(w.mouse_x);
        e.wheel.mouseY = static_cast<Sint32>(w.mouse_y);
    } else {
        return SDL_SetError("Event type 0x%x cannot be pushed", event->type);
    }
    // SDL2 runs its watchers inside this call, so our filters may be called before it returns. No
    // lock of ours may be held here.
    const int r = ::SDL_PushEvent(&e);
    if (r == 0) return SDL_SetError("Event was filtered");
    // 1 means queued. A negative result means SDL2 failed, and the message it set itself is left
    // in place.
    return r > 0;
}

bool SDL_PollEvent(SDL_Event* event) {
    // Done before asking for an event, so the texts of the previous one end here even if the queue
    // turns out to be empty.
    release_event_strings();
    ::SDL_Event e;
    if (!::SDL_PollEvent(&e)) return false;
    // Comes before the test for a null `event`: this one is already off the queue, and its drop
    // string would otherwise leak.
    claim_native_strings(e);
    if (event) translate(e, *event, true);
    return true;
}

bool SDL_WaitEvent(SDL_Event* event) {
    release_event_strings();
    ::SDL_Event e;
    if (!::SDL_WaitEvent(&e)) return false;
    claim_native_strings(e);
    if (event) translate(e, *event, true);
    return true;
}

bool SDL_WaitEventTimeout(SDL_Event* event, Sint32 timeout_ms) {
    release_event_strings();
    ::SDL_Event e;
    // False covers both a timeout and an error.
    if (!::SDL_WaitEventTimeout(&e, timeout_ms)) return false;
    claim_native_strings(e);
    if (event) translate(e, *event, true);
    return true;
}

bool SDL_AddEventWatch(SDL_EventFilter filter, void* userdata) {
    if (!filter) return SDL_SetError("Parameter '%s' is invalid", "filter");
    // SDL calls the trampoline under its own lock, so SDL is never called
    // while ours is held: the trampoline is installed once and stays.
    {
        // Held across the call into SDL, so two threads cannot both register the trampoline. That
        // cannot deadlock, because the trampoline takes g_watch_mutex and not this one.
        std::lock_guard install(g_install_mutex);
        if (!g_watch_installed) {
            ::SDL_AddEventWatch(watch_trampoline, nullptr);
            g_watch_installed = true;
        }
    }
    std::lock_guard lock(g_watch_mutex);
    // Filters are called in the order in which they were added.
    g_watches.push_back({filter, userdata});
    return true;
}

// Takes away the first entry with this pair, so a pair added twice needs two calls. The trampoline
// stays registered even when the list becomes empty.
void SDL_RemoveEventWatch(SDL_EventFilter filter, void* userdata) {
    std::lock_guard lock(g_watch_mutex);
    for (auto it = g_watches.begin(); it != g_watches.end(); ++it) {
        if (it->filter == filter && it->userdata == userdata) {
            g_watches.erase(it);
            break;
        }
    }
}

}  // namespace prism::sdl
