#include "prism/pad/pad.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "prism/base/log.h"
#include "prism/input/motion.h"
#include "prism/input/router.h"
#include "prism/pad/binding_files.h"
#include "prism/sdl/sdl3_gamepad.h"

namespace prism::pad {

namespace {

const LogModule kLog{"prism::pad"};
constexpr uint16_t kKeyOrderBits[12] = {kA, kB, kX, kY, kStart, kZ, kL, kR, kUp, kDown, kLeft, kRight};

struct CacheKey {
    uint64_t gamepad_source = 0;
    bool keyboard = false;
    pad::gamepad::ButtonMappingEntry buttons[12] = {};
    pad::gamepad::AxisMappingEntry axes[10] = {};
    pad::gamepad::DeadZones dead_zones;
    KeyboardMapping keys;
    uint64_t generation = 0;

    bool operator==(const CacheKey& o) const {
        auto same_buttons = [](const pad::gamepad::ButtonMappingEntry* a, const pad::gamepad::ButtonMappingEntry* b) {
            for (int i = 0; i < 12; ++i)
                if (a[i].native_button != b[i].native_button || a[i].pad_button != b[i].pad_button) return false;
            return true;
        };
        auto same_axes = [](const pad::gamepad::AxisMappingEntry* a, const pad::gamepad::AxisMappingEntry* b) {
            for (int i = 0; i < 10; ++i)
                if (a[i].native_axis != b[i].native_axis || a[i].sign != b[i].sign ||
                    a[i].native_button != b[i].native_button || a[i].pad_axis != b[i].pad_axis)
                    return false;
            return true;
        };
        if (gamepad_source != o.gamepad_source || keyboard != o.keyboard || generation != o.generation) return false;
        if (!same_buttons(buttons, o.buttons) || !same_axes(axes, o.axes) || !(dead_zones == o.dead_zones))
            return false;
        for (int i = 0; i < 12; ++i)
            if (keys.buttons[i].key != o.keys.buttons[i].key ||
                keys.buttons[i].pad_button != o.keys.buttons[i].pad_button)
                return false;
        for (int i = 0; i < 10; ++i)
            if (keys.axes[i].key != o.keys.axes[i].key || keys.axes[i].pad_axis != o.keys.axes[i].pad_axis)
                return false;
        return keys.enabled == o.keys.enabled;
    }
};

struct PortState {
    CacheKey key;
    bool valid = false;
    std::shared_ptr<binding::BindingSet> set;
    std::vector<binding::Binding> extra;
    uint64_t generation = 0;
    HostPadStatus override_status;
    bool override_active = false;
    bool activity = false;
};

struct PadGlobals {
    PortState ports[4];
    KeyboardMapping live[4];
    KeyboardMapping defaults[4];
    bool initialized = false;
    uint64_t layer = 0;
};

void fill_keyboard_ids(KeyboardMapping& m) {
    for (int i = 0; i < 12; ++i) m.buttons[i].pad_button = kKeyOrderBits[i];
    for (uint32_t i = 0; i < 10; ++i) m.axes[i].pad_axis = i;
}

PadGlobals& g() {
    static PadGlobals p = [] {
        PadGlobals x;
        for (int i = 0; i < 4; ++i) {
            fill_keyboard_ids(x.live[i]);
            fill_keyboard_ids(x.defaults[i]);
        }
        return x;
    }();
    return p;
}

bool note_activity(const std::vector<binding::ActionChange>& changes) {
    for (const auto& c : changes)
        if (c.reset == 0) return true;
    return false;
}

int button_index(uint16_t bit) {
    const Actions& a = actions();
    for (int i = 0; i < 12; ++i)
        if (a.button_bits[i] == bit) return i;
    return -1;
}

// Target action and scale of a pad axis id 0..9.
void axis_target(uint32_t id, uint64_t& action, float& scale) {
    const Actions& a = actions();
    if (id < 8) {
        action = a.axes[id / 2];
        scale = (id % 2) == 0 ? 1.0f : -1.0f;
    } else {
        action = a.axes[id == 8 ? 4 : 5];
        scale = 1.0f;
    }
}

binding::Binding make(binding::PhysicalInput in, uint64_t action, float scale = 1.0f, float deadzone = 0.0f,
                      float threshold = 0.5f) {
    binding::Binding b;
    b.input = in;
    b.action = action;
    b.scale = scale;
    b.deadzone = deadzone;
    b.threshold = threshold;
    return b;
}

bool key_input(int32_t key, binding::PhysicalInput& out) {
    auto& r = input::Router::instance();
    if (key >= 0 && key < 512) {
        out = {r.keyboard_source().id, static_cast<uint32_t>(key), 0, binding::kKey};
        return key != 0;  // scancode 0 is never held
    }
    if (key <= -2 && key >= -6) {
        out = {r.mouse_source().id, static_cast<uint32_t>(~key), 0, binding::kMouseButton};
        return true;
    }
    return false;
}

std::vector<binding::Binding> build_binding_set(int port, const CacheKey& key) {
    const Actions& a = actions();
    std::vector<binding::Binding> out;
    auto& r = input::Router::instance();
    if (key.gamepad_source) {
        const uint64_t src = key.gamepad_source;
        bool bound_l = false, bound_r = false;
        for (const auto& e : key.buttons) {
            const int i = button_index(e.pad_button);
            if (i < 0 || e.native_button > 25) continue;
            out.push_back(make({src, e.native_button, 0, binding::kGamepadButton}, a.buttons[i]));
            bound_l |= e.pad_button == kL;
            bound_r |= e.pad_button == kR;
        }
        const auto& dz = key.dead_zones;
        const float stick_dz = dz.dead_zone_flag_2 ? dz.stick_dead_zone / 32767.0f : 0.0f;
        const float sub_dz = dz.dead_zone_flag_2 ? dz.substick_dead_zone / 32767.0f : 0.0f;
        for (const auto& e : key.axes) {
            if (e.pad_axis > 9) continue;
            uint64_t action;
            float scale;
            axis_target(e.pad_axis, action, scale);
            binding::PhysicalInput in;
            float deadzone = 0.0f;
            if (e.native_axis <= 5) {
                in = {src, e.native_axis, e.sign < 0 ? 2u : 1u, binding::kGamepadAxis};
                deadzone = e.pad_axis < 4 ? stick_dz : e.pad_axis < 8 ? sub_dz : 0.0f;
            } else if (e.native_button <= 25) {
                in = {src, e.native_button, 0, binding::kGamepadButton};
            } else {
                continue;
            }
            out.push_back(make(in, action, scale, deadzone));
            if (dz.dead_zone_flag_1 && e.pad_axis == 8 && !bound_l)
                out.push_back(make(in, a.buttons[button_index(kL)], 1.0f, 0.0f,
                                   std::clamp((dz.left_trigger_zone + 1) / 32767.0f, 1 / 32767.0f, 1.0f)));
            if (dz.dead_zone_flag_1 && e.pad_axis == 9 && !bound_r)
                out.push_back(make(in, a.buttons[button_index(kR)], 1.0f, 0.0f,
                                   std::clamp((dz.right_trigger_zone + 1) / 32767.0f, 1 / 32767.0f, 1.0f)));
        }
        for (int i = 0; i < 15; ++i)
            out.push_back(make({src, a.extended_sdl[i], 0, binding::kGamepadButton}, a.extended[i]));
    }
    if (key.keyboard) {
        for (const auto& e : key.keys.buttons) {
            binding::PhysicalInput in;
            const int i = button_index(e.pad_button);
            if (i >= 0 && key_input(e.key, in)) out.push_back(make(in, a.buttons[i]));
        }
        for (const auto& e : key.keys.axes) {
            binding::PhysicalInput in;
            if (e.pad_axis > 9 || !key_input(e.key, in)) continue;
            uint64_t action;
            float scale;
            axis_target(e.pad_axis, action, scale);
            out.push_back(make(in, action, scale));
        }
    }
    for (const auto& b : g().ports[port].extra) {
        bool ok = r.source_info(b.input.source).has_value();
        for (const auto& m : b.modifiers) ok = ok && r.source_info(m.input.source).has_value();
        if (ok) out.push_back(b);
    }
    return out;
}

// A new set knows nothing yet: without this, what is held while a port is
// applied again would read as released until it changes. It learns what the
// pad layer received of each of its sources (never a press a higher layer
// consumed), as if those inputs had just been pressed.
void resume_held_inputs(binding::BindingSet& set) {
    const uint64_t layer = g().layer;
    if (!layer) return;
    auto& r = input::Router::instance();
    std::vector<uint64_t> sources;
    for (const binding::Binding& b : set.bindings()) {
        sources.push_back(b.input.source);
        for (const binding::Modifier& m : b.modifiers) sources.push_back(m.input.source);
    }
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    for (uint64_t id : sources) {
        const std::optional<input::SourceHandle> handle = r.source_info(id);
        if (!handle) continue;
        const input::InputState held = r.held_for_layer(layer, id);
        auto feed = [&](input::Payload p) { set.evaluate(input::Event{*handle, 0, std::move(p)}); };
        for (uint32_t k = 1; k < 512; ++k)
            if (held.key_held(k)) feed(input::KeyPayload{k, 0, 0, true, false});
        for (uint32_t b = 0; b < 26; ++b)
            if ((held.gamepad_buttons >> b) & 1u) feed(input::GamepadButtonPayload{b, true});
        for (uint32_t a = 0; a < 6; ++a)
            if (held.axes[a] != 0.0f) feed(input::GamepadAxisPayload{a, held.axes[a]});
        for (uint8_t m = 1; m <= 32; ++m)
            if ((held.mouse_buttons >> (m - 1)) & 1u) {
                input::PointerPayload p;
                p.phase = input::kDown;
                p.button = m;
                feed(p);
            }
    }
}

PortState& port_state(int port) {
    PortState& s = g().ports[port];
    CacheKey key;
    if (pad::gamepad::Gamepad* pad = pad::gamepad::port_gamepad(port)) {
        ensure_mapping_loaded(*pad, port);
        key.gamepad_source = input::Router::instance().gamepad_source(pad->instance);
        std::copy(pad->button_mappings, pad->button_mappings + 12, key.buttons);
        std::copy(pad->axis_mappings, pad->axis_mappings + 10, key.axes);
        key.dead_zones = pad->dead_zones;
    }
    key.keys = g().live[port];
    key.keyboard = key.keys.enabled;
    key.generation = s.generation;
    if (s.valid && s.key == key && s.set) return s;
    s.key = key;
    s.valid = true;
    auto list = std::make_shared<const std::vector<binding::Binding>>(build_binding_set(port, key));
    auto set = std::make_shared<binding::BindingSet>(list);
    std::vector<binding::ActionChange> changes;
    if (s.set) changes = s.set->reset();
    s.set = set;
    if (note_activity(changes)) s.activity = true;
    resume_held_inputs(*set);
    return s;
}

float port_action(const PortState& s, uint64_t action) { return s.set ? s.set->action_value(action) : 0.0f; }

int8_t stick_byte(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<int8_t>(std::clamp(std::round(v * 127.0f), -127.0f, 127.0f));
}

uint8_t trigger_byte(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
}

}  // namespace

const Actions& actions() {
    static const Actions a = [] {
        Actions x{};
        const char* buttons[12] = {"a", "b", "x", "y", "z", "start", "l", "r", "up", "down", "left", "right"};
        const uint16_t bits[12] = {kA, kB, kX, kY, kZ, kStart, kL, kR, kUp, kDown, kLeft, kRight};
        for (int i = 0; i < 12; ++i) {
            x.buttons[i] = binding::intern_action(std::string("prism.pad.") + buttons[i], binding::kDigital);
            x.button_bits[i] = bits[i];
        }
        const char* axes[6] = {"left_x", "left_y", "right_x", "right_y", "trigger_l", "trigger_r"};
        for (int i = 0; i < 6; ++i)
            x.axes[i] = binding::intern_action(std::string("prism.pad.") + axes[i], binding::kAnalog);
        const char* ext[15] = {"back",          "guide",        "misc1",       "misc2",         "misc3",
                               "misc4",         "misc5",        "misc6",       "right_paddle1", "left_paddle1",
                               "right_paddle2", "left_paddle2", "right_stick", "left_stick",    "touchpad"};
        const uint32_t sdl[15] = {4, 5, 15, 21, 22, 23, 24, 25, 16, 17, 18, 19, 8, 7, 20};
        for (int i = 0; i < 15; ++i) {
            x.extended[i] = binding::intern_action(std::string("prism.pad.ext.") + ext[i], binding::kDigital);
            x.extended_bits[i] = 0x2000u << i;
            x.extended_sdl[i] = sdl[i];
        }
        return x;
    }();
    return a;
}

uint64_t button_action(uint16_t bit) {
    const int i = button_index(bit);
    return i < 0 ? 0 : actions().buttons[i];
}

bool initialized() { return g().initialized; }

bool PADInit() {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    PadGlobals& p = g();
    if (p.initialized) return true;
    p.initialized = true;
    for (int i = 0; i < 4; ++i) p.live[i] = p.defaults[i];
    if (!config_directory().empty())
        read_keyboard_bindings((std::filesystem::path(config_directory()) / "keyboard_bindings.dat").string(),
                               p.defaults, p.live);
    actions();
    input::LayerDesc d;
    d.name = "prism.pad";
    d.priority = 0;
    d.handler = layer_handler;
    d.enabled = true;
    p.layer = input::Router::instance().add_layer(std::move(d));
    return true;
}

int layer_handler(const input::Event& event, void*) {
    for (int port = 0; port < 4; ++port) {
        PortState& s = port_state(port);
        if (!s.set || !binding::references_source(s.set->bindings(), event.source.id)) continue;
        if (note_activity(s.set->evaluate(event).changes)) s.activity = true;
    }
    return 0;
}

bool read_port(int port, HostPadStatus& status) {
    if (port < 0 || port > 3) return false;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    PortState& s = port_state(port);
    const bool has_pad = pad::gamepad::port_gamepad(port) != nullptr;
    if (!has_pad && !s.key.keyboard && !s.override_active) return false;
    const Actions& a = actions();
    float buttons[12], ext[15], axes[6];
    if (s.override_active) {
        const HostPadStatus& o = s.override_status;
        for (int i = 0; i < 12; ++i) buttons[i] = (o.buttons & a.button_bits[i]) ? 1.0f : 0.0f;
        for (int i = 0; i < 15; ++i) ext[i] = (o.extended & a.extended_bits[i]) ? 1.0f : 0.0f;
        axes[0] = o.stick_x / 127.0f;
        axes[1] = o.stick_y / 127.0f;
        axes[2] = o.substick_x / 127.0f;
        axes[3] = o.substick_y / 127.0f;
        axes[4] = o.trigger_l / 255.0f;
        axes[5] = o.trigger_r / 255.0f;
    } else {
        for (int i = 0; i < 12; ++i) buttons[i] = port_action(s, a.buttons[i]);
        for (int i = 0; i < 15; ++i) ext[i] = port_action(s, a.extended[i]);
        for (int i = 0; i < 6; ++i) axes[i] = port_action(s, a.axes[i]);
    }
    status.buttons = 0;
    status.extended = 0;
    for (int i = 0; i < 12; ++i)
        if (buttons[i] >= 0.5f) status.buttons |= a.button_bits[i];
    for (int i = 0; i < 15; ++i)
        if (ext[i] >= 0.5f) status.extended |= a.extended_bits[i];
    status.stick_x = stick_byte(axes[0]);
    status.stick_y = stick_byte(axes[1]);
    status.substick_x = stick_byte(axes[2]);
    status.substick_y = stick_byte(axes[3]);
    status.trigger_l = trigger_byte(axes[4]);
    status.trigger_r = trigger_byte(axes[5]);
    if (status.buttons & kL) status.trigger_l = 180;
    if (status.buttons & kR) status.trigger_r = 180;
    status.analog_a = status.analog_b = 0;
    status.error = 0;
    return true;
}

uint32_t PADRead(HostPadStatus status[4]) {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    if (!g().initialized) log_fatal(kLog, "PADRead called before PADInit()!");
    input::Router::instance().flush();
    uint32_t mask = 0;
    for (int port = 0; port < 4; ++port) {
        status[port] = HostPadStatus{};
        if (!read_port(port, status[port])) {
            status[port].error = -1;
            continue;
        }
        pad::gamepad::Gamepad* pad = pad::gamepad::port_gamepad(port);
        if (!pad) continue;
        if (pad->has_rumble) mask |= 1u << (31 - port);
        if (pad->has_rgb_led && pad->led_dirty) {
            sdl::SDL_SetGamepadLED(pad->handle, pad->led[0], pad->led[1], pad->led[2]);
            pad->led_dirty = false;
        }
    }
    return mask;
}

void PADControlMotor(int port, uint32_t command) {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    pad::gamepad::Gamepad* pad = pad::gamepad::port_gamepad(port);
    if (!pad) return;
    uint16_t low, high, ms;
    switch (command) {
        case 0:
            if (pad->is_gamecube_adapter) low = 0, high = 1, ms = 0;
            else low = 0, high = 0, ms = 1;
            break;
        case 1:
            if (pad->is_gamecube_adapter) low = 1, high = 1, ms = 0;
            else low = pad->rumble_low, high = pad->rumble_high, ms = 0;
            break;
        case 2:
            low = 0, high = 0, ms = 0;
            break;
        default:
            return;
    }
    pad::gamepad::rumble(pad->instance, low, high, ms);
}

void set_port_bindings(int port, std::vector<binding::Binding>& list) {
    std::vector<binding::Binding> taken = std::move(list);
    list.clear();
    if (port < 0 || port > 3) return;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    g().ports[port].extra = std::move(taken);
    ++g().ports[port].generation;
}

std::shared_ptr<binding::BindingSet> port_binding_set(int port) {
    if (port < 0 || port > 3) return std::make_shared<binding::BindingSet>();
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    return port_state(port).set;
}

void reset_keyboard_mapping(int port) {
    if (port < 0 || port > 3) return;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    KeyboardMapping m;
    fill_keyboard_ids(m);
    g().live[port] = m;
}

void set_keyboard_enabled(int port, bool on) {
    if (port < 0 || port > 3) return;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    g().live[port].enabled = on;
}

bool set_key_button_binding(int port, uint16_t pad_button, int32_t key) {
    if (port < 0 || port > 3) return false;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    for (auto& e : g().live[port].buttons)
        if (e.pad_button == pad_button) {
            e.key = key;
            return true;
        }
    return false;
}

bool set_key_axis_binding(int port, uint32_t pad_axis, int32_t key) {
    if (port < 0 || port > 3) return false;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    for (auto& e : g().live[port].axes)
        if (e.pad_axis == pad_axis) {
            e.key = key;
            return true;
        }
    return false;
}

bool can_rumble(int port) {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    pad::gamepad::Gamepad* pad = pad::gamepad::port_gamepad(port);
    return pad && !pad->is_gamecube_adapter && pad->has_rumble;
}

namespace {

bool known_sensor(int sensor) { return sensor == sdl::SDL_SENSOR_ACCEL || sensor == sdl::SDL_SENSOR_GYRO; }

// The port's gamepad when it has the sensor; else null.
pad::gamepad::Gamepad* sensor_pad(int port, int sensor) {
    pad::gamepad::Gamepad* pad = pad::gamepad::port_gamepad(port);
    if (!pad || !pad->handle) return nullptr;
    return sdl::SDL_GamepadHasSensor(pad->handle, static_cast<sdl::SDL_SensorType>(sensor)) ? pad : nullptr;
}

bool device_sensor(int sensor) { return sensor == sdl::SDL_SENSOR_GYRO ? input::has_gyro() : input::has_accel(); }

}  // namespace

bool has_sensor(int port, int sensor) {
    if (!known_sensor(sensor)) return false;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    if (sensor_pad(port, sensor)) return true;
    return port == 0 && device_sensor(sensor);
}

bool set_sensor_enabled(int port, int sensor, bool on) {
    if (!known_sensor(sensor)) return false;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    if (pad::gamepad::Gamepad* pad = sensor_pad(port, sensor))
        return sdl::SDL_SetGamepadSensorEnabled(pad->handle, static_cast<sdl::SDL_SensorType>(sensor), on);
    return port == 0 && device_sensor(sensor);
}

bool sensor_data(int port, int sensor, float* values, int count) {
    if (!known_sensor(sensor) || !values || count <= 0) return false;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    if (pad::gamepad::Gamepad* pad = sensor_pad(port, sensor)) {
        const auto type = static_cast<sdl::SDL_SensorType>(sensor);
        return sdl::SDL_GamepadSensorEnabled(pad->handle, type) &&
               sdl::SDL_GetGamepadSensorData(pad->handle, type, values, count);
    }
    return port == 0 && input::read_sensor(sensor, 0, values, count);
}

bool set_rumble_strength(int port, uint16_t low, uint16_t high) {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    if (!can_rumble(port)) return false;
    pad::gamepad::Gamepad* pad = pad::gamepad::port_gamepad(port);
    pad->rumble_low = low;
    pad->rumble_high = high;
    return true;
}

void set_led(int port, uint8_t r, uint8_t gr, uint8_t b) {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    if (pad::gamepad::Gamepad* pad = pad::gamepad::port_gamepad(port)) {
        pad->led[0] = r;
        pad->led[1] = gr;
        pad->led[2] = b;
        pad->led_dirty = true;
    }
}

void set_status_override(int port, const HostPadStatus& status) {
    if (port < 0 || port > 3) return;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    g().ports[port].override_status = status;
    g().ports[port].override_active = true;
}

void clear_status_override(int port) {
    if (port < 0 || port > 3) return;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    g().ports[port].override_active = false;
}

bool take_port_activity(int port) {
    if (port < 0 || port > 3) return false;
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    const bool was = g().ports[port].activity;
    g().ports[port].activity = false;
    return was;
}

namespace {

uint8_t clamp_trigger(uint8_t v) { return v <= 30 ? 0 : static_cast<uint8_t>(std::min<int>(v, 180) - 30); }

void clamp_octagon_stick(int8_t& x, int8_t& y, int max, int diagonal, int dead) {
    const int ax = std::abs(static_cast<int>(x)), ay = std::abs(static_cast<int>(y));
    if (ax <= dead && ay <= dead) {
        x = y = 0;
        return;
    }
    const int m = 127 - dead;
    int o = (ax > dead ? ax - dead : 0) * max / m;
    int r = (ay > dead ? ay - dead : 0) * max / m;
    const int v = diagonal * std::max(o, r) + (max - diagonal) * std::min(o, r);
    if (v > diagonal * max) {
        o = o * diagonal * max / v;
        r = r * diagonal * max / v;
    }
    x = static_cast<int8_t>(x < 0 ? -o : o);
    y = static_cast<int8_t>(y < 0 ? -r : r);
}

void clamp_circle_stick(int8_t& x8, int8_t& y8, int radius, int dead) {
    auto towards = [&](int v) { return std::abs(v) <= dead ? 0 : (v > 0 ? v - dead : v + dead); };
    int x = towards(x8), y = towards(y8);
    const int sq = x * x + y * y;
    if (sq > radius * radius) {
        const int s = static_cast<int>(std::sqrt(static_cast<double>(sq)));
        x = x * radius / s;
        y = y * radius / s;
    }
    x8 = static_cast<int8_t>(x);
    y8 = static_cast<int8_t>(y);
}

}  // namespace

void clamp_octagon(HostPadStatus status[4]) {
    for (int i = 0; i < 4; ++i) {
        HostPadStatus& s = status[i];
        if (s.error != 0) continue;
        clamp_octagon_stick(s.stick_x, s.stick_y, 72, 40, 15);
        clamp_octagon_stick(s.substick_x, s.substick_y, 59, 31, 15);
        s.trigger_l = clamp_trigger(s.trigger_l);
        s.trigger_r = clamp_trigger(s.trigger_r);
    }
}

void clamp_circle(HostPadStatus status[4]) {
    for (int i = 0; i < 4; ++i) {
        HostPadStatus& s = status[i];
        if (s.error != 0) continue;
        clamp_circle_stick(s.stick_x, s.stick_y, 56, 15);
        clamp_circle_stick(s.substick_x, s.substick_y, 44, 15);
        s.trigger_l = clamp_trigger(s.trigger_l);
        s.trigger_r = clamp_trigger(s.trigger_r);
    }
}

void reset_for_tests() {
    std::lock_guard<std::recursive_mutex> lock(input::input_mutex());
    PadGlobals& p = g();
    if (p.layer) input::Router::instance().remove_layer(p.layer);
    p = PadGlobals{};
    for (int i = 0; i < 4; ++i) {
        fill_keyboard_ids(p.live[i]);
        fill_keyboard_ids(p.defaults[i]);
    }
}

}  // namespace prism::pad
