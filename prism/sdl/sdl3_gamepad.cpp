// Gamepads, joysticks, keyboard and mouse over SDL2's game-controller API.
#include "prism/sdl/sdl3_gamepad.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace sdl3 {

namespace {

::SDL_GameController* gc(SDL_Gamepad* g) { return reinterpret_cast<::SDL_GameController*>(g); }
SDL_Gamepad* wrap(::SDL_GameController* g) { return reinterpret_cast<SDL_Gamepad*>(g); }
::SDL_Joystick* js(SDL_Joystick* j) { return reinterpret_cast<::SDL_Joystick*>(j); }

int device_index(SDL_JoystickID id) {
    const int n = ::SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (joystick_id_from_sdl2(::SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
    return -1;
}

// The caller's rumble callback, reached through SDL2's int-returning one.
struct VirtualPad {
    bool (*rumble)(void*, Uint16, Uint16) = nullptr;
    void* userdata = nullptr;
};
std::mutex g_virtual_mutex;
std::map<SDL_JoystickID, std::unique_ptr<VirtualPad>>& virtual_pads() {
    static std::map<SDL_JoystickID, std::unique_ptr<VirtualPad>> m;
    return m;
}
int SDLCALL virtual_rumble(void* user, Uint16 low, Uint16 high) {
    auto* v = static_cast<VirtualPad*>(user);
    if (!v->rumble) return ::SDL_Unsupported();
    return v->rumble(v->userdata, low, high) ? 0 : -1;
}

}  // namespace

SDL_GamepadType gamepad_type_from_sdl2(int t, Uint16 vendor, Uint16 product) {
    if (vendor == 0x057E && product == 0x0337) return SDL_GAMEPAD_TYPE_GAMECUBE;
    switch (t) {
        case SDL_CONTROLLER_TYPE_XBOX360:
            return SDL_GAMEPAD_TYPE_XBOX360;
        case SDL_CONTROLLER_TYPE_XBOXONE:
            return SDL_GAMEPAD_TYPE_XBOXONE;
        case SDL_CONTROLLER_TYPE_PS3:
            return SDL_GAMEPAD_TYPE_PS3;
        case SDL_CONTROLLER_TYPE_PS4:
            return SDL_GAMEPAD_TYPE_PS4;
        case SDL_CONTROLLER_TYPE_PS5:
            return SDL_GAMEPAD_TYPE_PS5;
        // SDL2's Switch Pro and Joy-Con types, by their values in SDL2's enum.
        case 5:
            return SDL_GAMEPAD_TYPE_SWITCH_PRO;
        case 11:
            return SDL_GAMEPAD_TYPE_SWITCH_JOYCON_LEFT;
        case 12:
            return SDL_GAMEPAD_TYPE_SWITCH_JOYCON_RIGHT;
        case 13:
            return SDL_GAMEPAD_TYPE_SWITCH_JOYCON_PAIR;
        case SDL_CONTROLLER_TYPE_UNKNOWN:
            return SDL_GAMEPAD_TYPE_UNKNOWN;
        default:
            return SDL_GAMEPAD_TYPE_STANDARD;  // virtual, Luna, Stadia, Shield
    }
}

SDL_JoystickID* SDL_GetGamepads(int* count) {
    const int n = ::SDL_NumJoysticks();
    auto* ids =
        static_cast<SDL_JoystickID*>(::SDL_calloc(static_cast<size_t>(n > 0 ? n : 0) + 1, sizeof(SDL_JoystickID)));
    int k = 0;
    for (int i = 0; ids && i < n; ++i)
        if (::SDL_IsGameController(i)) ids[k++] = joystick_id_from_sdl2(::SDL_JoystickGetDeviceInstanceID(i));
    if (count) *count = k;
    return ids;
}

bool SDL_IsGamepad(SDL_JoystickID id) {
    const int i = device_index(id);
    return i >= 0 && ::SDL_IsGameController(i);
}

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id) {
    const int i = device_index(id);
    if (i < 0) {
        ::SDL_SetError("There are no gamepads with instance id %u", id);
        return nullptr;
    }
    return wrap(::SDL_GameControllerOpen(i));
}

void SDL_CloseGamepad(SDL_Gamepad* g) {
    if (g) ::SDL_GameControllerClose(gc(g));
}

SDL_Gamepad* SDL_GetGamepadFromID(SDL_JoystickID id) {
    if (id == 0) return nullptr;
    return wrap(::SDL_GameControllerFromInstanceID(joystick_id_to_sdl2(id)));
}

SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* g) {
    if (!g) return 0;
    return joystick_id_from_sdl2(::SDL_JoystickInstanceID(::SDL_GameControllerGetJoystick(gc(g))));
}

const char* SDL_GetGamepadName(SDL_Gamepad* g) { return g ? ::SDL_GameControllerName(gc(g)) : nullptr; }

const char* SDL_GetGamepadNameForID(SDL_JoystickID id) {
    const int i = device_index(id);
    return i >= 0 ? ::SDL_GameControllerNameForIndex(i) : nullptr;
}

SDL_GamepadType SDL_GetGamepadTypeForID(SDL_JoystickID id) {
    const int i = device_index(id);
    if (i < 0) return SDL_GAMEPAD_TYPE_UNKNOWN;
    return gamepad_type_from_sdl2(::SDL_GameControllerTypeForIndex(i), ::SDL_JoystickGetDeviceVendor(i),
                                  ::SDL_JoystickGetDeviceProduct(i));
}

SDL_GUID SDL_GetGamepadGUIDForID(SDL_JoystickID id) {
    SDL_GUID out{};
    const int i = device_index(id);
    if (i < 0) return out;
    const ::SDL_JoystickGUID g = ::SDL_JoystickGetDeviceGUID(i);
    static_assert(sizeof g.data == sizeof out.data);
    SDL_memcpy(out.data, g.data, sizeof out.data);
    return out;
}

void SDL_GUIDToString(SDL_GUID guid, char* text, int size) {
    ::SDL_JoystickGUID g;
    SDL_memcpy(g.data, guid.data, sizeof g.data);
    ::SDL_JoystickGetGUIDString(g, text, size);
}

SDL_GUID SDL_StringToGUID(const char* text) {
    SDL_GUID out{};
    const ::SDL_JoystickGUID g = ::SDL_JoystickGetGUIDFromString(text ? text : "");
    SDL_memcpy(out.data, g.data, sizeof out.data);
    return out;
}

void SDL_GetJoystickGUIDInfo(SDL_GUID guid, Uint16* vendor, Uint16* product, Uint16* version, Uint16* crc16) {
    ::SDL_JoystickGUID g;
    SDL_memcpy(g.data, guid.data, sizeof g.data);
    ::SDL_GetJoystickGUIDInfo(g, vendor, product, version, crc16);
}

char* SDL_GetGamepadMapping(SDL_Gamepad* g) { return g ? ::SDL_GameControllerMapping(gc(g)) : nullptr; }

SDL_GamepadButtonLabel SDL_GetGamepadButtonLabelForType(SDL_GamepadType type, int button) {
    // south, east, west, north
    static const SDL_GamepadButtonLabel kXbox[4] = {SDL_GAMEPAD_BUTTON_LABEL_A, SDL_GAMEPAD_BUTTON_LABEL_B,
                                                    SDL_GAMEPAD_BUTTON_LABEL_X, SDL_GAMEPAD_BUTTON_LABEL_Y};
    static const SDL_GamepadButtonLabel kPlayStation[4] = {
        SDL_GAMEPAD_BUTTON_LABEL_CROSS, SDL_GAMEPAD_BUTTON_LABEL_CIRCLE, SDL_GAMEPAD_BUTTON_LABEL_SQUARE,
        SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE};
    static const SDL_GamepadButtonLabel kSwitch[4] = {SDL_GAMEPAD_BUTTON_LABEL_B, SDL_GAMEPAD_BUTTON_LABEL_A,
                                                      SDL_GAMEPAD_BUTTON_LABEL_Y, SDL_GAMEPAD_BUTTON_LABEL_X};
    // The big A at the bottom, B to its left, X to its right, Y on top.
    static const SDL_GamepadButtonLabel kGameCube[4] = {SDL_GAMEPAD_BUTTON_LABEL_A, SDL_GAMEPAD_BUTTON_LABEL_X,
                                                        SDL_GAMEPAD_BUTTON_LABEL_B, SDL_GAMEPAD_BUTTON_LABEL_Y};
    if (button < 0 || button > 3) return SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN;
    switch (type) {
        case SDL_GAMEPAD_TYPE_PS3:
        case SDL_GAMEPAD_TYPE_PS4:
        case SDL_GAMEPAD_TYPE_PS5:
            return kPlayStation[button];
        case SDL_GAMEPAD_TYPE_SWITCH_PRO:
        case SDL_GAMEPAD_TYPE_SWITCH_JOYCON_LEFT:
        case SDL_GAMEPAD_TYPE_SWITCH_JOYCON_RIGHT:
        case SDL_GAMEPAD_TYPE_SWITCH_JOYCON_PAIR:
            return kSwitch[button];
        case SDL_GAMEPAD_TYPE_GAMECUBE:
            return kGameCube[button];
        default:
            return kXbox[button];
    }
}

Uint16 SDL_GetGamepadVendor(SDL_Gamepad* g) { return g ? ::SDL_GameControllerGetVendor(gc(g)) : 0; }
Uint16 SDL_GetGamepadProduct(SDL_Gamepad* g) { return g ? ::SDL_GameControllerGetProduct(gc(g)) : 0; }
const char* SDL_GetGamepadSerial(SDL_Gamepad* g) { return g ? ::SDL_GameControllerGetSerial(gc(g)) : nullptr; }

const char* SDL_GetGamepadPath(SDL_Gamepad* g) { return g ? ::SDL_GameControllerPath(gc(g)) : nullptr; }

SDL_GamepadType SDL_GetGamepadType(SDL_Gamepad* g) {
    if (!g) return SDL_GAMEPAD_TYPE_UNKNOWN;
    return gamepad_type_from_sdl2(::SDL_GameControllerGetType(gc(g)), SDL_GetGamepadVendor(g),
                                  SDL_GetGamepadProduct(g));
}

int SDL_GetGamepadPlayerIndex(SDL_Gamepad* g) { return g ? ::SDL_GameControllerGetPlayerIndex(gc(g)) : -1; }

bool SDL_SetGamepadPlayerIndex(SDL_Gamepad* g, int index) {
    if (!g) return SDL_SetError("Parameter 'gamepad' is invalid");
    ::SDL_GameControllerSetPlayerIndex(gc(g), index);
    return true;
}

bool SDL_GetGamepadButton(SDL_Gamepad* g, int button) {
    // SDL2 ends at the touchpad (20); misc2..misc6 never read as held.
    if (!g || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
    return ::SDL_GameControllerGetButton(gc(g), static_cast<SDL_GameControllerButton>(button)) != 0;
}

Sint16 SDL_GetGamepadAxis(SDL_Gamepad* g, int axis) {
    if (!g || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return ::SDL_GameControllerGetAxis(gc(g), static_cast<SDL_GameControllerAxis>(axis));
}

bool SDL_RumbleGamepad(SDL_Gamepad* g, Uint16 low, Uint16 high, Uint32 ms) {
    if (!g) return SDL_SetError("Parameter 'gamepad' is invalid");
    return ::SDL_GameControllerRumble(gc(g), low, high, ms) == 0;
}

bool SDL_SetGamepadLED(SDL_Gamepad* g, Uint8 r, Uint8 gr, Uint8 b) {
    if (!g) return SDL_SetError("Parameter 'gamepad' is invalid");
    return ::SDL_GameControllerSetLED(gc(g), r, gr, b) == 0;
}

bool gamepad_has_rumble(SDL_Gamepad* g) { return g && ::SDL_GameControllerHasRumble(gc(g)); }
bool gamepad_has_rgb_led(SDL_Gamepad* g) { return g && ::SDL_GameControllerHasLED(gc(g)); }
void SDL_UpdateGamepads() { ::SDL_GameControllerUpdate(); }

SDL_JoystickID SDL_AttachVirtualJoystick(const SDL_VirtualJoystickDesc* d) {
    if (!d) {
        SDL_SetError("Parameter 'desc' is invalid");
        return 0;
    }
    auto pad = std::make_unique<VirtualPad>();
    pad->rumble = d->Rumble;
    pad->userdata = d->userdata;
    ::SDL_VirtualJoystickDesc v;
    SDL_zero(v);
    v.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    v.type = static_cast<Uint16>(d->type == SDL_JOYSTICK_TYPE_GAMEPAD ? ::SDL_JOYSTICK_TYPE_GAMECONTROLLER
                                                                      : ::SDL_JOYSTICK_TYPE_UNKNOWN);
    v.naxes = d->naxes;
    v.nbuttons = d->nbuttons;
    v.vendor_id = d->vendor_id;
    v.product_id = d->product_id;
    v.button_mask = d->button_mask;
    v.axis_mask = d->axis_mask;
    v.name = d->name;
    v.userdata = pad.get();
    v.Rumble = virtual_rumble;
    const int index = ::SDL_JoystickAttachVirtualEx(&v);
    if (index < 0) return 0;
    const SDL_JoystickID id = joystick_id_from_sdl2(::SDL_JoystickGetDeviceInstanceID(index));
    std::lock_guard<std::mutex> lock(g_virtual_mutex);
    virtual_pads()[id] = std::move(pad);
    return id;
}

bool SDL_DetachVirtualJoystick(SDL_JoystickID id) {
    const int i = device_index(id);
    if (i < 0 || ::SDL_JoystickDetachVirtual(i) != 0) return false;
    std::lock_guard<std::mutex> lock(g_virtual_mutex);
    virtual_pads().erase(id);
    return true;
}

SDL_Joystick* SDL_OpenJoystick(SDL_JoystickID id) {
    const int i = device_index(id);
    if (i < 0) {
        ::SDL_SetError("There are no joysticks with instance id %u", id);
        return nullptr;
    }
    return reinterpret_cast<SDL_Joystick*>(::SDL_JoystickOpen(i));
}

void SDL_CloseJoystick(SDL_Joystick* j) {
    if (j) ::SDL_JoystickClose(js(j));
}

bool SDL_SetJoystickVirtualAxis(SDL_Joystick* j, int axis, Sint16 value) {
    return j && ::SDL_JoystickSetVirtualAxis(js(j), axis, value) == 0;
}

bool SDL_SetJoystickVirtualButton(SDL_Joystick* j, int button, bool down) {
    return j && ::SDL_JoystickSetVirtualButton(js(j), button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

void SDL_UpdateJoysticks() { ::SDL_JoystickUpdate(); }

SDL_Keymod SDL_GetModState() { return static_cast<SDL_Keymod>(::SDL_GetModState()); }

Uint32 SDL_GetMouseState(float* x, float* y) {
    int ix = 0, iy = 0;
    const Uint32 buttons = ::SDL_GetMouseState(&ix, &iy);
    if (x) *x = static_cast<float>(ix);
    if (y) *y = static_cast<float>(iy);
    return buttons;
}

SDL_Scancode SDL_GetScancodeFromName(const char* name) { return ::SDL_GetScancodeFromName(name ? name : ""); }

const char* SDL_GetScancodeName(SDL_Scancode code) {
    if (code < 0 || code >= ::SDL_NUM_SCANCODES) return "";
    return ::SDL_GetScancodeName(static_cast<::SDL_Scancode>(code));
}

bool SDL_SetWindowRelativeMouseMode(::SDL_Window* window, bool enabled) {
    if (!window) return SDL_SetError("Parameter 'window' is invalid");
    return ::SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

bool SDL_ShowCursor() { return ::SDL_ShowCursor(SDL_ENABLE) >= 0; }
bool SDL_HideCursor() { return ::SDL_ShowCursor(SDL_DISABLE) >= 0; }

}  // namespace sdl3
