#pragma once
// The host pad layer: four controller ports, each reading its binding set's
// 33 "prism.pad.*" actions back as a controller record.
//
// Everything here runs under prism::input::input_mutex() (PADRead and the
// services take it), so the event pump and a guest thread's pad read never
// meet inside the router, the port states or the gamepad table.
#include <cstdint>
#include <memory>
#include <vector>

#include "prism/binding/binding.h"
#include "prism/pad/gamepad.h"

namespace prism::pad {

struct HostPadStatus {
    uint16_t buttons = 0;
    int8_t stick_x = 0, stick_y = 0;
    int8_t substick_x = 0, substick_y = 0;
    uint8_t trigger_l = 0, trigger_r = 0;
    uint8_t analog_a = 0, analog_b = 0;
    int8_t error = 0;  // 0 present, -1 absent
    uint32_t extended = 0;
};

enum : uint16_t {
    kLeft = 0x0001,
    kRight = 0x0002,
    kDown = 0x0004,
    kUp = 0x0008,
    kZ = 0x0010,
    kR = 0x0020,
    kL = 0x0040,
    kA = 0x0100,
    kB = 0x0200,
    kX = 0x0400,
    kY = 0x0800,
    kStart = 0x1000
};

// The 33 actions, interned on first use: 12 buttons (a, b, x, y, z, start, l,
// r, up, down, left, right), 6 axes, 15 extended buttons.
struct Actions {
    uint64_t buttons[12];
    uint16_t button_bits[12];
    uint64_t axes[6];  // left_x, left_y, right_x, right_y, trigger_l, trigger_r
    uint64_t extended[15];
    uint32_t extended_bits[15];
    uint32_t extended_sdl[15];
};
const Actions& actions();
// The digital action of a PADStatus button bit; 0 for other values.
uint64_t button_action(uint16_t bit);

// A key value below 512 is a scancode; -2..-6 are mouse buttons 1..5.
struct KeyButtonEntry {
    int32_t key = -1;
    uint16_t pad_button = 0;
};
struct KeyAxisEntry {
    int32_t key = -1;
    uint32_t pad_axis = 0;
};
struct KeyboardMapping {
    KeyButtonEntry buttons[12];
    KeyAxisEntry axes[10];
    bool enabled = false;
};

bool PADInit();
bool initialized();
// Four records; returns the motor mask (bit 31 - n: port n present and able to rumble).
uint32_t PADRead(HostPadStatus status[4]);
bool read_port(int port, HostPadStatus& status);
void PADControlMotor(int port, uint32_t command);
// Never consumes.
int layer_handler(const input::Event& event, void* user);

void set_port_bindings(int port, std::vector<binding::Binding>& list);
std::shared_ptr<binding::BindingSet> port_binding_set(int port);
void reset_keyboard_mapping(int port);
void set_keyboard_enabled(int port, bool on);
bool set_key_button_binding(int port, uint16_t pad_button, int32_t key);
bool set_key_axis_binding(int port, uint32_t pad_axis, int32_t key);
bool can_rumble(int port);
// The motion sensors of a port's gamepad (`sensor` SDL_SENSOR_ACCEL or
// SDL_SENSOR_GYRO: m/s² and rad/s, x y z). Where the gamepad has no such
// sensor, port 0 answers from the device's own (enabling is then only
// whether one is there). Values come only while the sensor is enabled.
bool has_sensor(int port, int sensor);
bool set_sensor_enabled(int port, int sensor, bool on);
bool sensor_data(int port, int sensor, float* values, int count);
bool set_rumble_strength(int port, uint16_t low, uint16_t high);
void set_led(int port, uint8_t r, uint8_t g, uint8_t b);
void set_status_override(int port, const HostPadStatus& status);
void clear_status_override(int port);
bool take_port_activity(int port);
void clamp_octagon(HostPadStatus status[4]);
void clamp_circle(HostPadStatus status[4]);

// Test support: forget the ports, the keyboard mappings and the layer.
void reset_for_tests();

}  // namespace prism::pad
