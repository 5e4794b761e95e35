/*
 * Drives controllers, rumble and mouse aim around each pad read of the game. Before a read,
 * updateBeforePadRead steps the scripted test pad, matches ports to connected pads, rebuilds
 * changed bindings and resends rumble; after it, mapPadStatus spends the gathered mouse motion and
 * shapes the sticks. Mouse aim runs in a loop: mapPadStatus derives the aim states from guest
 * memory, updateKeyboardMouseLayer turns them into mouseAimActive, and keyboardMouseHandler then
 * sums motion for the next read. The state sits in one Runtime, guarded by a recursive mutex
 * because the locking functions call one another.
 */
#include "port/controls/controls_update.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "port/controls/controls.h"
#include "port/controls/mouse_look.h"
#include "port/diagnostics/campaign.h"
#include "port/dsu/dsu.h"
#include "prism/pad/gamepad.h"
#include "prism/platform/window.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/pad/hle_pad.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/unused_content/player_update.h"
#include "support/clock.h"
#include "support/environment.h"

namespace port::controls {

namespace {

using prism::pad::HostPadStatus;

using recomp::pad::padLog;
using recomp::pad::rumbleLog;

struct RumbleRecord {
    // Makes refreshRumble resend. It is set even when a send failed, so a refused rumble is tried
    // again at the next refresh.
    bool active = false;
    // Lets one zero-strength refresh through. If the profile's rumble is switched off while the
    // motor runs, the next refresh still sends a stop, and later ones are dropped.
    bool lastNonZero = false;
    // Remembers that the last send failed, so a run of failures logs its first error and its
    // recovery instead of one line per refresh.
    bool failing = false;
    bool fastRefresh = false;
    uint64_t lastSend = 0;
    uint32_t requests = 0;
    uint32_t failures = 0;
    std::string lastError;
};

struct ScriptEntry {
    // Counted from 1, since testPadStep raises its counter before comparing.
    uint32_t read = 0;
    std::string command;
};

struct VirtualPad {
    // Zero while no virtual pad is attached; attach, detach and the input commands all test it.
    uint32_t id = 0;
    prism::sdl::SDL_Joystick* joystick = nullptr;
    // Number of nonzero rumble requests still to be rejected.
    int refusals = 0;
};

struct Runtime {
    Hooks hooks;
    int testPort = -1;
    uint64_t testEnd = 0;
    AimState aim;
    RumbleRecord rumble[4];
    std::vector<uint32_t> lastIds;
    uint64_t lastGeneration = ~0ull;
    // False forces the next enumerateJoysticks to resolve the ports even if the pad list and
    // generation look unchanged.
    bool listed = false;
    std::vector<ScriptEntry> script;
    bool scriptRead = false;
    uint32_t reads = 0;
    VirtualPad pad;
    uint64_t layer = 0;
};

// The function-local static is built on first use, so callers don't depend on the initialization
// order of globals.
Runtime& rt() {
    static Runtime r;
    return r;
}

// Splits at commas, then at the first colon: "1:attach,30:motor=1" gives {1, "attach"} and {30,
// "motor=1"}. A token without a colon is dropped, and a count that isn't a number becomes 0.
std::vector<ScriptEntry> parseScript(const std::string& text) {
    std::vector<ScriptEntry> out;
    size_t pos = 0;
    // After the last token pos is size() + 1, which ends the loop. For "1:attach" (8 characters)
    // end is 8 and pos becomes 9.
    while (pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        const std::string tok = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t colon = tok.find(':');
        if (colon == std::string::npos) continue;
        out.push_back(
            {static_cast<uint32_t>(std::strtoul(tok.substr(0, colon).c_str(), nullptr, 10)), tok.substr(colon + 1)});
    }
    return out;
}

// SDL calls this for the virtual pad. Returning false with an error set makes SDL_RumbleGamepad
// fail, which exercises the failure path of rumblePort; stops (both values 0) don't use up a
// refusal.
bool virtualPadRumble(void*, uint16_t low, uint16_t high) {
    VirtualPad& v = rt().pad;
    if (v.refusals > 0 && (low || high)) {
        --v.refusals;
        recomp::logf("[controls] virtual pad rumble low %u high %u: rejected (test)", low, high);
        prism::sdl::SDL_SetError("simulated rejection (QV_VIRTUAL_PAD_RUMBLE_FAIL)");
        return false;
    }
    recomp::logf("[controls] virtual pad rumble low %u high %u", low, high);
    return true;
}

void runScriptCommand(const std::string& cmd) {
    VirtualPad& v = rt().pad;
    if (cmd == "motor=1" || cmd == "motor=0") {
        // Takes the same path as a rumble request of the game, so it also ends a running rumble
        // test on port 0.
        requestRumble(0, cmd == "motor=1" ? 1 : 0);
    } else if (cmd == "attach") {
        if (v.id) return;
        prism::sdl::SDL_VirtualJoystickDesc d;
        d.vendor_id = 0x045E;
        d.product_id = 0x028E;
        d.naxes = 6;
        // The masks must match the counts: 0x3FFFFFF has its 26 low bits set, and 63 has its 6 low
        // bits set.
        d.nbuttons = 26;
        d.button_mask = 0x3FFFFFF;
        d.axis_mask = 63;
        d.name = "Virtual test pad";
        d.Rumble = virtualPadRumble;
        v.id = prism::sdl::SDL_AttachVirtualJoystick(&d);
        if (!v.id) return;
        v.joystick = prism::sdl::SDL_OpenJoystick(v.id);
        // Axes 4 and 5 are SDL's triggers, whose raw range starts at -32768. Left at 0 they would
        // read as half pulled.
        prism::sdl::SDL_SetJoystickVirtualAxis(v.joystick, 4, -32768);
        prism::sdl::SDL_SetJoystickVirtualAxis(v.joystick, 5, -32768);
        recomp::logf("[controls] virtual pad attached (%u)", v.id);
    } else if (cmd == "detach") {
        if (!v.id) return;
        prism::sdl::SDL_CloseJoystick(v.joystick);
        prism::sdl::SDL_DetachVirtualJoystick(v.id);
        // Clearing the id lets a later attach command create a new pad.
        v.id = 0;
        v.joystick = nullptr;
        recomp::logf("[controls] virtual pad detached");
    } else if (v.id) {
        const size_t eq = cmd.find('=');
        if (eq == std::string::npos) return;
        const std::string name = cmd.substr(0, eq);
        const float value = std::strtof(cmd.c_str() + eq + 1, nullptr);
        for (int i = 0; i < 26; ++i)
            if (name == kButtonNames[i]) prism::sdl::SDL_SetJoystickVirtualButton(v.joystick, i, value != 0.0f);
        for (int i = 0; i < 6; ++i)
            if (name == kAxisNames[i]) {
                // NaN would pass through clamp, and converting it to an integer is undefined. In
                // range, 1.0 gives 32767 and 0.5 gives 16383.
                const float c = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
                prism::sdl::SDL_SetJoystickVirtualAxis(v.joystick, i, static_cast<int16_t>(std::trunc(32767.0f * c)));
            }
    }
}

void testPadStep() {
    Runtime& r = rt();
    // The environment is read on the first step only. setVirtualPadScript sets the same flag, so a
    // script set by a test isn't replaced here.
    if (!r.scriptRead) {
        r.scriptRead = true;
        if (const char* s = support::envText("QV_VIRTUAL_PAD")) r.script = parseScript(s);
        r.pad.refusals = static_cast<int>(support::envInteger("QV_VIRTUAL_PAD_RUMBLE_FAIL").value_or(0));
    }
    if (r.script.empty()) return;
    ++r.reads;
    // Entries with the same read number run in script order.
    for (const ScriptEntry& e : r.script)
        if (e.read == r.reads) runScriptCommand(e.command);
}

bool menuBlocks() { return rt().hooks.blocksGameInput && rt().hooks.blocksGameInput(); }

bool windowFocus() {
    // The hook wins when set. Without it, having no window counts as having no focus.
    if (rt().hooks.windowHasFocus) return rt().hooks.windowHasFocus();
    ::SDL_Window* w = prism::platform::window::get_sdl_window();
    return w && (prism::sdl::SDL_GetWindowFlags(w) & prism::sdl::SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Reads a game variable at the address the running game version uses. An address with no
// translation yields 0xFFFFFFFF, which fails each comparison mapPadStatus makes on that word.
uint32_t guestWord(uint32_t canonical) {
    const uint32_t a = recomp::ver::translateUsAddress(canonical);
    return a ? recomp::rd32(a) : 0xFFFFFFFFu;
}

void clearDeltas() { rt().aim.aimDeltaX = rt().aim.aimDeltaY = 0.0f; }

const char* familyName(int32_t type) {
    // Indexed by padFamily, so the order of the names must follow its values.
    static const char* const kFamilies[5] = {"gamepad", "Xbox", "PlayStation", "Switch", "GameCube"};
    return kFamilies[padFamily(type)];
}

}  // namespace

void setHooks(const Hooks& hooks) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    rt().hooks = hooks;
}

AimState& aimState() { return rt().aim; }

void setVirtualPadScript(const std::string& script) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    rt().scriptRead = true;
    rt().script = parseScript(script);
    // Restarts the count, so the new script's read numbers are relative to this call.
    rt().reads = 0;
}

uint32_t virtualPadId() { return rt().pad.id; }

// Resolves the four device settings in two passes, named pads first and "auto" after, so an "auto"
// port 1 can't take the pad that port 3 names. The result goes into the RuntimePorts; binding it
// is left to applyPort.
void enumerateJoysticks() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    Runtime& r = rt();
    // Only pads the event pump has added take part.
    std::vector<PadInfo> pads = listGamepads();
    // The code below uses the result of find directly for the pads that remain, so this removal
    // has to come first.
    pads.erase(std::remove_if(pads.begin(), pads.end(),
                              [](const PadInfo& p) { return prism::pad::gamepad::find(p.id) == nullptr; }),
               pads.end());
    std::vector<uint32_t> ids;
    for (const PadInfo& p : pads) ids.push_back(p.id);
    // This runs before every pad read, so it stops here unless the pads or the settings generation
    // changed.
    if (r.listed && ids == r.lastIds && generation() == r.lastGeneration) return;
    if (padLog() && (!r.listed || ids != r.lastIds))
        for (const PadInfo& p : pads) {
            const prism::pad::gamepad::Gamepad* g = prism::pad::gamepad::find(p.id);
            recomp::logf("[controls] joystick %u: %s (vid %04x pid %04x)%s", p.id, p.name.c_str(), g->vendor,
                         g->product, " gamepad");
        }
    r.listed = true;
    r.lastIds = ids;
    r.lastGeneration = generation();

    const Settings& s = settings();
    std::vector<int> portOf(pads.size(), -1);
    int chosen[4] = {-1, -1, -1, -1};
    // Keeps both directions of the match in step: portOf tells which pads are taken, chosen which
    // pad a port got.
    auto take = [&](int port, size_t i) {
        portOf[i] = port;
        chosen[port] = static_cast<int>(i);
    };
    for (int port = 0; port < 4; ++port) {
        const std::string& d = s.ports[port].device;
        if (d.compare(0, 4, "pad:") != 0) continue;
        // The setting reads "pad:<guid>" with an optional "#<ordinal>": "pad:abc#1" gives key
        // "abc" and n 1, while "pad:abc" gives n 0.
        const size_t hash = d.find('#', 4);
        const std::string key = d.substr(4, hash == std::string::npos ? std::string::npos : hash - 4);
        const int n = hash == std::string::npos ? 0 : std::atoi(d.c_str() + hash + 1);
        long exact = -1, any = -1;
        // Prefers the pad with the saved ordinal, else the first free one of the same guid. With
        // one of two identical pads unplugged, the remaining one has ordinal 0 and still serves
        // "pad:abc#1", unless a lower port has already taken it.
        for (size_t i = 0; i < pads.size(); ++i) {
            if (portOf[i] >= 0 || pads[i].guid != key) continue;
            if (pads[i].ordinal == n && exact < 0) exact = static_cast<long>(i);
            if (any < 0) any = static_cast<long>(i);
        }
        if (exact >= 0) take(port, static_cast<size_t>(exact));
        else if (any >= 0) take(port, static_cast<size_t>(any));
    }
    for (int port = 0; port < 4; ++port) {
        if (s.ports[port].device != "auto") continue;
        for (size_t i = 0; i < pads.size(); ++i)
            if (portOf[i] < 0) {
                take(port, i);
                break;
            }
    }
    // Pads that no port took get index -1.
    for (size_t i = 0; i < pads.size(); ++i) prism::pad::gamepad::set_player_index(pads[i].id, portOf[i]);

    for (int port = 0; port < 4; ++port) {
        RuntimePort& rp = runtimePort(port);
        const PortAssignment& a = s.ports[port];
        const uint32_t before = rp.deviceId;
        // The settings "keyboard" and "none" decide by themselves; with "auto" or a named pad the
        // port's own flag applies, so a pad and the keyboard can share a port.
        rp.keyboard = a.device == "keyboard" ? 1 : a.device == "none" ? 0 : a.keyboard;
        if (chosen[port] >= 0) {
            const PadInfo& p = pads[static_cast<size_t>(chosen[port])];
            rp.deviceId = p.id;
            rp.modelKey = p.guid;
            rp.deviceName = p.name;
            rp.type = p.type;
            rp.ordinal = p.ordinal;
        } else {
            // Device id 0 means no pad. It also differs from the applied id, so the next check in
            // updateBeforePadRead drops the old pad's bindings.
            rp.deviceId = 0;
            rp.modelKey.clear();
            rp.deviceName.clear();
            rp.type = 0;
            rp.ordinal = 0;
        }
        // The lines below log changes of device only; the port itself is already updated.
        if (rp.deviceId == before) continue;
        if (rp.deviceId) {
            const prism::pad::gamepad::Gamepad* g = prism::pad::gamepad::find(rp.deviceId);
            recomp::logf("[controls] port %d: %s (%s, guid %s, vid %04x pid %04x, %s, rumble %s)%s", port + 1,
                         rp.deviceName.c_str(), familyName(rp.type), rp.modelKey.c_str(), g->vendor, g->product,
                         connectionName(0), g->has_rumble ? "yes" : "not reported", rp.keyboard ? " + keyboard" : "");
            const char* path = prism::sdl::SDL_GetGamepadPath(g->handle);
            recomp::logf("[controls]   path %s", path ? path : "");
            if (padLog()) {
                // SDL allocates this string for the caller, hence the SDL_free, which accepts
                // null. The path above belongs to SDL and must not be freed.
                char* mapping = prism::sdl::SDL_GetGamepadMapping(g->handle);
                recomp::logf("[controls]   SDL mapping: %s", mapping ? mapping : "");
                prism::sdl::SDL_free(mapping);
            }
        } else {
            recomp::logf("[controls] port %d: %s", port + 1, rp.keyboard ? "keyboard" : "no device");
        }
    }
}

// Turns a stored device setting into text for the user. Ordinals count from 0 but are shown from
// 1, so a second identical pad (n = 1) is listed as "<name> #2".
std::string deviceLabel(const std::string& setting) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (setting == "keyboard") return "Keyboard only";
    if (setting == "auto") return "Auto (next free controller)";
    if (setting == "none") return "None";
    if (setting.compare(0, 4, "pad:") != 0) return setting;
    const size_t hash = setting.find('#', 4);
    const std::string key = setting.substr(4, hash == std::string::npos ? std::string::npos : hash - 4);
    const int n = hash == std::string::npos ? 0 : std::atoi(setting.c_str() + hash + 1);
    for (const PadInfo& p : listGamepads())
        if (p.guid == key && p.ordinal == n) return n > 0 ? p.name + " #" + std::to_string(n + 1) : p.name;
    // For a pad that isn't connected, the name saved with a port of the same setting is used; if
    // several ports have one, the last wins.
    std::string remembered;
    for (const PortAssignment& a : settings().ports)
        if (a.device == setting && !a.deviceName.empty()) remembered = a.deviceName;
    return (remembered.empty() ? std::string("Controller") : remembered) + " (not connected)";
}

// Rebuilds a port's bindings from nothing: keyboard mapping reset, then keyboard profile and pad
// profile gathered into one list that replaces the port's bindings. It reads the RuntimePort, so
// enumerateJoysticks must have filled that before.
void applyPort(int port) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    RuntimePort& rp = runtimePort(port);
    prism::pad::reset_keyboard_mapping(port);
    prism::pad::set_keyboard_enabled(port, rp.keyboard != 0);
    auto& router = prism::input::Router::instance();
    Sources src;
    src.keyboard = router.keyboard_source().id;
    src.mouse = router.mouse_source().id;
    std::vector<prism::binding::Binding> list;
    if (rp.deviceId) src.gamepad = router.gamepad_source(rp.deviceId);
    if (rp.keyboard) profileBindings(settings().keyboard, src, list);
    if (rp.deviceId) {
        if (prism::pad::gamepad::Gamepad* g = prism::pad::gamepad::find(rp.deviceId)) {
            // The profile replaces the pad layer's own mapping (and its file).
            for (auto& b : g->button_mappings) b.native_button = 0xFFFFFFFFu;
            for (auto& a : g->axis_mappings) {
                a.native_axis = a.native_button = 0xFFFFFFFFu;
                a.pad_axis = 0xFFFFFFFFu;
            }
            // The profile's dead zone is applied after the read instead, by shapeStick in
            // mapPadStatus.
            g->dead_zones.dead_zone_flag_1 = false;
            g->mapping_loaded = true;
        }
        const Profile& p = profileForPort(rp);
        profileBindings(p, src, list);
        if (prism::pad::can_rumble(port)) {
            // The bounds are tested before the cast because converting a float outside the range
            // of uint16_t is undefined. A strength of 1.5 gives 65535, and 0.5 gives 32767.
            const uint16_t s = p.rumbleStrength > 1.0f   ? 65535
                               : p.rumbleStrength < 0.0f ? 0
                                                         : static_cast<uint16_t>(p.rumbleStrength * 65535.0f);
            prism::pad::set_rumble_strength(port, s, s);
        }
        // Stops a motor that is still running when the profile turns rumble off.
        if (!p.rumble) prism::pad::PADControlMotor(port, 2);
    }
    prism::pad::set_port_bindings(port, list);
    // Records what was applied. updateBeforePadRead compares these three values, and without them
    // it would rebuild the port on every read.
    rp.appliedGeneration = generation();
    rp.appliedDeviceId = rp.deviceId;
    rp.appliedKeyboard = rp.keyboard;
}

// The order matters: ports are resolved before the comparison, so applyPort sees the current
// device, and rumble is refreshed last, with the ports up to date. A script's motor command runs
// before the resolution, so on the same read as attach it still meets the earlier port assignment.
void updateBeforePadRead() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    testPadStep();
    port::dsu::update();
    // The test pad's own arrival and departure reach the gamepad table here
    // when no window pump runs.
    enumerateJoysticks();
    for (int port = 0; port < 4; ++port) {
        const RuntimePort& rp = runtimePort(port);
        if (rp.appliedGeneration != generation() || rp.appliedDeviceId != rp.deviceId ||
            rp.appliedKeyboard != rp.keyboard)
            applyPort(port);
    }
    refreshRumble(support::steadyNanos());
}

// Applies a round dead zone and rescales the rest, so output starts at 0 at its edge and keeps its
// direction. With d 0.2 and s 1, x = 64 is 0.504 of full; (0.504 - 0.2) / 0.8 = 0.38, which gives
// 48, while 127 stays 127.
void shapeStick(int8_t& x, int8_t& y, float d, float s) {
    // Neutral settings leave the bytes exactly as read, including -128, which the math below would
    // turn into -127.
    if (d <= 0.0f && s == 1.0f) return;
    const float u = x / 127.0f, v = y / 127.0f;
    const float r = std::sqrt(u * u + v * v);
    // The test for zero protects the division by r when the dead zone is 0 or negative.
    if (r <= d || r == 0.0f) {
        x = y = 0;
        return;
    }
    // Capping d at 0.95 keeps the divisor at 0.05 or more.
    const float k = s * (r - d) / (1.0f - std::min(d, 0.95f)) / r;
    // Each axis is limited by itself, so high sensitivity can bend a diagonal: 1.6 and 0.8 become
    // 127 and 102.
    auto out = [](float w) {
        if (w > 1.0f) return static_cast<int8_t>(127);
        return static_cast<int8_t>(std::lround(std::max(-1.0f, w) * 127.0f));
    };
    x = out(u * k);
    y = out(v * k);
}

// Turns mouse motion into a stick deflection of the same direction, with a length from 15 to 127.
// Ten pixels at sensitivity 1 give 0.3, so 0.3 * 112 + 15 = 48.6 and x = 49; about 34 pixels reach
// the full 127.
void aimStick(float dx, float dy, float sensitivity, int8_t& x, int8_t& y) {
    const float n = dx * sensitivity * 0.03f, m = dy * sensitivity * 0.03f;
    const float r = std::hypot(n, m);
    // No motion must give a centred stick, not the minimum length of 15, and r is a divisor below.
    if (!std::isfinite(r) || r == 0.0f) {
        x = y = 0;
        return;
    }
    const float length = std::min(1.0f, r) * 112.0f + 15.0f;
    x = static_cast<int8_t>(std::lround(n / r * length));
    y = static_cast<int8_t>(std::lround(m / r * length));
}

void mapPadStatus(HostPadStatus* st) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    AimState& aim = rt().aim;
    // Both states are worked out anew on each read and stay false without guest memory. At most
    // one is set: mode 0 selects direct camera turning, mode 4 the C-stick.
    aim.cameraAimState = aim.stickAimState = false;
    if (recomp::g_mem) {
        const uint32_t transition = guestWord(recomp::addr::kTransition), mode = guestWord(recomp::addr::kCameraMode),
                       scene = guestWord(recomp::addr::kCurSceneId);
        const uint32_t event = guestWord(recomp::addr::kScriptProgress), event28 = guestWord(recomp::addr::kChoiceOpen);
        const bool allowed = transition == 0 && (mode == 0 || mode == 4) && scene == 2 && (event == 0 || event28 == 6);
        aim.cameraAimState = allowed && mode == 0;
        aim.stickAimState = allowed && mode == 4;
    }
    const RuntimePort& p0 = runtimePort(0);
    if (aim.leftHeld && p0.keyboard) st[0].buttons |= 0x0100;
    if (aim.mouseAimActive && st[0].error == 0) {
        const float sens = settings().mouseSensitivity;
        if (aim.cameraAimState) {
            // Pixels times sensitivity are degrees here. The camera is turned directly, and the
            // C-stick bytes are left alone.
            const float yaw = aim.aimDeltaX * sens, pitch = aim.aimDeltaY * sens;
            void (*turn)(float) = rt().hooks.addYaw ? rt().hooks.addYaw : mouseLook::addYaw;
            void (*tilt)(float) = rt().hooks.addPitch ? rt().hooks.addPitch : mouseLook::addPitch;
            if (yaw != 0.0f) turn(yaw);
            if (pitch != 0.0f) tilt(pitch);
        } else if (aim.stickAimState && (aim.aimDeltaX != 0.0f || aim.aimDeltaY != 0.0f)) {
            // Reached only when the mouse moved, so a resting mouse doesn't overwrite the pad's
            // own C-stick.
            aimStick(aim.aimDeltaX, aim.aimDeltaY, sens, st[0].substick_x, st[0].substick_y);
        }
    }
    // Motion is dropped even when nothing used it; otherwise it would add up and be applied in one
    // jump later.
    clearDeltas();
    for (int port = 0; port < 4; ++port) {
        RuntimePort& rp = runtimePort(port);
        if (st[port].error == 0 && rp.deviceId) {
            const Profile& p = profileForPort(rp);
            shapeStick(st[port].stick_x, st[port].stick_y, p.stickDeadzone, p.stickSensitivity);
            shapeStick(st[port].substick_x, st[port].substick_y, p.cDeadzone, p.cSensitivity);
        }
        // Stored after mouse aim and shaping, so lastStatus is what this step hands on, not the
        // raw read.
        rp.lastStatus = st[port];
        rp.hasStatus = 1;
    }
}

bool keyboardMouseActive() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return runtimePort(0).keyboard != 0;
}

// Sends one rumble state to the port's pad and updates its record. A refresh repeats a running
// rumble and stays quiet where there is nothing to do, while a direct request is always carried
// out if a pad is present.
void rumblePort(int port, int mode, bool refresh) {
    if (port < 0 || port > 3) return;
    std::lock_guard<std::recursive_mutex> lock(mutex());
    RuntimePort& rp = runtimePort(port);
    RumbleRecord& rec = rt().rumble[port];
    static const char* const kModes[3] = {"stop", "rumble", "stop hard"};
    const char* modeName = mode >= 0 && mode <= 2 ? kModes[mode] : "?";
    prism::pad::gamepad::Gamepad* g = rp.deviceId ? prism::pad::gamepad::find(rp.deviceId) : nullptr;
    if (!g) {
        // Ends the refreshes too, so a pad that comes back stays still until the next rumble
        // request.
        rec.active = rec.lastNonZero = false;
        if (!refresh && rumbleLog())
            recomp::logf("[rumble] port %u %s: no gamepad on this port (%s)", port + 1, modeName,
                         rp.keyboard ? "keyboard" : "no device");
        return;
    }
    const Profile& p = profileForPort(rp);
    if (g->is_gamecube_adapter) {
        // With rumble off in the profile, "on" becomes a stop; both stop modes pass through
        // unchanged.
        const uint32_t cmd = mode == kRumbleOn ? (p.rumble ? 1u : 0u) : static_cast<uint32_t>(mode);
        prism::pad::PADControlMotor(port, cmd);
        rec.active = false;  // the adapter holds its motor state itself
        if (rumbleLog()) recomp::logf("[rumble] port %u %s: GameCube controller via Prism", port + 1, modeName);
        return;
    }
    const bool on = mode == kRumbleOn && p.rumble;
    const uint16_t strength =
        on ? static_cast<uint16_t>(std::lround(std::clamp(p.rumbleStrength, 0.0f, 1.0f) * 65535.0f)) : 0;
    if (refresh && strength == 0 && !rec.lastNonZero) return;
    // SDL ends the rumble after 500 ms by itself, so continuous rumble depends on refreshRumble,
    // and the motor falls silent soon if pad reads cease.
    const uint32_t ms = strength ? 500 : 0;
    ++rec.requests;
    const bool ok = prism::sdl::SDL_RumbleGamepad(g->handle, strength, strength, ms);
    const std::string name = prism::pad::gamepad::name(g->instance);
    if (rumbleLog())
        recomp::logf(
            "[rumble] port %u %s%s -> '%s' low=high=%u for %u ms (request %u, profile rumble %s, strength %.2f, SDL "
            "cap %d): %s%s",
            port + 1, modeName, refresh ? " (refresh)" : "", name.c_str(), strength, ms, rec.requests,
            p.rumble ? "on" : "off", static_cast<double>(p.rumbleStrength), g->has_rumble ? 1 : 0, ok ? "ok" : "failed",
            ok ? "" : (std::string(" (") + prism::sdl::SDL_GetError() + ")").c_str());
    if (!ok) {
        ++rec.failures;
        rec.lastError = prism::sdl::SDL_GetError();
        if (!rec.failing)
            recomp::logf("[rumble] port %u: SDL_RumbleGamepad failed on '%s': %s (request %u, %u failed)", port + 1,
                         name.c_str(), rec.lastError.c_str(), rec.requests, rec.failures);
        rec.failing = true;
    } else if (rec.failing) {
        rec.failing = false;
        recomp::logf("[rumble] port %u: SDL_RumbleGamepad works again on '%s'", port + 1, name.c_str());
    }
    rec.lastNonZero = strength != 0;
    rec.active = strength != 0;
    rec.lastSend = support::steadyNanos();
}

// The time must come from the same steady clock as lastSend. The subtraction is unsigned, so an
// earlier time would wrap to a huge value and resend at once. rumblePort renews lastSend, which
// restarts the interval.
void refreshRumble(uint64_t now) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    for (int port = 0; port < 4; ++port) {
        const RumbleRecord& rec = rt().rumble[port];
        const uint64_t every = rec.fastRefresh ? 25'000'000ull : 100'000'000ull;
        if (rec.active && now - rec.lastSend >= every) rumblePort(port, kRumbleOn, true);
    }
}

// Entry point for the game's motor commands, which use the numbers of RumbleMode. Channels above 3
// and commands above 2 are ignored.
void requestRumble(uint32_t channel, uint32_t command) {
    if (channel >= 4 || command > 2) return;
    std::lock_guard<std::recursive_mutex> lock(mutex());
    // The game's own request ends a test of the Calibration tab on the port.
    if (rt().testPort == static_cast<int>(channel)) rt().testPort = -1;
    rumblePort(static_cast<int>(channel), static_cast<int>(command), false);
}

// When it returns false, refused and error are left untouched. The error text outlives a recovery,
// so it describes the present state only while refused is true.
bool lastRumbleResult(int port, bool& refused, std::string& error) {
    if (port < 0 || port > 3) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex());
    const RumbleRecord& rec = rt().rumble[port];
    if (rec.requests == 0) return false;
    refused = rec.failing;
    error = rec.lastError;
    return true;
}

// Notes the port and the deadline and sends no rumble itself. A requestRumble for the same port
// after this call cancels the test.
void startRumbleTest(int port, uint64_t end) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    rt().testPort = port;
    rt().testEnd = end;
}

void stepRumbleTest(uint64_t now) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    Runtime& r = rt();
    if (r.testPort < 0 || now < r.testEnd) return;
    const int port = r.testPort;
    // Cleared before the stop is sent, so later steps find no test and the stop goes out once.
    r.testPort = -1;
    rumblePort(port, kRumbleStop, false);
}

int rumbleTestPort() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return rt().testPort;
}

// Registers the input layer on the first call, then decides each frame whether mouse aim is
// active, using the aim states of the latest pad read.
void updateKeyboardMouseLayer() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        prism::input::LayerDesc d;
        d.name = "qv.keyboard-mouse";
        d.priority = 1;
        d.handler = keyboardMouseHandler;
        d.mouse_mode = keyboardMouseMouseMode;
        d.enabled = true;
        rt().layer = prism::input::Router::instance().add_layer(std::move(d));
    });
    std::lock_guard<std::recursive_mutex> lock(mutex());
    AimState& aim = rt().aim;
    const bool focus = windowFocus();
    const bool blocks = menuBlocks();
    // The button's release may never arrive while the window lacks focus, and the handler ignores
    // it while the menu blocks, so the button would otherwise stay held.
    if (!focus || blocks) aim.leftHeld = false;
    aim.mouseAimActive = focus && (aim.cameraAimState || aim.stickAimState) && settings().mouseAim &&
                         runtimePort(0).keyboard && !blocks && !aim.aimSuspended;
    // Keeps motion from before aiming began from turning the camera at its start.
    if (!aim.mouseAimActive) clearDeltas();
}

// Gathers mouse motion and follows the left button; it returns 1 for the clicks it uses and 0
// otherwise.
int keyboardMouseHandler(const prism::input::Event& e, void*) {
    using namespace prism::input;
    std::lock_guard<std::recursive_mutex> lock(mutex());
    AimState& aim = rt().aim;
    if (e.tag() == kTagReset) {
        clearDeltas();
        aim.leftHeld = false;
        return 0;
    }
    if (e.tag() != kTagPointer || e.source.kind != kMouse || menuBlocks()) return 0;
    const PointerPayload& p = std::get<PointerPayload>(e.payload);
    if (p.phase == kMove) {
        // A NaN would survive the clamp and spoil the sum until it is cleared.
        if (aim.mouseAimActive && std::isfinite(p.dx) && std::isfinite(p.dy)) {
            aim.aimDeltaX = std::clamp(aim.aimDeltaX + p.dx, -4096.0f, 4096.0f);
            // Window Y grows downward while the deltas count upward, so moving down 5 pixels adds
            // -5.
            aim.aimDeltaY = std::clamp(aim.aimDeltaY - p.dy, -4096.0f, 4096.0f);
        }
        return 0;
    }
    if (p.button != 1 || (p.phase != kDown && p.phase != kUp)) return 0;
    // While aim is suspended, a click only resumes it and isn't passed to the game as a press.
    if (aim.aimSuspended && settings().mouseAim && (aim.cameraAimState || aim.stickAimState)) {
        if (p.phase == kDown) aim.aimSuspended = false;
        return 1;
    }
    // In the camera aim state a new click isn't taken, but a button held since before that state
    // is still followed, so its release clears leftHeld.
    if (!aim.cameraAimState || aim.leftHeld) {
        aim.leftHeld = p.phase == kDown;
        return 1;
    }
    return 0;
}

int32_t keyboardMouseMouseMode(void*, const prism::input::LayerEntry*) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return rt().aim.mouseAimActive ? 4 : 1;
}

bool onMenuKeyEvent(const prism::sdl::SDL_Event& e) {
    if (e.type != prism::sdl::SDL_EVENT_KEY_DOWN && e.type != prism::sdl::SDL_EVENT_KEY_UP) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex());
    AimState& aim = rt().aim;
    // During a binding capture every key event counts as handled, ahead of the checks below.
    if (aim.capturing) return true;
    const bool down = e.type == prism::sdl::SDL_EVENT_KEY_DOWN;
    // Scancode 41 is Escape in SDL. It suspends mouse aim until the next click, unless the menu is
    // blocking game input.
    if (down && e.key.scancode == 41 && !menuBlocks()) {
        aim.aimSuspended = true;
        clearDeltas();
        return true;
    }
    // The key just bound stays handled until it is released, so its repeats and its release don't
    // act as normal input.
    if (aim.capturedKey != 0 && static_cast<int32_t>(e.key.scancode) == aim.capturedKey) {
        if (!down) aim.capturedKey = 0;
        return true;
    }
    return false;
}

void installPadChain() {
    recomp::pad::Chain c;
    c.updateBeforePadRead = updateBeforePadRead;
    c.mapPadStatus = mapPadStatus;
    c.requestRumble = requestRumble;
    // Passes the wrapper, not the hook itself, so a later setHooks call still takes effect.
    c.blocksGameInput = menuBlocks;
    c.alignMoveStick = mouseLook::alignMoveStick;
    c.keyboardActive = keyboardMouseActive;
    c.adjust = recomp::online::routePads;
    c.coopImprovements = recomp::coop::improvementsOn;
    c.coopPlayer2SetAside = recomp::coop::player2SetAside;
    // QV_INPUT_CLOCK=frames times the input script by it.
    c.gameFrame = recomp::frame::gameFrames;
    c.overridePadStatus = port::campaign::overridePadStatus;
    recomp::pad::setChain(c);
    recomp::unused_content::setPlayerUpdateHooks({mouseLook::beforePlayerUpdate, mouseLook::afterPlayerUpdate});
}

// The hooks, the script and an attached virtual pad are kept. With reads back at 0, the script
// plays again from its start.
void resetRuntimeForTests() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    Runtime& r = rt();
    for (auto& rec : r.rumble) rec = RumbleRecord{};
    r.testPort = -1;
    r.aim = AimState{};
    r.lastIds.clear();
    r.listed = false;
    r.reads = 0;
    // Also clears the applied values, so ports that get a device or the keyboard are bound again
    // at the next read.
    for (int port = 0; port < 4; ++port) runtimePort(port) = RuntimePort{};
}

}  // namespace port::controls
