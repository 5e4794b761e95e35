#pragma once
// The table of open gamepads. A gamepad sits on port N (0..3) exactly when
// its SDL player index is N. The table has no lock: callers hold
// prism::input::input_mutex() around adds, removes and lookups.
#include <cstdint>
#include <string>
#include <vector>

namespace sdl3 {
struct SDL_Gamepad;
}

namespace prism::gamepad {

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
    sdl3::SDL_Gamepad* handle = nullptr;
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
};

// Opens the gamepad and enters it; returns its instance id, -1 on failure.
int64_t add_controller(uint32_t instance);
void remove_controller(uint32_t instance);
// Stops rumble on every gamepad that can; forgets the table (tests).
void shutdown();
Gamepad* port_gamepad(int port);
Gamepad* find(uint32_t instance);
int player_index(uint32_t instance);
bool set_player_index(uint32_t instance, int port);
size_t count();
Gamepad* nth(size_t n);
bool has_rumble(uint32_t instance);
void rumble(uint32_t instance, uint16_t low, uint16_t high, uint16_t duration_ms);
// The button mapping a gamepad type starts with (12 entries).
void default_button_mapping(int type, uint16_t product, ButtonMappingEntry out[12]);
void default_axis_mapping(AxisMappingEntry out[10]);

}  // namespace prism::gamepad
