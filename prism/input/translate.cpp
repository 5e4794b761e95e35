/*
 * Turns SDL events into the router's own events and posts them. make_event() picks the source and
 * fills the payload, translate_event() posts the result and then tells the cursor code about mouse
 * activity. The gamepad functions pass arrival, removal and remapping on to the router, with the
 * device's state read at arrival. Events for which make_event() returns false go no further.
 */
#include "prism/input/translate.h"

#include "prism/input/cursor.h"
#include "prism/input/router.h"
#include "prism/sdl/sdl3_gamepad.h"

namespace prism::input {

namespace {
constexpr uint32_t kTouchMouseId = 0xFFFFFFFFu;  // mouse events SDL makes from touch
// Stays 0 until set_touch_area() is called, and until then finger positions all come out as 0.
float g_touch_w = 0, g_touch_h = 0;
}  // namespace

void set_touch_area(float width, float height) {
    g_touch_w = width;
    g_touch_h = height;
}

// The ranges are keys and text, mouse, gamepad axes and buttons, and fingers. Gamepad arrival,
// removal and remapping (0x653 to 0x655) lie just outside, as the pump handles them itself.
bool is_routed_event(const sdl::SDL_Event& e) {
    const uint32_t t = e.type;
    return (t >= 0x300 && t <= 0x303) || (t >= 0x400 && t <= 0x403) || (t >= 0x650 && t <= 0x652) ||
           (t >= 0x700 && t <= 0x703);
}

bool make_event(const sdl::SDL_Event& e, input::Event& out) {
    using namespace input;
    Router& r = Router::instance();
    out = Event{};
    out.timestamp = e.common.timestamp;
    switch (e.type) {
        case sdl::SDL_EVENT_KEY_DOWN:
        case sdl::SDL_EVENT_KEY_UP:
            out.source = r.keyboard_source();
            out.payload = KeyPayload{e.key.scancode, e.key.key, e.key.mod, e.key.down, e.key.repeat};
            return true;
        case sdl::SDL_EVENT_TEXT_INPUT:
            out.source = r.keyboard_source();
            // SDL's text pointer may be null; that becomes an empty string.
            out.payload = TextPayload{e.text.text ? e.text.text : ""};
            return true;
        case sdl::SDL_EVENT_TEXT_EDITING:
            out.source = r.keyboard_source();
            out.payload = TextEditingPayload{e.text.text ? e.text.text : "", 0, 0};
            return true;
        case sdl::SDL_EVENT_MOUSE_MOTION:
            // The same touch also arrives as finger events, so passing this on would deliver it
            // twice.
            if (e.motion.which == kTouchMouseId) return false;
            out.source = r.mouse_source();
            out.payload = PointerPayload{
                0, kMove, e.motion.x, e.motion.y, e.motion.xrel, e.motion.yrel, 0, 0, sdl::SDL_GetModState()};
            return true;
        case sdl::SDL_EVENT_MOUSE_BUTTON_DOWN:
        case sdl::SDL_EVENT_MOUSE_BUTTON_UP:
            if (e.button.which == kTouchMouseId) return false;
            out.source = r.mouse_source();
            out.payload = PointerPayload{0,
                                         e.type == sdl::SDL_EVENT_MOUSE_BUTTON_DOWN ? kDown : kUp,
                                         e.button.x,
                                         e.button.y,
                                         0,
                                         0,
                                         e.button.button,
                                         0,
                                         sdl::SDL_GetModState()};
            return true;
        case sdl::SDL_EVENT_MOUSE_WHEEL: {
            if (e.wheel.which == kTouchMouseId) return false;
            // Undoes a flipped direction, and the payload then negates y. A y of 1 becomes -1
            // normally and 1 when flipped, while an x of 1 becomes 1 and -1.
            const float s = e.wheel.direction == 1 ? -1.0f : 1.0f;  // 1 = flipped
            out.source = r.mouse_source();
            out.payload =
                WheelPayload{e.wheel.mouse_x, e.wheel.mouse_y, s * e.wheel.x, -s * e.wheel.y, sdl::SDL_GetModState()};
            return true;
        }
        case sdl::SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // An instance the router does not know gives id 0, and dispatch() drops the event.
            out.source = {r.gamepad_source(e.gaxis.which), kGamepad, 0};
            out.payload = GamepadAxisPayload{e.gaxis.axis, normalise_axis(e.gaxis.axis, e.gaxis.value)};
            return true;
        case sdl::SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case sdl::SDL_EVENT_GAMEPAD_BUTTON_UP:
            out.source = {r.gamepad_source(e.gbutton.which), kGamepad, 0};
            out.payload = GamepadButtonPayload{e.gbutton.button, e.type == sdl::SDL_EVENT_GAMEPAD_BUTTON_DOWN};
            return true;
        case sdl::SDL_EVENT_FINGER_DOWN:
        case sdl::SDL_EVENT_FINGER_UP:
        case sdl::SDL_EVENT_FINGER_MOTION:
        case 0x703: {  // finger canceled (SDL3 only)
            const uint32_t phase = e.type == sdl::SDL_EVENT_FINGER_DOWN     ? kDown
                                   : e.type == sdl::SDL_EVENT_FINGER_UP     ? kUp
                                   : e.type == sdl::SDL_EVENT_FINGER_MOTION ? kMove
                                                                            : kCancel;
            const auto& f = e.tfinger;
            out.source = r.touch_source();
            // SDL gives finger positions as fractions of the window, so x 0.5 on an area 1280 wide
            // becomes 640. The finger id keeps each finger's gesture apart in the router.
            out.payload = PointerPayload{
                f.fingerID, phase, f.x * g_touch_w, f.y * g_touch_h, f.dx * g_touch_w, f.dy * g_touch_h, 0,
                f.pressure, 0};
            return true;
        }
        default:
            return false;
    }
}

void translate_event(const sdl::SDL_Event& e) {
    input::Event ev;
    if (!make_event(e, ev)) return;
    // Kind and time are read before the event is moved into the router.
    const bool mouse = ev.source.kind == input::kMouse;
    const uint64_t stamp = ev.timestamp;
    input::Router::instance().post_event(std::move(ev), &e);
    if (mouse) note_mouse_event(stamp);
}

void gamepad_added_event(uint32_t instance_id) {
    input::InputState state;
    // If the gamepad is not open, SDL returns null and the source starts with an empty state. Axes
    // go through the same normalise_axis() as later motion events, so both are on one scale.
    if (sdl::SDL_Gamepad* g = sdl::SDL_GetGamepadFromID(instance_id)) {
        for (int b = 0; b < sdl::SDL_GAMEPAD_BUTTON_COUNT; ++b) state.set_button(b, sdl::SDL_GetGamepadButton(g, b));
        for (int a = 0; a < sdl::SDL_GAMEPAD_AXIS_COUNT; ++a)
            state.set_axis(a, input::normalise_axis(a, sdl::SDL_GetGamepadAxis(g, a)));
    }
    // SDL may have no name for the device; the null must not reach the std::string parameter.
    const char* name = sdl::SDL_GetGamepadNameForID(instance_id);
    input::Router::instance().add_gamepad(instance_id, name ? name : "Controller", state);
}

void gamepad_removed_event(uint32_t instance_id) { input::Router::instance().remove_gamepad(instance_id); }
void gamepad_resync_event(uint32_t instance_id) { input::Router::instance().resync_gamepad(instance_id); }

}  // namespace prism::input
