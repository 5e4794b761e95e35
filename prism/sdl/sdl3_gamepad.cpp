// Gamepads, joysticks, keyboard and mouse over SDL2's game-controller API.
#include "prism/sdl/sdl3_gamepad.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "prism/sdl/sdl3_internal.h"

namespace prism::sdl {

namespace {

::SDL_GameController* gc(SDL_Gamepad* g) { return reinterpret_cast<::SDL_GameController*>(g); }
// An SDL_Gamepad is SDL2's controller under another pointer type. Nothing is allocated around it,
// and a null stays null.
SDL_Gamepad* wrap(::SDL_GameController* g) { return reinterpret_cast<SDL_Gamepad*>(g); }
::SDL_Joystick* js(SDL_Joystick* j) { return reinterpret_cast<::SDL_Joystick*>(j); }

// SDL2 addresses devices that are not open by index, and indices shift as devices come and go. The
// index is therefore looked up again for every call and must not be stored. -1 means that the id
// is not connected; a negative count from SDL2 ends there too.
int device_index(SDL_JoystickID id) {
    const int n = ::SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (joystick_id_from_sdl2(::SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
    return -1;
}

// A sensor of one of our virtual joysticks: SDL2's have none, so the
// values sent to it are kept here.
struct VirtualSensor {
    SDL_SensorType type = SDL_SENSOR_UNKNOWN;
    // Off until SDL_SetGamepadSensorEnabled turns it on; values sent before that are dropped.
    bool enabled = false;
    float data[3] = {};
};

// The caller's rumble callback, reached through SDL2's int-returning one,
// and the joystick's sensors.
struct VirtualPad {
    bool (*rumble)(void*, Uint16, Uint16) = nullptr;
    void* userdata = nullptr;
    std::vector<VirtualSensor> sensors;
};
// Never held while SDL is called: SDL may run our event watch meanwhile.
std::mutex g_virtual_mutex;
// Owns the pads by joystick id. SDL2 keeps the bare VirtualPad address as callback userdata, so a
// pad must stay at its address until its joystick is detached; the unique_ptr sees to that.
std::map<SDL_JoystickID, std::unique_ptr<VirtualPad>>& virtual_pads() {
    static std::map<SDL_JoystickID, std::unique_ptr<VirtualPad>> m;
    return m;
}
// Runs inside SDL2's rumble call and turns true into 0 and false into -1. It reads the pad without
// g_virtual_mutex, as `rumble` and `userdata` are set before the joystick is attached and not
// changed afterwards.
int SDLCALL virtual_rumble(void* user, Uint16 low, Uint16 high) {
    auto* v = static_cast<VirtualPad*>(user);
    if (!v->rumble) return ::SDL_Unsupported();
    return v->rumble(v->userdata, low, high) ? 0 : -1;
}

// SDL3's gamepad buttons 21..25, which SDL2's mappings cannot name: the
// joystick button each maps to (-1 none), by the mapping's GUID text.
constexpr int kFirstExtra = 21;
constexpr int kExtraCount = 5;
const char* const kExtraNames[kExtraCount] = {"misc2", "misc3", "misc4", "misc5", "misc6"};
// Slot i belongs to gamepad button kFirstExtra + i. With raw[2] = 17, joystick button 17 acts as
// button 23, which mappings call misc4.
struct Extras {
    int raw[kExtraCount] = {-1, -1, -1, -1, -1};
};
// Guards extras_by_guid. Readers copy the entry out under it and work on the copy.
std::mutex g_extras_mutex;
std::map<std::string, Extras>& extras_by_guid() {
    static std::map<std::string, Extras> m;
    return m;
}

std::string guid_text(const ::SDL_JoystickGUID& g) {
    // 16 bytes make 32 hex digits, plus the terminator.
    char text[33] = {};
    ::SDL_JoystickGetGUIDString(g, text, sizeof text);
    return text;
}

// The extras of a joystick's GUID; SDL matches a mapping without the GUID's
// CRC too, and so does this.
bool find_extras(::SDL_JoystickGUID g, Extras& out) {
    std::lock_guard<std::mutex> lock(g_extras_mutex);
    auto& m = extras_by_guid();
    auto it = m.find(guid_text(g));
    if (it == m.end()) {
        // Bytes 2 and 3 hold the CRC. `g` is a copy, so the caller's GUID keeps its own. The exact
        // GUID is tried first, so an entry made for one device name wins over the general one.
        g.data[2] = g.data[3] = 0;
        it = m.find(guid_text(g));
    }
    if (it == m.end()) return false;
    // `out` is written only on success; otherwise the caller keeps its defaults of -1.
    out = it->second;
    return true;
}

// A mapping's text with the extras of its GUID added, as SDL3 writes it.
char* with_extras(char* mapping, ::SDL_JoystickGUID g) {
    // Takes over `mapping`, which must come from SDL's allocator. The result is either the same
    // block or a new one with the old one freed, so the caller has exactly one text to release
    // with SDL_free. A null passes straight through.
    Extras e;
    if (!mapping || !find_extras(g, e)) return mapping;
    std::string text = mapping;
    if (!text.empty() && text.back() != ',') text += ',';
    // The search includes the comma before and the colon after, so only a whole element name
    // counts and none is added twice. A text ending in "a:b0" with raw[0] = 15 becomes
    // "a:b0,misc2:b15,".
    for (int i = 0; i < kExtraCount; ++i)
        if (e.raw[i] >= 0 && text.find(std::string(",") + kExtraNames[i] + ":") == std::string::npos)
            text += std::string(kExtraNames[i]) + ":b" + std::to_string(e.raw[i]) + ",";
    ::SDL_free(mapping);
    // Must be SDL's allocator, because callers release the result with SDL_free. If it fails the
    // result is null, and the old text is already gone.
    char* out = static_cast<char*>(::SDL_malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The joystick button of an SDL2 button mask bit in SDL2's automatic
// mapping of a virtual joystick: the count of mask bits below it.
int auto_mapped_button(Uint32 mask, int bit) {
    // For mask 0x16, which has bits 1, 2 and 4 set, bit 4 gives 2: two set bits lie below it, so
    // it is the third joystick button, counted from 0.
    int n = 0;
    for (int i = 0; i < bit; ++i) n += (mask >> i) & 1u;
    return n;
}

// SDL3's automatic mapping of a virtual joystick covers every button of its
// mask; SDL2's stops before the touchpad. The rest is added here.
void complete_virtual_mapping(int index, const SDL_VirtualJoystickDesc& d) {
    const ::SDL_JoystickGUID g = ::SDL_JoystickGetDeviceGUID(index);
    // Bit 20 is the touchpad. The last test leaves it out when the mask promises more buttons than
    // the joystick has.
    if (d.type == SDL_JOYSTICK_TYPE_GAMEPAD && (d.button_mask >> 20) & 1u &&
        auto_mapped_button(d.button_mask, 20) < d.nbuttons) {
        // No mapping means nothing to complete. The text is copied and released at once, so later
        // steps have nothing to free.
        if (char* m = ::SDL_GameControllerMappingForDeviceIndex(index)) {
            std::string text = m;
            ::SDL_free(m);
            if (text.find(",touchpad:") == std::string::npos) {
                if (text.back() != ',') text += ',';
                // With bits 0 to 14 and bit 20 set, 15 bits lie below the touchpad and the element
                // is "touchpad:b15,". Adding the text again under the same GUID replaces SDL2's
                // mapping.
                text += "touchpad:b" + std::to_string(auto_mapped_button(d.button_mask, 20)) + ",";
                ::SDL_GameControllerAddMapping(text.c_str());
            }
        }
    }
    Extras e;
    bool any = false;
    for (int i = 0; i < kExtraCount; ++i) {
        const int bit = kFirstExtra + i;
        const int raw = auto_mapped_button(d.button_mask, bit);
        // The same three conditions as for the touchpad, this time for bits 21 to 25. SDL2 would
        // not understand these elements, so they go into our table instead of the mapping text.
        if (d.type == SDL_JOYSTICK_TYPE_GAMEPAD && (d.button_mask >> bit) & 1u && raw < d.nbuttons) {
            e.raw[i] = raw;
            any = true;
        }
    }
    // Taken only now, after the mapping calls above, so SDL2 does not change its mappings while we
    // hold the lock.
    std::lock_guard<std::mutex> lock(g_extras_mutex);
    if (any) extras_by_guid()[guid_text(g)] = e;
}

// The caller must hold g_virtual_mutex for as long as it uses the result, which points into the
// pad. If a type was listed twice, the first one answers.
VirtualSensor* virtual_sensor(VirtualPad& v, SDL_SensorType type) {
    for (VirtualSensor& s : v.sensors)
        if (s.type == type) return &s;
    return nullptr;
}

// A null gamepad gives 0, the id that stands for none.
SDL_JoystickID gamepad_id(SDL_Gamepad* g) {
    return g ? joystick_id_from_sdl2(::SDL_JoystickInstanceID(::SDL_GameControllerGetJoystick(gc(g)))) : 0;
}

// Runs `fn` on the virtual sensor of the gamepad under the lock; false when
// the gamepad is not one of our virtual joysticks or has no such sensor.
template <class F>
bool with_virtual_sensor(SDL_JoystickID id, SDL_SensorType type, bool& found_pad, F&& fn) {
    // `fn` runs with this lock held, so it must neither call SDL nor come back to the virtual
    // pads.
    std::lock_guard<std::mutex> lock(g_virtual_mutex);
    auto it = virtual_pads().find(id);
    // Tells the two kinds of false apart. If it is true, the pad is ours but lacks the sensor, and
    // callers stop there; if it is false, the device is not ours and most callers go on to ask
    // SDL2.
    found_pad = it != virtual_pads().end();
    if (it == virtual_pads().end()) return false;
    VirtualSensor* s = virtual_sensor(*it->second, type);
    if (!s) return false;
    fn(*s);
    return true;
}

// SDL2 keeps one mapping for every virtual joystick of a vendor and
// product (by the GUID without its name's CRC), so its name is the last
// one given: our virtual gamepads go by their joystick's own name.
bool is_our_virtual_pad(SDL_JoystickID id) {
    std::lock_guard<std::mutex> lock(g_virtual_mutex);
    return virtual_pads().count(id) != 0;
}

::SDL_SensorType sdl2_sensor(SDL_SensorType t) {
    return t == SDL_SENSOR_ACCEL ? ::SDL_SENSOR_ACCEL : t == SDL_SENSOR_GYRO ? ::SDL_SENSOR_GYRO : ::SDL_SENSOR_UNKNOWN;
}

}  // namespace

SDL_GamepadType gamepad_type_from_sdl2(int t, Uint16 vendor, Uint16 product) {
    // Decided by vendor and product before the type is looked at, as SDL2's enum has no GameCube
    // entry.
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

// The list comes from SDL's allocator and the caller frees it with SDL_free. Room for one more
// zeroed entry ends it with a 0: three joysticks of which two are gamepads give two ids, then
// zeros, and a count of 2.
SDL_JoystickID* SDL_GetGamepads(int* count) {
    const int n = ::SDL_NumJoysticks();
    auto* ids =
        static_cast<SDL_JoystickID*>(::SDL_calloc(static_cast<size_t>(n > 0 ? n : 0) + 1, sizeof(SDL_JoystickID)));
    int k = 0;
    // `k` runs behind `i`, closing the gaps left by joysticks that are not gamepads. If the
    // allocation failed the loop is skipped, and the result is null with a count of 0.
    for (int i = 0; ids && i < n; ++i)
        if (::SDL_IsGameController(i)) ids[k++] = joystick_id_from_sdl2(::SDL_JoystickGetDeviceInstanceID(i));
    if (count) *count = k;
    return ids;
}

bool SDL_IsGamepad(SDL_JoystickID id) {
    const int i = device_index(id);
    return i >= 0 && ::SDL_IsGameController(i);
}

// SDL2 counts the opens of a device, so each successful call needs its own SDL_CloseGamepad.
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
    // Finds gamepads that are already open and adds no open of its own, so the result must not be
    // closed for this call.
    return wrap(::SDL_GameControllerFromInstanceID(joystick_id_to_sdl2(id)));
}

SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* g) {
    if (!g) return 0;
    return joystick_id_from_sdl2(::SDL_JoystickInstanceID(::SDL_GameControllerGetJoystick(gc(g))));
}

const char* SDL_GetGamepadName(SDL_Gamepad* g) {
    if (!g) return nullptr;
    if (is_our_virtual_pad(gamepad_id(g))) return ::SDL_JoystickName(::SDL_GameControllerGetJoystick(gc(g)));
    return ::SDL_GameControllerName(gc(g));
}

const char* SDL_GetGamepadNameForID(SDL_JoystickID id) {
    const int i = device_index(id);
    if (i < 0) return nullptr;
    // The same choice as SDL_GetGamepadName, but by index, so it also works before the gamepad is
    // opened.
    return is_our_virtual_pad(id) ? ::SDL_JoystickNameForIndex(i) : ::SDL_GameControllerNameForIndex(i);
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
    // The GUID functions copy the bytes straight across; this stops the build if the two types
    // ever differ in size.
    static_assert(sizeof g.data == sizeof out.data);
    SDL_memcpy(out.data, g.data, sizeof out.data);
    return out;
}

void SDL_GUIDToString(SDL_GUID guid, char* text, int size) {
    ::SDL_JoystickGUID g;
    // `size` counts the terminator too, so the full text needs 33 characters.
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

char* SDL_GetGamepadMapping(SDL_Gamepad* g) {
    if (!g) return nullptr;
    // The caller owns the text and frees it with SDL_free, whether or not extras were added.
    return with_extras(::SDL_GameControllerMapping(gc(g)),
                       ::SDL_JoystickGetGUID(::SDL_GameControllerGetJoystick(gc(g))));
}

char* SDL_GetGamepadMappingForID(SDL_JoystickID id) {
    const int i = device_index(id);
    if (i < 0) {
        ::SDL_SetError("There are no joysticks with instance id %u", id);
        return nullptr;
    }
    return with_extras(::SDL_GameControllerMappingForDeviceIndex(i), ::SDL_JoystickGetDeviceGUID(i));
}

int SDL_AddGamepadMapping(const char* mapping) {
    if (!mapping) {
        ::SDL_SetError("Parameter 'mapping' is invalid");
        return -1;
    }
    // The elements SDL2 cannot name are taken out and kept by the GUID.
    std::string kept;
    Extras e;
    std::string guid;
    std::size_t at = 0;
    // Splits the text at commas: field 0 is the GUID, field 1 the name, and the elements follow.
    // From "G,Pad,a:b0,misc2:b15,platform:Linux" SDL2 gets "G,Pad,a:b0,platform:Linux", and raw[0]
    // becomes 15.
    for (int field = 0;; ++field) {
        const char* text = mapping;
        const std::size_t end = std::strcspn(text + at, ",") + at;
        const std::string piece(text + at, end - at);
        bool extra = false;
        if (field == 0) guid = piece;
        // Starts after the name, so a device whose name looks like one of these elements keeps it.
        if (field >= 2)
            for (int i = 0; i < kExtraCount; ++i) {
                const std::string prefix = std::string(kExtraNames[i]) + ":b";
                if (piece.compare(0, prefix.size(), prefix) != 0) continue;
                // Set before the number is read: an element with a bad number is still kept from
                // SDL2, and its slot stays at -1.
                extra = true;
                char* stop = nullptr;
                const long raw = std::strtol(piece.c_str() + prefix.size(), &stop, 10);
                // The digits must run to the end of the piece, so "misc3:b7x" is not taken. The
                // upper limit fits the Uint8 in which SDL2 reports a joystick button.
                if (stop && *stop == '\0' && stop != piece.c_str() + prefix.size() && raw >= 0 && raw < 256)
                    e.raw[i] = static_cast<int>(raw);
            }
        // Each piece takes its own comma along, so leaving one out does not leave two commas in a
        // row.
        if (!extra) kept += piece + (text[end] == ',' ? "," : "");
        if (text[end] != ',') break;
        at = end + 1;
    }
    const int result = ::SDL_GameControllerAddMapping(kept.c_str());
    // SDL2 judges the text first. If it refuses, the extras kept for this GUID stay as they were.
    if (result < 0) return -1;
    std::lock_guard<std::mutex> lock(g_extras_mutex);
    // Stored even if the text named no extras, so a new mapping without them clears those of an
    // earlier one.
    extras_by_guid()[guid] = e;
    return result;
}

SDL_GUID SDL_GetJoystickGUIDForID(SDL_JoystickID id) {
    SDL_GUID out{};
    const int i = device_index(id);
    if (i < 0) return out;
    const ::SDL_JoystickGUID g = ::SDL_JoystickGetDeviceGUID(i);
    SDL_memcpy(out.data, g.data, sizeof out.data);
    return out;
}

// The number is a position on the pad and the type decides what is printed there: button 0 is A on
// an Xbox pad, B on a Switch pad and the cross on a PlayStation pad. Types without a table of
// their own use the Xbox labels.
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
    // Has to come before the tables, which hold just these four positions.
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
    // Goes through the same translation as SDL_GetGamepadTypeForID, so a pad has to be given its
    // vendor and product here too, or a GameCube adapter would be reported by SDL2's type.
    return gamepad_type_from_sdl2(::SDL_GameControllerGetType(gc(g)), SDL_GetGamepadVendor(g),
                                  SDL_GetGamepadProduct(g));
}

int SDL_GetGamepadPlayerIndex(SDL_Gamepad* g) { return g ? ::SDL_GameControllerGetPlayerIndex(gc(g)) : -1; }

bool SDL_SetGamepadPlayerIndex(SDL_Gamepad* g, int index) {
    // Without the leading :: this is prism's own SDL_SetError, which returns false. SDL2's returns
    // -1, which would turn into true in a bool function.
    if (!g) return SDL_SetError("Parameter 'gamepad' is invalid");
    ::SDL_GameControllerSetPlayerIndex(gc(g), index);
    return true;
}

bool SDL_GetGamepadButton(SDL_Gamepad* g, int button) {
    if (!g || button < 0 || button >= SDL_GAMEPAD_BUTTON_COUNT) return false;
    // Below this limit both versions number the buttons alike, so the cast further down is enough.
    if (button >= SDL_CONTROLLER_BUTTON_MAX) {
        // SDL2 ends at the touchpad (20): misc2..misc6 are the mapping's
        // joystick buttons, when it names them.
        ::SDL_Joystick* j = ::SDL_GameControllerGetJoystick(gc(g));
        Extras e;
        if (!j || button < kFirstExtra || !find_extras(::SDL_JoystickGetGUID(j), e)) return false;
        // Button 23 reads raw[2]. The range test at the top keeps this inside the five slots as
        // long as SDL_GAMEPAD_BUTTON_COUNT is no more than 26.
        const int raw = e.raw[button - kFirstExtra];
        return raw >= 0 && ::SDL_JoystickGetButton(j, raw) != 0;
    }
    return ::SDL_GameControllerGetButton(gc(g), static_cast<SDL_GameControllerButton>(button)) != 0;
}

Sint16 SDL_GetGamepadAxis(SDL_Gamepad* g, int axis) {
    // An axis out of range reads as 0, like a stick at rest.
    if (!g || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return ::SDL_GameControllerGetAxis(gc(g), static_cast<SDL_GameControllerAxis>(axis));
}

bool SDL_RumbleGamepad(SDL_Gamepad* g, Uint16 low, Uint16 high, Uint32 ms) {
    if (!g) return SDL_SetError("Parameter 'gamepad' is invalid");
    // For one of our virtual pads this call ends up in virtual_rumble and so in the caller's own
    // callback, which is why no lock is held around it.
    return ::SDL_GameControllerRumble(gc(g), low, high, ms) == 0;
}

bool SDL_SetGamepadLED(SDL_Gamepad* g, Uint8 r, Uint8 gr, Uint8 b) {
    if (!g) return SDL_SetError("Parameter 'gamepad' is invalid");
    return ::SDL_GameControllerSetLED(gc(g), r, gr, b) == 0;
}

bool SDL_GamepadHasSensor(SDL_Gamepad* g, SDL_SensorType type) {
    if (!g) return false;
    bool virtual_pad = false;
    // The empty function is enough, as only the lookup's result matters.
    if (with_virtual_sensor(gamepad_id(g), type, virtual_pad, [](VirtualSensor&) {})) return true;
    // SDL2 is asked only about devices that are not ours.
    return !virtual_pad && ::SDL_GameControllerHasSensor(gc(g), sdl2_sensor(type));
}

bool SDL_SetGamepadSensorEnabled(SDL_Gamepad* g, SDL_SensorType type, bool enabled) {
    if (!g) return SDL_SetError("Parameter 'gamepad' is invalid");
    bool virtual_pad = false;
    if (with_virtual_sensor(gamepad_id(g), type, virtual_pad, [&](VirtualSensor& s) {
            s.enabled = enabled;
            // Clears the last sample, so a read while the sensor is off, or just after it is
            // turned on again, does not return old values.
            if (!enabled) std::memset(s.data, 0, sizeof s.data);
        }))
        return true;
    if (virtual_pad) return SDL_SetError("That sensor is not available");
    return ::SDL_GameControllerSetSensorEnabled(gc(g), sdl2_sensor(type), enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

bool SDL_GamepadSensorEnabled(SDL_Gamepad* g, SDL_SensorType type) {
    if (!g) return false;
    bool on = false, virtual_pad = false;
    if (with_virtual_sensor(gamepad_id(g), type, virtual_pad, [&](VirtualSensor& s) { on = s.enabled; })) return on;
    return !virtual_pad && ::SDL_GameControllerIsSensorEnabled(gc(g), sdl2_sensor(type));
}

bool SDL_GetGamepadSensorData(SDL_Gamepad* g, SDL_SensorType type, float* data, int n) {
    if (!g) return SDL_SetError("Parameter 'gamepad' is invalid");
    if (!data || n <= 0) return SDL_SetError("Parameter 'data' is invalid");
    bool virtual_pad = false;
    if (with_virtual_sensor(gamepad_id(g), type, virtual_pad, [&](VirtualSensor& s) {
            // A sensor has three values; room beyond them is filled with zeros, so n = 5 gives
            // three values and two zeros. The copy is made under the lock and cannot mix two
            // samples.
            for (int i = 0; i < n; ++i) data[i] = i < 3 ? s.data[i] : 0.0f;
        }))
        return true;
    if (virtual_pad) return SDL_SetError("That sensor is not available");
    return ::SDL_GameControllerGetSensorData(gc(g), sdl2_sensor(type), data, n) == 0;
}

bool gamepad_has_rumble(SDL_Gamepad* g) { return g && ::SDL_GameControllerHasRumble(gc(g)); }
bool gamepad_has_rgb_led(SDL_Gamepad* g) { return g && ::SDL_GameControllerHasLED(gc(g)); }
void SDL_UpdateGamepads() { ::SDL_GameControllerUpdate(); }

SDL_JoystickID SDL_AttachVirtualJoystick(const SDL_VirtualJoystickDesc* d) {
    if (!d) {
        SDL_SetError("Parameter 'desc' is invalid");
        return 0;
    }
    // Made before the joystick, because SDL2 needs its address as userdata. Callback and sensor
    // types are copied in, so the pad does not refer to the description's sensor array later.
    auto pad = std::make_unique<VirtualPad>();
    pad->rumble = d->Rumble;
    pad->userdata = d->userdata;
    // The second test covers a description that gives a sensor count but no array.
    for (Uint16 i = 0; i < d->nsensors && d->sensors; ++i) {
        if (d->sensors[i].type != SDL_SENSOR_ACCEL && d->sensors[i].type != SDL_SENSOR_GYRO) continue;
        VirtualSensor s;
        s.type = d->sensors[i].type;
        pad->sensors.push_back(s);
    }
    ::SDL_VirtualJoystickDesc v;
    SDL_zero(v);
    // SDL2 checks this number before it accepts the description. The callbacks not set here stay
    // null from the zeroing above.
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
    // `pad` still owns the VirtualPad at this point, so it is released on return. SDL2's own error
    // message stands.
    if (index < 0) return 0;
    const SDL_JoystickID id = joystick_id_from_sdl2(::SDL_JoystickGetDeviceInstanceID(index));
    {
        // Locked only once SDL2 has returned, because attaching may send events and so run our
        // watch.
        std::lock_guard<std::mutex> lock(g_virtual_mutex);
        virtual_pads()[id] = std::move(pad);
    }
    complete_virtual_mapping(index, *d);
    return id;
}

bool SDL_DetachVirtualJoystick(SDL_JoystickID id) {
    const int i = device_index(id);
    // SDL2 has to let go first: until the joystick is detached it may call virtual_rumble with the
    // pad's address. If detaching fails, for instance for a real device, the pad is kept.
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
    // SDL2 takes the value over at its next joystick update, so it does not show in the state
    // before then.
    return j && ::SDL_JoystickSetVirtualAxis(js(j), axis, value) == 0;
}

bool SDL_SetJoystickVirtualButton(SDL_Joystick* j, int button, bool down) {
    return j && ::SDL_JoystickSetVirtualButton(js(j), button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

bool SDL_SendJoystickVirtualSensorData(SDL_Joystick* j, SDL_SensorType type, Uint64, const float* data, int n) {
    if (!j) return SDL_SetError("Parameter 'joystick' is invalid");
    // Null data is accepted when n is 0 or less; the sample then becomes all zeros.
    if (!data && n > 0) return SDL_SetError("Parameter 'data' is invalid");
    const SDL_JoystickID id = joystick_id_from_sdl2(::SDL_JoystickInstanceID(js(j)));
    bool virtual_pad = false;
    if (with_virtual_sensor(id, type, virtual_pad, [&](VirtualSensor& s) {
            // A sensor that is off drops the sample, yet the call still reports success.
            if (!s.enabled) return;
            // Missing values count as 0: n = 2 sets the third to 0, and values past the third are
            // ignored.
            for (int i = 0; i < 3; ++i) s.data[i] = i < n ? data[i] : 0.0f;
        }))
        return true;
    // `virtual_pad` is not looked at: a real joystick and a virtual one without this sensor get
    // the same answer.
    return SDL_SetError("That sensor is not available");
}

void SDL_UpdateJoysticks() { ::SDL_JoystickUpdate(); }

// Lets translate turn a plain joystick button event into one of the gamepad buttons 21 to 25, or
// gives -1 if it is none of them.
int detail::extra_gamepad_button(Sint32 instance, Uint8 button) {
    // Asks for an open gamepad, not just a joystick, since one opened only as a joystick must not
    // produce gamepad events.
    if (!::SDL_GameControllerFromInstanceID(instance)) return -1;
    ::SDL_Joystick* j = ::SDL_JoystickFromInstanceID(instance);
    Extras e;
    if (!j || !find_extras(::SDL_JoystickGetGUID(j), e)) return -1;
    // An empty slot holds -1, which no Uint8 button can equal. With raw[1] = 16, joystick button
    // 16 gives 22.
    for (int i = 0; i < kExtraCount; ++i)
        if (e.raw[i] == button) return kFirstExtra + i;
    return -1;
}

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
    // Checked before the cast, so no number outside SDL2's enum is turned into one of its
    // scancodes.
    if (code < 0 || code >= ::SDL_NUM_SCANCODES) return "";
    return ::SDL_GetScancodeName(static_cast<::SDL_Scancode>(code));
}

bool SDL_SetWindowRelativeMouseMode(::SDL_Window* window, bool enabled) {
    if (!window) return SDL_SetError("Parameter 'window' is invalid");
    // SDL2 has a single relative mode for the whole program, so the window is checked for null but
    // not passed on.
    return ::SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

// SDL2 returns the cursor state, 0 or 1, and a negative number on error, so both 0 and 1 count as
// success.
bool SDL_ShowCursor() { return ::SDL_ShowCursor(SDL_ENABLE) >= 0; }
bool SDL_HideCursor() { return ::SDL_ShowCursor(SDL_DISABLE) >= 0; }

}  // namespace prism::sdl
