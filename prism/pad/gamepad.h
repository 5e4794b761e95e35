#pragma once
// The table of open gamepads. A gamepad sits on port N (0..3) exactly when
// its SDL player index is N. The table has no lock: callers hold
// prism::input::input_mutex() around adds, removes and lookups.
#include <cstdint>
#include <string>
#include <vector>

namespace prism::sdl {
struct SDL_Gamepad;
}

namespace prism::pad::gamepad {

struct ButtonMappingEntry {
    uint32_t native_button = 0;  // SDL gamepad button; above 25 unbound
    uint16_t pad_button = 0;     // PADStatus bit
};
struct AxisMappingEntry {
    uint32_t native_axis = 0;  // 0..5 SDL axis, above: use native_button
    int32_t sign = 1;          // +1 positive half, -1 negative half
    uint32_t native_button = 0xFFFFFFFFu;
    uint32_t pad_axis = 0;  // pad axis id 0..9
};
struct DeadZones {
    bool dead_zone_flag_1 = true;  // analog triggers press L and R
    bool dead_zone_flag_2 = true;  // stick dead zones on
    uint16_t stick_dead_zone = 8000;
    uint16_t substick_dead_zone = 8000;
    uint16_t left_trigger_zone = 31150;
    uint16_t right_trigger_zone = 31150;
    bool operator==(const DeadZones&) const = default;
};

struct Gamepad {
    uint32_t instance = 0;
    sdl::SDL_Gamepad* handle = nullptr;
    std::string name;
    uint16_t vendor = 0, product = 0;
    int type = 0;  // SDL3 gamepad type
    bool is_gamecube_adapter = false;
    bool has_rumble = true;
    bool has_rgb_led = false;
    ButtonMappingEntry button_mappings[12];
    AxisMappingEntry axis_mappings[10];
    DeadZones dead_zones;
    uint16_t rumble_low = 0x7FFF, rumble_high = 0x7FFF;
    bool rumble_option = false;
    bool mapping_loaded = false;
    uint8_t led[3] = {};
    bool led_dirty = false;
    // Identity for the port preferences: SDL's GUID text and the serial, normalised.
    std::string guid;
    std::string serial;
};

// A port's remembered choice (controller_ports.dat).
struct PortPreference {
    enum : uint8_t { kAny = 0, kEmpty = 1, kDevice = 2 };
    uint8_t mode = kAny;
    std::string guid;    // SDL's 32-hex-digit text (kDevice only)
    std::string serial;  // normalised, may be empty
    bool operator==(const PortPreference&) const = default;
};
struct PortPreferences {
    PortPreference ports[4];
    // Strength for a port without a gamepad.
    uint16_t rumble_low = 0x8000, rumble_high = 0x8000;
    bool operator==(const PortPreferences&) const = default;
};

// '-' and ':' dropped, A-Z made small; null gives "".
std::string normalize_serial(const char* serial);
// 2 exact, 1 the same model on another bus (same serial), 0 no match.
int preference_score(const PortPreference& pref, const std::string& guid, const std::string& serial);

// The file's bytes, and back; a bad file leaves `out` as it was and returns false.
std::vector<uint8_t> encode_port_preferences(const PortPreferences& prefs);
bool decode_port_preferences(const std::vector<uint8_t>& bytes, PortPreferences& out);

// SDL's joystick, haptic, gamepad and sensor subsystems; fatal on failure.
void initialize();
// Opens the gamepad and enters it; returns its instance id, -1 on failure.
int64_t add_controller(uint32_t instance);
void remove_controller(uint32_t instance);
// Stops rumble on every gamepad that can; forgets the table (tests).
void shutdown();
Gamepad* port_gamepad(int port);
// Instance id of the port's gamepad, 0 when none.
uint32_t port_instance(int port);
bool is_gamecube_adapter(uint32_t instance);
std::string name(uint32_t instance);
Gamepad* find(uint32_t instance);
int player_index(uint32_t instance);
bool set_player_index(uint32_t instance, int port);
size_t count();
Gamepad* nth(size_t n);
bool has_rumble(uint32_t instance);
void rumble(uint32_t instance, uint16_t low, uint16_t high, uint16_t duration_ms);
// Port preferences: loaded once per run from controller_ports.dat in the
// configuration folder, re-applied after every add and remove.
void set_port_preference(int port, const Gamepad* pad);
const PortPreferences& port_preferences();
void default_rumble_intensity(uint16_t& low, uint16_t& high);
void set_default_rumble_intensity(uint16_t low, uint16_t high);
void save_port_preferences();
// Fills `dest` from the file; false (and a warning) for a bad file.
bool load_port_preferences(PortPreferences& dest);
void reapply_port_preferences();
// Test support: forget the loaded preferences so the next use reads the file.
void forget_port_preferences();

// The button mapping a gamepad type starts with (12 entries).
void default_button_mapping(int type, uint16_t product, ButtonMappingEntry out[12]);
void default_axis_mapping(AxisMappingEntry out[10]);

}  // namespace prism::pad::gamepad
