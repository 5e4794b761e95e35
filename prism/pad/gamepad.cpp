#include "prism/pad/gamepad.h"

#include <memory>

#include "prism/gfx/log.h"
#include "prism/sdl/sdl3_gamepad.h"

namespace prism::gamepad {

namespace {

std::vector<std::unique_ptr<Gamepad>>& table() {
    static std::vector<std::unique_ptr<Gamepad>> t;
    return t;
}

const LogModule kLog{"prism::gamepad"};
constexpr uint32_t kNone = 0xFFFFFFFFu;
// PADStatus bits in the order a, b, x, y, start, z, l, r, up, down, left, right.
constexpr uint16_t kPadBits[12] = {0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x0010,
                                   0x0040, 0x0020, 0x0008, 0x0004, 0x0001, 0x0002};

}  // namespace

void default_button_mapping(int type, uint16_t product, ButtonMappingEntry out[12]) {
    // a, b, x, y, start, z, l, r
    uint32_t face[8] = {0, 1, 2, 3, 6, 10, kNone, kNone};
    if (type == 2 || type == 3) {
        const uint32_t x[8] = {0, 2, 1, 3, 6, 10, kNone, kNone};
        std::copy(x, x + 8, face);
    } else if (type == 7 && product == 0x2073) {
        const uint32_t x[8] = {0, 2, 1, 3, 6, 4, 9, 10};
        std::copy(x, x + 8, face);
    } else if (type == 11) {
        const uint32_t x[8] = {0, 2, 1, 3, 6, 10, 22, 23};
        std::copy(x, x + 8, face);
    }
    for (int i = 0; i < 8; ++i) out[i] = {face[i], kPadBits[i]};
    for (int i = 0; i < 4; ++i) out[8 + i] = {static_cast<uint32_t>(11 + i), kPadBits[8 + i]};
}

void default_axis_mapping(AxisMappingEntry out[10]) {
    const uint32_t axis[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5};
    const int32_t sign[10] = {1, -1, -1, 1, 1, -1, -1, 1, 1, 1};
    for (uint32_t i = 0; i < 10; ++i) out[i] = {axis[i], sign[i], kNone, i};
}

int64_t add_controller(uint32_t instance) {
    sdl3::SDL_Gamepad* g = sdl3::SDL_OpenGamepad(instance);
    if (!g) return -1;
    auto pad = std::make_unique<Gamepad>();
    pad->vendor = sdl3::SDL_GetGamepadVendor(g);
    pad->product = sdl3::SDL_GetGamepadProduct(g);
    if (pad->vendor == 0x05AC && pad->product == 0x0003) {
        sdl3::SDL_CloseGamepad(g);
        return -1;
    }
    pad->handle = g;
    pad->instance = sdl3::SDL_GetGamepadID(g);
    const char* name = sdl3::SDL_GetGamepadName(g);
    pad->name = name ? name : "";
    pad->type = sdl3::SDL_GetGamepadType(g);
    pad->is_gamecube_adapter = pad->vendor == 0x057E && pad->product == 0x0337;
    if (pad->is_gamecube_adapter || (pad->type == 7 && pad->product == 0x2073))
        pad->dead_zones.dead_zone_flag_1 = false;
    pad->has_rumble = sdl3::gamepad_has_rumble(g);
    pad->has_rgb_led = sdl3::gamepad_has_rgb_led(g);
    default_button_mapping(pad->type, pad->product, pad->button_mappings);
    default_axis_mapping(pad->axis_mappings);
    log_report(kLog, kLogInfo, "Added controller '{}' (instance {}, vid {:04x}, pid {:04x}, type {})",
               name ? name : "unknown", pad->instance, pad->vendor, pad->product, pad->type);
    const uint32_t key = pad->instance;
    for (auto& e : table())
        if (e->instance == key) {
            e = std::move(pad);
            return key;
        }
    table().push_back(std::move(pad));
    return key;
}

void remove_controller(uint32_t instance) {
    auto& t = table();
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i]->instance != instance) continue;
        log_report(kLog, kLogInfo, "Removed controller '{}' (instance {})",
                   t[i]->name.empty() ? "unknown" : t[i]->name.c_str(), instance);
        sdl3::SDL_CloseGamepad(t[i]->handle);
        t.erase(t.begin() + static_cast<long>(i));
        return;
    }
}

void shutdown() {
    for (auto& g : table()) {
        if (g->has_rumble) sdl3::SDL_RumbleGamepad(g->handle, 0, 0, 0);
        sdl3::SDL_CloseGamepad(g->handle);
    }
    table().clear();
}

Gamepad* find(uint32_t instance) {
    for (auto& g : table())
        if (g->instance == instance) return g.get();
    return nullptr;
}

Gamepad* port_gamepad(int port) {
    if (port < 0 || port > 3) return nullptr;
    for (auto& g : table())
        if (sdl3::SDL_GetGamepadPlayerIndex(g->handle) == port) return g.get();
    return nullptr;
}

int player_index(uint32_t instance) {
    Gamepad* g = find(instance);
    return g ? sdl3::SDL_GetGamepadPlayerIndex(g->handle) : -1;
}

bool set_player_index(uint32_t instance, int port) {
    Gamepad* g = find(instance);
    return g && sdl3::SDL_SetGamepadPlayerIndex(g->handle, port);
}

size_t count() { return table().size(); }
Gamepad* nth(size_t n) { return n < table().size() ? table()[n].get() : nullptr; }

bool has_rumble(uint32_t instance) {
    Gamepad* g = find(instance);
    return g && g->has_rumble;
}

void rumble(uint32_t instance, uint16_t low, uint16_t high, uint16_t duration_ms) {
    if (Gamepad* g = find(instance)) sdl3::SDL_RumbleGamepad(g->handle, low, high, duration_ms);
}

}  // namespace prism::gamepad
