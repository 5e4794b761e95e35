#pragma once
// The controls model: which device drives each of the four ports, whether
// the keyboard and mouse also drive it, and the binding profiles (one for
// the keyboard and mouse, one per gamepad model), kept in settings.ini's
// [controls], [controls.keyboard] and [controls.pad.<model>] sections.
//
// Everything here is guarded by mutex(), the input mutex of the pad layer:
// the event pump, the pad read and the settings callbacks never meet inside
// the model.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "prism/binding/binding.h"
#include "prism/pad/pad.h"

namespace port {
enum class SettingsLine;  // port/base/settings.h
}

namespace port::controls {

std::recursive_mutex& mutex();

struct InputRef {
    enum : uint8_t { kNone = 0, kKey = 1, kMouse = 2, kButton = 3, kAxis = 4 };
    uint8_t kind = kNone;
    uint16_t code = 0;     // scancode; mouse button 1..5; gamepad button 0..25; axis 0..5
    int8_t direction = 0;  // axis only: -1 or +1
    bool operator==(const InputRef&) const = default;
};

inline constexpr int kSlotCount = 22;
struct Action {
    const char* key;
    const char* label;
    const char* group;
    uint16_t padBit;  // 0 for the analog slots 12..21
};
extern const Action kActions[kSlotCount];

struct Slot {
    InputRef primary, alternate;
    bool operator==(const Slot&) const = default;
};

struct Profile {
    uint8_t isKeyboard = 0;
    int32_t type = 0;
    std::string name;
    Slot slots[kSlotCount];
    float stickDeadzone = 0.08f, cDeadzone = 0.08f, stickSensitivity = 1.0f, cSensitivity = 1.0f;
    uint8_t stickInvertX = 0, cInvertX = 0, stickInvertY = 0, cInvertY = 0;
    float lThreshold = 0.85f, rThreshold = 0.85f;
    uint8_t rumble = 1;
    float rumbleStrength = 0.5f;
    bool operator==(const Profile&) const = default;
};

struct PortAssignment {
    std::string device = "auto";  // "auto", "none", "keyboard" or "pad:<guid>#<n>"
    std::string deviceName;
    bool keyboard = false;
};

struct Settings {
    PortAssignment ports[4];
    Profile keyboard;
    std::map<std::string, Profile> pads;  // by model key (SDL GUID text)
    bool mouseAim = true;
    float mouseSensitivity = 1.0f;
};

// What a port runs with now, filled before every pad read.
struct RuntimePort {
    uint32_t deviceId = 0;  // SDL joystick id, 0 = no pad
    std::string modelKey;
    std::string deviceName;
    int32_t type = 0;
    int32_t ordinal = 0;
    uint8_t keyboard = 0;
    uint64_t appliedGeneration = ~0ull;
    uint32_t appliedDeviceId = 0;
    uint8_t appliedKeyboard = 0;
    prism::pad::HostPadStatus lastStatus;
    uint8_t hasStatus = 0;
};

// The one record and the four running ports (hold mutex()).
Settings& settings();
RuntimePort& runtimePort(int port);
uint64_t generation();
void bumpGeneration();

InputRef parseBinding(const std::string& text);
std::string formatBinding(const InputRef& ref);
bool parseBool(const std::string& text);
float parseFloat(const std::string& text, float min, float max, float fallback);
// SDL gamepad button names in SDL order (26) and axis names (6).
extern const char* const kButtonNames[26];
extern const char* const kAxisNames[6];

Profile defaultKeyboardProfile();
Profile defaultPadProfile(int32_t type, const std::string& name);
// 1 Xbox, 2 PlayStation, 3 Switch, 4 GameCube, 0 other.
int padFamily(int32_t type);
Profile& profileForPort(RuntimePort& port);

// Router sources a profile's inputs are read from.
struct Sources {
    uint64_t keyboard = 0, mouse = 0, gamepad = 0;
};
void profileBindings(const Profile& profile, const Sources& sources, std::vector<prism::binding::Binding>& list);

// Settings callbacks (registered at start).
void resetSettings();
// One line of the controls sections; what it made of it (port/base/settings.h).
port::SettingsLine parseSettingsLine(const std::string& section, const std::string& key, const std::string& value);
void writeSettings(std::ostream& out);
void writeProfile(std::ostream& out, const Profile& profile);

const char* typeName(int32_t type);
const char* connectionName(int state);

struct PadInfo {
    uint32_t id = 0;
    std::string guid, name;
    int32_t type = 0;
    int32_t ordinal = 0;
};
std::vector<PadInfo> listGamepads();

}  // namespace port::controls
