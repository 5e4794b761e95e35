#pragma once
// The gamepad, joystick, keyboard and mouse part of the SDL3-shaped layer.
//
// Where SDL2 differs: gamepad types are renumbered to SDL3's (a GameCube
// adapter, which SDL2 has no type for, is told by its vendor and product
// ids). SDL3's gamepad buttons past 20 (misc2..misc6) do not exist in
// SDL2: the layer keeps them for the mappings it is given and for its own
// virtual joysticks (whose automatic mapping covers every button, as
// SDL3's does), reads them from the joystick's buttons and sends their
// gamepad events; SDL2's own pads never have them. SDL2's virtual
// joysticks have no sensors (the layer keeps what is sent to its own), and
// SDL2 keeps one mapping for all virtual joysticks of one vendor and
// product, so the layer names its own by their joystick names. SDL2
// instance ids start at 0, which SDL3
// keeps for "no joystick": the layer's ids are SDL2's plus one, and device
// indices never leave it. SDL2 has no face-button labels (the layer keeps
// its own table by type), no connection state (callers report it as
// unknown) and a relative mouse mode for all windows at once.
#include "prism/sdl/sdl3.h"
#include "prism/sdl/sdl3_sensor.h"

namespace prism::sdl {

inline SDL_JoystickID joystick_id_from_sdl2(Sint32 id) { return id < 0 ? 0 : static_cast<SDL_JoystickID>(id) + 1; }
inline Sint32 joystick_id_to_sdl2(SDL_JoystickID id) { return static_cast<Sint32>(id) - 1; }

struct SDL_Gamepad;
struct SDL_Joystick;

enum SDL_GamepadType {
    SDL_GAMEPAD_TYPE_UNKNOWN = 0,
    SDL_GAMEPAD_TYPE_STANDARD,
    SDL_GAMEPAD_TYPE_XBOX360,
    SDL_GAMEPAD_TYPE_XBOXONE,
    SDL_GAMEPAD_TYPE_PS3,
    SDL_GAMEPAD_TYPE_PS4,
    SDL_GAMEPAD_TYPE_PS5,
    SDL_GAMEPAD_TYPE_SWITCH_PRO,
    SDL_GAMEPAD_TYPE_SWITCH_JOYCON_LEFT,
    SDL_GAMEPAD_TYPE_SWITCH_JOYCON_RIGHT,
    SDL_GAMEPAD_TYPE_SWITCH_JOYCON_PAIR,
    SDL_GAMEPAD_TYPE_GAMECUBE,
};
inline constexpr int SDL_GAMEPAD_BUTTON_COUNT = 26;
inline constexpr int SDL_GAMEPAD_AXIS_COUNT = 6;

struct SDL_GUID {
    Uint8 data[16];
};

// SDL2's game-controller type number to SDL3's gamepad type.
SDL_GamepadType gamepad_type_from_sdl2(int sdl2_type, Uint16 vendor, Uint16 product);

// Instance ids of the connected gamepads; free with SDL_free.
SDL_JoystickID* SDL_GetGamepads(int* count);
bool SDL_IsGamepad(SDL_JoystickID instance_id);
SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID instance_id);
void SDL_CloseGamepad(SDL_Gamepad* gamepad);
SDL_Gamepad* SDL_GetGamepadFromID(SDL_JoystickID instance_id);
SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* gamepad);
const char* SDL_GetGamepadName(SDL_Gamepad* gamepad);
const char* SDL_GetGamepadNameForID(SDL_JoystickID instance_id);
SDL_GamepadType SDL_GetGamepadTypeForID(SDL_JoystickID instance_id);
SDL_GUID SDL_GetGamepadGUIDForID(SDL_JoystickID instance_id);
// 32 hexadecimal digits and a terminator need 33 bytes.
void SDL_GUIDToString(SDL_GUID guid, char* text, int size);
SDL_GUID SDL_StringToGUID(const char* text);
void SDL_GetJoystickGUIDInfo(SDL_GUID guid, Uint16* vendor, Uint16* product, Uint16* version, Uint16* crc16);
// The mapping text SDL holds for the gamepad; free with SDL_free.
char* SDL_GetGamepadMapping(SDL_Gamepad* gamepad);
// The mapping of a connected joystick that need not be open; null without
// one. Free with SDL_free.
char* SDL_GetGamepadMappingForID(SDL_JoystickID instance_id);
// 1 added, 0 replaced an existing one, -1 on error.
int SDL_AddGamepadMapping(const char* mapping);
SDL_GUID SDL_GetJoystickGUIDForID(SDL_JoystickID instance_id);
SDL_GamepadType SDL_GetGamepadType(SDL_Gamepad* gamepad);
Uint16 SDL_GetGamepadVendor(SDL_Gamepad* gamepad);
Uint16 SDL_GetGamepadProduct(SDL_Gamepad* gamepad);
const char* SDL_GetGamepadSerial(SDL_Gamepad* gamepad);
const char* SDL_GetGamepadPath(SDL_Gamepad* gamepad);
int SDL_GetGamepadPlayerIndex(SDL_Gamepad* gamepad);
bool SDL_SetGamepadPlayerIndex(SDL_Gamepad* gamepad, int player_index);
bool SDL_GetGamepadButton(SDL_Gamepad* gamepad, int button);
Sint16 SDL_GetGamepadAxis(SDL_Gamepad* gamepad, int axis);
bool SDL_RumbleGamepad(SDL_Gamepad* gamepad, Uint16 low, Uint16 high, Uint32 duration_ms);
bool SDL_SetGamepadLED(SDL_Gamepad* gamepad, Uint8 r, Uint8 g, Uint8 b);
// Gamepad sensors (accelerometer in m/s², gyroscope in rad/s); data is
// kept while the sensor is enabled.
bool SDL_GamepadHasSensor(SDL_Gamepad* gamepad, SDL_SensorType type);
bool SDL_SetGamepadSensorEnabled(SDL_Gamepad* gamepad, SDL_SensorType type, bool enabled);
bool SDL_GamepadSensorEnabled(SDL_Gamepad* gamepad, SDL_SensorType type);
bool SDL_GetGamepadSensorData(SDL_Gamepad* gamepad, SDL_SensorType type, float* data, int num_values);
// SDL3 reads these from the gamepad's properties.
bool gamepad_has_rumble(SDL_Gamepad* gamepad);
bool gamepad_has_rgb_led(SDL_Gamepad* gamepad);
void SDL_UpdateGamepads();

// Virtual joysticks (a subset of SDL3's description).
enum SDL_JoystickType { SDL_JOYSTICK_TYPE_UNKNOWN = 0, SDL_JOYSTICK_TYPE_GAMEPAD = 1 };
struct SDL_VirtualJoystickSensorDesc {
    SDL_SensorType type;
    float rate;
};
struct SDL_VirtualJoystickDesc {
    Uint16 type = SDL_JOYSTICK_TYPE_GAMEPAD;
    Uint16 vendor_id = 0;
    Uint16 product_id = 0;
    Uint16 naxes = 0;
    Uint16 nbuttons = 0;
    Uint32 button_mask = 0;
    Uint32 axis_mask = 0;
    Uint16 nsensors = 0;
    const SDL_VirtualJoystickSensorDesc* sensors = nullptr;
    const char* name = nullptr;
    void* userdata = nullptr;
    bool (*Rumble)(void* userdata, Uint16 low, Uint16 high) = nullptr;
};
// Returns the instance id, 0 on failure.
SDL_JoystickID SDL_AttachVirtualJoystick(const SDL_VirtualJoystickDesc* desc);
bool SDL_DetachVirtualJoystick(SDL_JoystickID instance_id);
SDL_Joystick* SDL_OpenJoystick(SDL_JoystickID instance_id);
void SDL_CloseJoystick(SDL_Joystick* joystick);
bool SDL_SetJoystickVirtualAxis(SDL_Joystick* joystick, int axis, Sint16 value);
bool SDL_SetJoystickVirtualButton(SDL_Joystick* joystick, int button, bool down);
// False when the virtual joystick has no such sensor.
bool SDL_SendJoystickVirtualSensorData(SDL_Joystick* joystick, SDL_SensorType type, Uint64 sensor_timestamp,
                                       const float* data, int num_values);
void SDL_UpdateJoysticks();

// Face-button labels. SDL2 has none: the layer's own table by type (the
// Xbox layout for every type without a table of its own).
enum SDL_GamepadButtonLabel {
    SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN = 0,
    SDL_GAMEPAD_BUTTON_LABEL_A,
    SDL_GAMEPAD_BUTTON_LABEL_B,
    SDL_GAMEPAD_BUTTON_LABEL_X,
    SDL_GAMEPAD_BUTTON_LABEL_Y,
    SDL_GAMEPAD_BUTTON_LABEL_CROSS,
    SDL_GAMEPAD_BUTTON_LABEL_CIRCLE,
    SDL_GAMEPAD_BUTTON_LABEL_SQUARE,
    SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE,
};
SDL_GamepadButtonLabel SDL_GetGamepadButtonLabelForType(SDL_GamepadType type, int button);

// Keyboard and mouse.
using SDL_Keymod = Uint16;
using SDL_Scancode = int;
SDL_Keymod SDL_GetModState();
Uint32 SDL_GetMouseState(float* x, float* y);
// SDL2's own scancode names (the same numbers as SDL3's).
SDL_Scancode SDL_GetScancodeFromName(const char* name);
const char* SDL_GetScancodeName(SDL_Scancode scancode);
// SDL2's relative mode is global; the window is only checked.
bool SDL_SetWindowRelativeMouseMode(::SDL_Window* window, bool enabled);
bool SDL_ShowCursor();
bool SDL_HideCursor();

}  // namespace prism::sdl
