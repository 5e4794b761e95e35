/*
 * Keeps the one controls record (a keyboard profile, pad profiles by model key, four port
 * assignments), reads and writes it as sections of settings.ini, and turns profiles into binding
 * lists for the input layer. A static object installs the defaults and registers the section
 * functions during static initialisation. Each line then goes through parseSettingsLine to a small
 * reader that stores, clamps or refuses the value, and writeSettings prints the same keys back.
 * Reset, parsing and writing hold the input mutex, and the first two also advance a generation
 * counter.
 */
#include "port/controls/controls.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>

#include "port/base/settings.h"
#include "port/controls/controls_update.h"
#include "prism/input/pump.h"
#include "prism/input/router.h"
#include "prism/sdl/sdl3_gamepad.h"

namespace port::controls {

// The position in this table is the slot number used by Profile::slots and SlotIndex, so rows
// cannot move on their own. The first twelve rows carry a pad bit; profileBindings treats the rows
// from 12 on as axes. The first column is the key written to settings.ini, so renaming one makes
// existing lines for it unknown.
const Action kActions[kSlotCount] = {
    {"a", "A", "Buttons", 0x0100},
    {"b", "B", "Buttons", 0x0200},
    {"x", "X", "Buttons", 0x0400},
    {"y", "Y", "Buttons", 0x0800},
    {"z", "Z", "Buttons", 0x0010},
    {"start", "START", "Buttons", 0x1000},
    {"l", "L (click)", "Buttons", 0x0040},
    {"r", "R (click)", "Buttons", 0x0020},
    {"dpad_up", "Up", "D-pad", 0x0008},
    {"dpad_down", "Down", "D-pad", 0x0004},
    {"dpad_left", "Left", "D-pad", 0x0001},
    {"dpad_right", "Right", "D-pad", 0x0002},
    {"stick_up", "Up", "Control stick", 0},
    {"stick_down", "Down", "Control stick", 0},
    {"stick_left", "Left", "Control stick", 0},
    {"stick_right", "Right", "Control stick", 0},
    {"c_up", "Up", "C-stick", 0},
    {"c_down", "Down", "C-stick", 0},
    {"c_left", "Left", "C-stick", 0},
    {"c_right", "Right", "C-stick", 0},
    {"analog_l", "L (analog)", "Analog triggers", 0},
    {"analog_r", "R (analog)", "Analog triggers", 0},
};

// The position of a name is the button code kept in InputRef, and it has to agree with the Button
// enum: "leftshoulder" is entry 9, as is kLeftShoulder. These names are also the text after
// "button:" in settings.ini.
const char* const kButtonNames[26] = {
    "south",        "east",          "west",     "north",  "back",   "guide",   "start", "leftstick",    "rightstick",
    "leftshoulder", "rightshoulder", "dpup",     "dpdown", "dpleft", "dpright", "misc1", "rightpaddle1", "leftpaddle1",
    "rightpaddle2", "leftpaddle2",   "touchpad", "misc2",  "misc3",  "misc4",   "misc5", "misc6"};
const char* const kAxisNames[6] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

namespace {

enum Button : uint16_t {
    kSouth = 0,
    kEast = 1,
    kWest = 2,
    kNorth = 3,
    kBack = 4,
    kStartButton = 6,
    kLeftShoulder = 9,
    kRightShoulder = 10,
    kDpUp = 11,
    kDpDown = 12,
    kDpLeft = 13,
    kDpRight = 14,
    kMisc3 = 22,
    kMisc4 = 23
};
enum Axis : uint16_t { kLeftX = 0, kLeftY = 1, kRightX = 2, kRightY = 3, kLeftTrigger = 4, kRightTrigger = 5 };
// Slot numbers into kActions. Only the first slot of each direction group is named; the others
// follow as up, down, left, right, so kSlotStickUp + 3 is slot 15, stick_right.
enum SlotIndex {
    kSlotA = 0,
    kSlotB,
    kSlotX,
    kSlotY,
    kSlotZ,
    kSlotStart,
    kSlotL,
    kSlotR,
    kSlotDpadUp,
    kSlotStickUp = 12,
    kSlotCUp = 16,
    kSlotAnalogL = 20,
    kSlotAnalogR = 21
};

InputRef key(uint16_t code) { return {InputRef::kKey, code, 0}; }
InputRef mouse(uint16_t b) { return {InputRef::kMouse, b, 0}; }
InputRef button(uint16_t b) { return {InputRef::kButton, b, 0}; }
InputRef axis(uint16_t a, int8_t dir) { return {InputRef::kAxis, a, dir}; }

// The state behind all the accessors. ports is run-time data that resetSettings leaves alone.
// customised holds the model keys whose section has already given something other than a name or a
// first type, which decides how a later type line is treated.
struct Model {
    Settings settings;
    RuntimePort ports[4];
    uint64_t generation = 0;
    std::set<std::string> customised;
};

// A function-local static is built at the first call, so the record exists even when that call
// comes from another static object's constructor.
Model& model() {
    static Model m;
    return m;
}

// Digits only, at most `max`; false for anything else.
bool parseDecimal(const std::string& t, unsigned long max, unsigned long& out) {
    // Ten digits hold 4294967295, the largest limit passed in here. A longer text is refused even
    // if it is mostly leading zeros.
    if (t.empty() || t.size() > 10) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    out = std::strtoul(t.c_str(), nullptr, 10);
    return out <= max;
}

Settings defaultSettings() {
    Settings s;
    // Only the first port listens to the keyboard by default.
    for (int i = 0; i < 4; ++i) s.ports[i].keyboard = i == 0;
    s.keyboard = defaultKeyboardProfile();
    return s;
}

using port::SettingsLine;

// Readers of one value of a controls line: each stores what it read and
// says what it made of the text; a value it cannot read leaves `out` alone.
template <class Flag>
SettingsLine readBool(const std::string& t, Flag& out) {
    if (t != "1" && t != "true" && t != "0" && t != "false") return SettingsLine::BadValue;
    out = parseBool(t);
    return SettingsLine::Taken;
}

SettingsLine readFloat(const std::string& t, float min, float max, float& out) {
    const char* s = t.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // strtod also accepts "nan" and "inf" and turns 1e999 into infinity, so the finite test is
    // needed besides the check that a number was read and only blanks follow it.
    if (end == s || *end != '\0' || !std::isfinite(v)) return SettingsLine::BadValue;
    out = static_cast<float>(std::clamp<double>(v, min, max));
    // A value out of range is still stored, at the nearest limit: 5 for a range of 0 to 0.9 leaves
    // 0.9 in out and reports Clamped.
    return v < min || v > max ? SettingsLine::Clamped : SettingsLine::Taken;
}

// A pad type: 0 to 11.
SettingsLine readType(const std::string& t, int32_t& out) {
    unsigned long n = 0;
    if (!parseDecimal(t, 0xFFFFFFFFul, n)) return SettingsLine::BadValue;
    // The limit is applied before the cast, so a large number such as 4000000000 becomes 11 and
    // not a negative type. A minus sign never gets this far, because parseDecimal takes digits
    // only.
    out = static_cast<int32_t>(std::min<unsigned long>(n, 11));
    return n > 11 ? SettingsLine::Clamped : SettingsLine::Taken;
}

// An empty value unbinds the slot; text that names no input keeps it.
SettingsLine readBinding(const std::string& t, InputRef& out) {
    // Empty text has to be handled before parseBinding, which answers kNone both for it and for
    // text it cannot read. writeProfile prints an unbound primary slot as an empty value, and this
    // branch takes it back.
    if (t.empty()) {
        out = {};
        return SettingsLine::Taken;
    }
    const InputRef r = parseBinding(t);
    if (r.kind == InputRef::kNone) return SettingsLine::BadValue;
    out = r;
    return SettingsLine::Taken;
}

// Slot keys are tried first and are shared by both kinds of profile: "z" sets the primary input of
// slot z and "z.2" its alternate. The remaining keys exist for pads only, so a keyboard profile
// stops after the slots. The range given with each number is the one enforced on load.
SettingsLine parseProfileKey(Profile& p, const std::string& k, const std::string& v) {
    for (int i = 0; i < kSlotCount; ++i) {
        const std::string slot = kActions[i].key;
        if (k == slot) return readBinding(v, p.slots[i].primary);
        if (k == slot + ".2") return readBinding(v, p.slots[i].alternate);
    }
    if (p.isKeyboard) return SettingsLine::UnknownKey;
    if (k == "name") {
        p.name = v;
        return SettingsLine::Taken;
    }
    if (k == "type") return readType(v, p.type);
    if (k == "stick_deadzone") return readFloat(v, 0.0f, 0.9f, p.stickDeadzone);
    if (k == "c_deadzone") return readFloat(v, 0.0f, 0.9f, p.cDeadzone);
    if (k == "stick_sensitivity") return readFloat(v, 0.25f, 3.0f, p.stickSensitivity);
    if (k == "c_sensitivity") return readFloat(v, 0.25f, 3.0f, p.cSensitivity);
    if (k == "stick_invert_x") return readBool(v, p.stickInvertX);
    if (k == "stick_invert_y") return readBool(v, p.stickInvertY);
    if (k == "c_invert_x") return readBool(v, p.cInvertX);
    if (k == "c_invert_y") return readBool(v, p.cInvertY);
    if (k == "rumble") return readBool(v, p.rumble);
    if (k == "l_threshold") return readFloat(v, 0.05f, 1.0f, p.lThreshold);
    if (k == "r_threshold") return readFloat(v, 0.05f, 1.0f, p.rThreshold);
    if (k == "rumble_strength") return readFloat(v, 0.0f, 1.0f, p.rumbleStrength);
    return SettingsLine::UnknownKey;
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Device names come from firmware: a line break in one must not start a
// line (or a section) of its own in settings.ini.
std::string oneLine(const std::string& text) {
    // Only control characters are replaced, each by one blank. The cast matters where char is
    // signed: without it the bytes of a UTF-8 name, 0x80 and up, would compare as negative and be
    // blanked too.
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

// The constructor runs before main. It fills in the defaults first, so the callbacks and hooks it
// then installs find a usable record, including the keyboard on port 1, even if no settings file
// is ever loaded.
struct Registrar {
    Registrar() {
        model().settings = defaultSettings();
        port::registerSettingsSection({resetSettings, parseSettingsLine, writeSettings});
        installPadChain();
        prism::input::set_frame_input_hook(updateKeyboardMouseLayer);
    }
} s_registrar;

}  // namespace

// This is the input layer's own lock, so settings and input processing exclude each other. It is
// recursive, so a thread that already holds it can call the functions here that lock again.
// settings(), runtimePort() and profileForPort() hand out references without locking, which leaves
// the locking to their callers.
std::recursive_mutex& mutex() { return prism::input::input_mutex(); }
Settings& settings() { return model().settings; }
// The mask keeps the index inside the four entries by wrapping: 4 gives port 0 and -1 gives port
// 3.
RuntimePort& runtimePort(int port) { return model().ports[port & 3]; }
uint64_t generation() { return model().generation; }
// An edit made through the reference from settings() does not move the counter by itself; the code
// making the edit has to call this for the change to show in generation().
void bumpGeneration() { ++model().generation; }

InputRef parseBinding(const std::string& text) {
    // The split is at the first colon, so the name after the prefix may contain one itself.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return {};
    const std::string prefix = text.substr(0, colon), rest = text.substr(colon + 1);
    unsigned long n = 0;
    if (prefix == "key") {
        // "#" introduces a raw scancode, the form formatBinding uses when SDL has no name for a
        // key: "key:#300" is code 300. A number above 65535 is refused, since codes are 16 bits
        // wide.
        if (!rest.empty() && rest[0] == '#')
            return parseDecimal(rest.substr(1), 0xFFFF, n) ? key(static_cast<uint16_t>(n)) : InputRef{};
        const int code = prism::sdl::SDL_GetScancodeFromName(rest.c_str());
        // SDL answers 0 for a name it does not know, which must not become a binding.
        return code > 0 && code <= 0xFFFF ? key(static_cast<uint16_t>(code)) : InputRef{};
    }
    if (prefix == "mouse") return parseDecimal(rest, 5, n) && n >= 1 ? mouse(static_cast<uint16_t>(n)) : InputRef{};
    if (prefix == "button") {
        for (uint16_t i = 0; i < 26; ++i)
            if (rest == kButtonNames[i]) return button(i);
        return {};
    }
    if (prefix == "axis") {
        // The last character is the direction and the rest is the axis name: "leftx-" gives axis 0
        // with direction -1. Without a sign, "leftx" is cut to "left", matches no axis and yields
        // no binding.
        if (rest.size() < 2) return {};
        const int8_t dir = rest.back() == '-' ? -1 : 1;
        const std::string name = rest.substr(0, rest.size() - 1);
        for (uint16_t i = 0; i < 6; ++i)
            if (name == kAxisNames[i]) return axis(i, dir);
        return {};
    }
    return {};
}

std::string formatBinding(const InputRef& r) {
    switch (r.kind) {
        case InputRef::kKey: {
            const char* name = prism::sdl::SDL_GetScancodeName(r.code);
            if (name && *name) return std::string("key:") + name;
            return "key:#" + std::to_string(r.code);
        }
        case InputRef::kMouse:
            return "mouse:" + std::to_string(r.code);
        case InputRef::kButton:
            // A code beyond the name table gives an empty text, which readBinding takes as
            // unbound.
            return r.code <= 25 ? std::string("button:") + kButtonNames[r.code] : std::string();
        case InputRef::kAxis:
            return r.code <= 5 ? std::string("axis:") + kAxisNames[r.code] + (r.direction < 0 ? "-" : "+")
                               : std::string();
        default:
            return {};
    }
}

// Any other text counts as false. readBool checks the spelling first, so a word such as "yes" is
// reported there and does not silently turn an option off.
bool parseBool(const std::string& t) { return t == "1" || t == "true"; }

// readFloat leaves v alone when the text cannot be read, so the fallback comes back as given,
// without being clamped to min and max.
float parseFloat(const std::string& t, float min, float max, float fallback) {
    float v = fallback;
    readFloat(t, min, max, v);
    return v;
}

Profile defaultKeyboardProfile() {
    Profile p;
    p.isKeyboard = 1;
    p.type = 1;
    p.name = "Keyboard and mouse";
    // Scancodes in the slot order of kActions, from a to c_right. The two analog trigger slots, 20
    // and 21, are not covered, so the loop must stop at 20.
    const uint16_t primary[20] = {8, 20, 21, 9, 224, 40, 225, 44, 30, 31, 32, 33, 26, 22, 4, 7, 82, 81, 80, 79};
    for (int i = 0; i < 20; ++i) p.slots[i].primary = key(primary[i]);
    p.slots[kSlotZ].alternate = key(6);
    p.slots[kSlotL].alternate = mouse(3);
    p.slots[kSlotR].alternate = mouse(1);
    return p;
}

// Groups the type numbers that typeName names. Types 0, 1 and anything outside the table fall into
// family 0. defaultPadProfile treats only families 3 and 4 specially.
int padFamily(int32_t type) {
    if (type == 2 || type == 3) return 1;
    if (type >= 4 && type <= 6) return 2;
    if (type >= 7 && type <= 10) return 3;
    if (type == 11) return 4;
    return 0;
}

Profile defaultPadProfile(int32_t type, const std::string& name) {
    Profile p;
    p.type = type;
    p.name = name;
    const int family = padFamily(type);
    // Face slots a, b, x, y and the gamepad button each one sits on.
    uint16_t face[4] = {kSouth, kWest, kEast, kNorth};
    // For these families the face slots follow the labels printed on the buttons, which SDL
    // reports for each position. The others keep the fixed positions above.
    if (family == 3 || family == 4) {
        const auto t = static_cast<prism::sdl::SDL_GamepadType>(type);
        // The south button is settled first, because the loop below visits only the other three.
        // With B on south, A on east, Y on west and X on north, b goes to south here, then the
        // loop moves a to east, y to west and x to north.
        switch (prism::sdl::SDL_GetGamepadButtonLabelForType(t, kSouth)) {
            case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_B:
                face[1] = kSouth, face[2] = kEast, face[3] = kNorth;
                break;
            case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_X:
                face[1] = kWest, face[2] = kSouth, face[3] = kNorth;
                break;
            case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_Y:
                face[1] = kWest, face[2] = kEast, face[3] = kSouth;
                break;
            default:
                break;
        }
        for (uint16_t b : {kEast, kWest, kNorth}) {
            const int label = prism::sdl::SDL_GetGamepadButtonLabelForType(t, b);
            // The labels A, B, X and Y are consecutive in SDL and in the same order as face, so
            // the difference is the index. Any other label leaves the position chosen so far.
            if (label >= prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_A && label <= prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_Y)
                face[label - prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_A] = b;
        }
    }
    for (int i = 0; i < 4; ++i) p.slots[kSlotA + i].primary = button(face[i]);
    p.slots[kSlotZ].primary = button(kRightShoulder);
    p.slots[kSlotStart].primary = button(kStartButton);
    // Family 4 has separate buttons for the L and R clicks. On the others the trigger axis serves
    // both the click slot and the analog slot, and the click comes from the profile's threshold
    // for that trigger.
    if (family == 4) {
        p.slots[kSlotL].primary = button(kMisc3);
        p.slots[kSlotR].primary = button(kMisc4);
        p.stickDeadzone = p.cDeadzone = 0.0f;
    } else {
        p.slots[kSlotZ].alternate = button(kLeftShoulder);
        p.slots[kSlotStart].alternate = button(kBack);
        p.slots[kSlotL].primary = axis(kLeftTrigger, 1);
        p.slots[kSlotR].primary = axis(kRightTrigger, 1);
    }
    const uint16_t dpad[4] = {kDpUp, kDpDown, kDpLeft, kDpRight};
    for (int i = 0; i < 4; ++i) p.slots[kSlotDpadUp + i].primary = button(dpad[i]);
    // SDL's vertical axes are negative upwards, so up takes direction -1. The order is up, down,
    // left, right, to match the slots.
    const InputRef stick[4] = {axis(kLeftY, -1), axis(kLeftY, 1), axis(kLeftX, -1), axis(kLeftX, 1)};
    const InputRef c[4] = {axis(kRightY, -1), axis(kRightY, 1), axis(kRightX, -1), axis(kRightX, 1)};
    for (int i = 0; i < 4; ++i) {
        p.slots[kSlotStickUp + i].primary = stick[i];
        p.slots[kSlotCUp + i].primary = c[i];
    }
    p.slots[kSlotAnalogL].primary = axis(kLeftTrigger, 1);
    p.slots[kSlotAnalogR].primary = axis(kRightTrigger, 1);
    return p;
}

// Finds the profile for the port's pad model, or creates it from the defaults for its type. Name
// and type are refreshed from the device on every call, also for a profile loaded from
// settings.ini; its bindings and tuning stay as they were.
Profile& profileForPort(RuntimePort& port) {
    auto& pads = settings().pads;
    auto it = pads.find(port.modelKey);
    if (it == pads.end()) it = pads.emplace(port.modelKey, defaultPadProfile(port.type, port.deviceName)).first;
    it->second.name = port.deviceName;
    it->second.type = port.type;
    return it->second;
}

// Appends one Binding for each bound input, primary before alternate, and skips unbound ones;
// entries already in the list stay. Stick deadzones and sensitivities are not applied here: each
// binding gets deadzone 0, and scale carries only a sign.
void profileBindings(const Profile& p, const Sources& src, std::vector<prism::binding::Binding>& list) {
    using namespace prism::binding;
    const prism::pad::Actions& a = prism::pad::actions();
    for (int i = 0; i < kSlotCount; ++i) {
        for (const InputRef* r : {&p.slots[i].primary, &p.slots[i].alternate}) {
            Binding b;
            switch (r->kind) {
                case InputRef::kKey:
                    b.input = {src.keyboard, r->code, 0, kKey};
                    break;
                case InputRef::kMouse:
                    b.input = {src.mouse, r->code, 0, kMouseButton};
                    break;
                case InputRef::kButton:
                    b.input = {src.gamepad, r->code, 0, kGamepadButton};
                    break;
                case InputRef::kAxis:
                    b.input = {src.gamepad, r->code, r->direction < 0 ? 2u : 1u, kGamepadAxis};
                    break;
                default:
                    continue;
            }
            b.deadzone = 0.0f;
            b.scale = 1.0f;
            b.threshold = 0.5f;
            if (i < 12) {
                b.action = prism::pad::button_action(kActions[i].padBit);
                // The threshold follows the input and not the slot: if slot a is bound to the left
                // trigger, it uses lThreshold as well. Other inputs keep 0.5.
                if (r->kind == InputRef::kAxis && r->code == kLeftTrigger) b.threshold = p.lThreshold;
                if (r->kind == InputRef::kAxis && r->code == kRightTrigger) b.threshold = p.rThreshold;
            } else {
                // stick up, down, left, right; C up, down, left, right; L; R
                static const int kAxis[10] = {1, 1, 0, 0, 3, 3, 2, 2, 4, 5};
                static const float kScale[10] = {1, -1, -1, 1, 1, -1, -1, 1, 1, 1};
                // k indexes both tables. For stick_down, slot 13, k is 1, giving axis 1 with scale
                // -1, the opposite of stick_up on the same axis.
                const int k = i - 12;
                b.action = a.axes[kAxis[k]];
                b.scale = kScale[k];
                // Inversion flips both directions of an axis together, so up and down stay
                // opposite. Keyboard profiles have no inversion keys and are left out.
                if (!p.isKeyboard) {
                    if ((k == 2 || k == 3) && p.stickInvertX) b.scale = -b.scale;
                    if ((k == 0 || k == 1) && p.stickInvertY) b.scale = -b.scale;
                    if ((k == 6 || k == 7) && p.cInvertX) b.scale = -b.scale;
                    if ((k == 4 || k == 5) && p.cInvertY) b.scale = -b.scale;
                }
            }
            list.push_back(std::move(b));
        }
    }
}

// Goes back to the defaults and drops every pad profile. customised has to be cleared along with
// them, or a type line loaded afterwards would change only the number and not bring in that type's
// default bindings.
void resetSettings() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    Settings fresh = defaultSettings();
    std::swap(model().settings, fresh);
    model().customised.clear();
    bumpGeneration();
}

// Handles one key=value line of the three kinds of controls section. The generation moves for
// every line in one of them, including lines that are refused. A section belonging to another
// component returns NotMine and changes nothing.
SettingsLine parseSettingsLine(const std::string& section, const std::string& k, const std::string& v) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    Model& m = model();
    Settings& s = m.settings;
    if (section == "controls.keyboard") {
        bumpGeneration();
        return parseProfileKey(s.keyboard, k, v);
    }
    if (section == "controls") {
        bumpGeneration();
        if (k == "mouse_sensitivity") return readFloat(v, 0.1f, 4.0f, s.mouseSensitivity);
        if (k == "mouse_aim") return readBool(v, s.mouseAim);
        // The length test comes first, so the characters at 4 and 5 exist and a field name follows
        // them. "port2_keyboard" addresses ports[1] with the field "keyboard".
        if (k.size() > 6 && k.compare(0, 4, "port") == 0 && k[4] >= '1' && k[4] <= '4' && k[5] == '_') {
            PortAssignment& p = s.ports[k[4] - '1'];
            const std::string field = k.substr(6);
            if (field == "device") {
                p.device = v.empty() ? "auto" : v;
                return SettingsLine::Taken;
            }
            if (field == "device_name") {
                p.deviceName = v;
                return SettingsLine::Taken;
            }
            if (field == "keyboard") return readBool(v, p.keyboard);
        }
        return SettingsLine::UnknownKey;
    }
    // 13 is the length of "controls.pad."; requiring more than that rules out an empty model key.
    if (section.size() > 13 && section.compare(0, 13, "controls.pad.") == 0) {
        bumpGeneration();
        const std::string model_key = section.substr(13);
        auto it = s.pads.find(model_key);
        if (it == s.pads.end()) {
            // The type is not known yet, so the profile starts from the defaults of type 1 until a
            // type line replaces them.
            it = s.pads.emplace(model_key, defaultPadProfile(1, "")).first;
            m.customised.erase(model_key);
        }
        Profile& p = it->second;
        const bool customised = m.customised.count(model_key) != 0;
        // Before any other setting, a type line replaces the whole profile with the defaults for
        // that type and keeps the name. Once the model is customised, the same line goes to
        // parseProfileKey and changes only the number, because a full replacement would wipe the
        // bindings already read.
        if (k == "type" && !customised) {
            int32_t type = p.type;
            const SettingsLine use = readType(v, type);
            if (use != SettingsLine::BadValue) p = defaultPadProfile(type, p.name);
            return use;
        }
        const SettingsLine use = parseProfileKey(p, k, v);
        // A name alone does not count, since writeProfile puts it ahead of the type. A known key
        // with a bad value does count.
        if (!customised && k != "name" && use != SettingsLine::UnknownKey) m.customised.insert(model_key);
        return use;
    }
    return SettingsLine::NotMine;
}

// For pads, name and type must come before the slots: parseSettingsLine loads a type's defaults
// only while nothing else has been set. A primary slot is written even when unbound, so that its
// default does not come back on the next load.
void writeProfile(std::ostream& out, const Profile& p) {
    if (!p.isKeyboard) out << "name=" << oneLine(p.name) << "\ntype=" << p.type << '\n';
    for (int i = 0; i < kSlotCount; ++i) {
        out << kActions[i].key << '=' << formatBinding(p.slots[i].primary) << '\n';
        if (p.slots[i].alternate.kind != InputRef::kNone)
            out << kActions[i].key << ".2=" << formatBinding(p.slots[i].alternate) << '\n';
    }
    if (p.isKeyboard) return;
    out << "stick_deadzone=" << p.stickDeadzone << "\nc_deadzone=" << p.cDeadzone
        << "\nstick_sensitivity=" << p.stickSensitivity << "\nc_sensitivity=" << p.cSensitivity
        << "\nstick_invert_x=" << boolText(p.stickInvertX) << "\nstick_invert_y=" << boolText(p.stickInvertY)
        << "\nc_invert_x=" << boolText(p.cInvertX) << "\nc_invert_y=" << boolText(p.cInvertY)
        << "\nl_threshold=" << p.lThreshold << "\nr_threshold=" << p.rThreshold << "\nrumble=" << boolText(p.rumble)
        << "\nrumble_strength=" << p.rumbleStrength << '\n';
}

void writeSettings(std::ostream& out) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    const Settings& s = settings();
    out << "[controls]\nmouse_aim=" << boolText(s.mouseAim) << "\nmouse_sensitivity=" << s.mouseSensitivity << '\n';
    for (int n = 1; n <= 4; ++n) {
        const PortAssignment& p = s.ports[n - 1];
        out << "port" << n << "_device=" << oneLine(p.device) << '\n';
        if (!p.deviceName.empty()) out << "port" << n << "_device_name=" << oneLine(p.deviceName) << '\n';
        out << "port" << n << "_keyboard=" << boolText(p.keyboard) << '\n';
    }
    out << "[controls.keyboard]\n";
    writeProfile(out, s.keyboard);
    for (const auto& [k, p] : s.pads) {
        // A pad that still equals the defaults for its own type and name is left out of the file;
        // profileForPort builds it again when the device is used.
        if (p == defaultPadProfile(p.type, p.name)) continue;
        out << "[controls.pad." << oneLine(k) << "]\n";
        writeProfile(out, p);
    }
}

const char* typeName(int32_t type) {
    static const char* const kNames[10] = {"Xbox 360",      "Xbox One/Series", "PlayStation 3", "PlayStation 4",
                                           "PlayStation 5", "Switch Pro",      "Joy-Con (L)",   "Joy-Con (R)",
                                           "Joy-Con pair",  "GameCube"};
    // The table starts at type 2, hence the offset: type 11 reads entry 9, the last one. Other
    // numbers get the general name.
    return type >= 2 && type <= 11 ? kNames[type - 2] : "Gamepad";
}

const char* connectionName(int state) {
    switch (state) {
        case -1:
            return "connection ?";
        case 1:
            return "wired";
        case 2:
            return "wireless";
        default:
            return "connection unknown";
    }
}

std::vector<PadInfo> listGamepads() {
    int n = 0;
    prism::sdl::SDL_JoystickID* ids = prism::sdl::SDL_GetGamepads(&n);
    // SDL returns null on failure, and the count is then taken as 0, which gives an empty list.
    std::vector<uint32_t> sorted(ids, ids + (ids ? n : 0));
    prism::sdl::SDL_free(ids);
    // Sorting by id gives a fixed order, on which the ordinals below depend.
    std::sort(sorted.begin(), sorted.end());
    std::vector<PadInfo> out;
    for (uint32_t id : sorted) {
        // A device can be unplugged after the list was taken, so each id is checked again.
        if (!prism::sdl::SDL_IsGamepad(id)) continue;
        PadInfo info;
        info.id = id;
        // A GUID text is 32 hex digits plus the terminating zero.
        char guid[33] = {};
        prism::sdl::SDL_GUIDToString(prism::sdl::SDL_GetGamepadGUIDForID(id), guid, sizeof guid);
        info.guid = guid;
        const char* name = prism::sdl::SDL_GetGamepadNameForID(id);
        info.name = name ? name : "Gamepad";
        info.type = prism::sdl::SDL_GetGamepadTypeForID(id);
        // Pads of the same model share a GUID. Each earlier one raises the ordinal by one, so two
        // identical pads can still be told apart.
        for (const PadInfo& e : out) info.ordinal += e.guid == info.guid;
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace port::controls
