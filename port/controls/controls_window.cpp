// The controls window's frame, the binding capture, the binding slot widget,
// the profile selector, the controller picture and the names of inputs.
#include "port/controls/controls_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "port/controls/controls_update.h"
#include "port/controls/window_parts.h"
#include "port/dsu/dsu.h"
#include "port/dsu/dsu_tab.h"
#include "port/menu/harness.h"
#include "port/menu/scale.h"
#include "port/menu/widgets.h"
#include "prism/binding/binding.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/online/ui/online_ui.h"
#include "support/clock.h"
#include "support/environment.h"
#include "support/text_format.h"

namespace port::controls {

namespace {

// Compared in drawWindow against nanoseconds from steadyNanos. slotWidget's countdown has the same
// length written as 6.0 seconds, so the two must change together or the button would count to a
// different end than the real one.
constexpr uint64_t kCaptureTimeoutNs = 6'000'000'000ull;
// Keyboard scancodes that captureCallback treats as a way out of the capture, so neither can be
// bound through it.
constexpr int kScancodeEscape = 41, kScancodeF1 = 58;

// The one slot waiting for an input. The profile is kept by key, not by pointer, so it is looked
// up again when an input arrives. startCapture fills the struct by position, so the order of the
// fields matters.
struct Capture {
    bool active = false;
    std::string profile;
    int action = 0, slot = 0;
    uint64_t start = 0;
    bool timeout = true;
};

// State shared by the tabs, the capture and the environment hooks, used under the controls mutex.
// edited counts only while chosenExplicitly is set; otherwise editedProfile works out the key from
// the port. changed carries a binding stored by captureCallback to the next drawWindow, which
// reports it once.
struct WindowState {
    std::string requested;
    bool requestedFromEnvironment = false;
    Capture capture;
    std::string edited;
    bool chosenExplicitly = false;
    bool changed = false;
    bool environmentCaptureRead = false;
};

// QV_CONTROLS_TAB is read once, when the state is first used. Assigning a fresh WindowState later,
// as resetWindowForTests does, does not read it again.
WindowState& ws() {
    static WindowState w = [] {
        WindowState s;
        if (const char* tab = support::envText("QV_CONTROLS_TAB")) s.requested = tab;
        return s;
    }();
    return w;
}

// Declared ahead because installCapture passes this callback on, and the callback calls
// installCapture again for an input that does not fit.
void captureCallback(const prism::binding::PhysicalInput& in);

void installCapture() { prism::binding::begin_capture(captureCallback); }

// Ends the capture in all three places that know of it: the window state, the aim state and the
// prism binding layer. Leaving one out would have them disagree on whether a slot is waiting. It
// takes no lock itself; its callers already hold the mutex.
void endCapture() {
    WindowState& w = ws();
    w.capture.active = false;
    aimState().capturing = false;
    prism::binding::end_capture();
}

// One captured input: stored when it fits the profile, else the slot keeps
// waiting.
void captureCallback(const prism::binding::PhysicalInput& in) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    WindowState& w = ws();
    // An input that arrives after the capture was cancelled or timed out must not change a slot.
    if (!w.capture.active) return;
    // The profile may have gone, or the action index may be out of range, since the capture began.
    // Checking both here keeps the slots array from being indexed outside its kSlotCount entries.
    Profile* p = findProfile(w.capture.profile);
    if (!p || w.capture.action < 0 || w.capture.action >= kSlotCount) {
        endCapture();
        return;
    }
    InputRef ref;
    bool fits = false;
    switch (in.kind) {
        case prism::binding::kKey:
            // Both keys leave the slot as it was. The code is still noted in capturedKey, so the
            // aim state records which key press the capture consumed.
            if (in.code == kScancodeEscape || in.code == kScancodeF1) {
                aimState().capturedKey = static_cast<int32_t>(in.code);
                endCapture();
                return;
            }
            // Scancode 0 is SDL's unknown key and 512 is the size of its scancode table, so only
            // codes 1 to 511 are accepted, and only for the keyboard profile.
            fits = p->isKeyboard && in.code > 0 && in.code < 512;
            ref = {InputRef::kKey, static_cast<uint16_t>(in.code), 0};
            break;
        case prism::binding::kMouseButton:
            fits = p->isKeyboard && in.code >= 1 && in.code <= 5;
            ref = {InputRef::kMouse, static_cast<uint16_t>(in.code), 0};
            break;
        case prism::binding::kGamepadButton:
            fits = !p->isKeyboard && in.code <= 25;
            ref = {InputRef::kButton, static_cast<uint16_t>(in.code), 0};
            break;
        case prism::binding::kGamepadAxis: {
            // Any direction other than kNegative is stored as 1, so half an axis is bound, not the
            // whole of it.
            const int8_t direction = in.direction == prism::binding::kNegative ? -1 : 1;
            // A trigger has no negative half.
            fits = !p->isKeyboard && in.code <= 5 && !(direction < 0 && in.code >= 4);
            ref = {InputRef::kAxis, static_cast<uint16_t>(in.code), direction};
            break;
        }
        default:
            break;
    }
    // The callback is registered again and capture.active stays set, so pressing a pad button
    // while a keyboard slot waits changes nothing. The start time is not renewed, so the timeout
    // keeps running.
    if (!fits) {
        installCapture();
        return;
    }
    Slot& s = p->slots[w.capture.action];
    (w.capture.slot ? s.alternate : s.primary) = ref;
    if (ref.kind == InputRef::kKey) aimState().capturedKey = ref.code;
    recomp::logf("[controls] %s %s %s: %s", p->isKeyboard ? "keyboard" : p->name.c_str(),
                 kActions[w.capture.action].key, w.capture.slot ? "alternate" : "primary", formatBinding(ref).c_str());
    endCapture();
    // The generation is raised here because drawWindow raises it only for changes made by the
    // tabs. The changed flag then makes the next drawWindow return true.
    bumpGeneration();
    w.changed = true;
}

// QV_CONTROLS_CAPTURE: "device:action:slot", once.
void environmentCapture() {
    WindowState& w = ws();
    if (w.environmentCaptureRead) return;
    // Set before parsing, so a malformed value or an unknown action is not tried again on each
    // frame.
    w.environmentCaptureRead = true;
    const char* value = support::envText("QV_CONTROLS_CAPTURE");
    if (!value) return;
    const std::string text = value;
    // The first and the last colon split the text. For "pad:l:2" they are at 3 and 5, giving
    // device "pad", action "l" and slot index 1. With no colon, or only one, the value is ignored.
    const std::size_t first = text.find(':'), last = text.rfind(':');
    if (first == std::string::npos || first == last) return;
    const std::string device = text.substr(0, first), action = text.substr(first + 1, last - first - 1);
    // The text counts slots from 1, while the code counts from 0. Only "2" selects the alternate
    // slot; anything else means the primary.
    const int slot = text.substr(last + 1) == "2" ? 1 : 0;
    int index = -1;
    for (int i = 0; i < kSlotCount; ++i)
        if (action == kActions[i].key) index = i;
    if (index < 0) {
        recomp::logf("[controls] QV_CONTROLS_CAPTURE: no action named \"%s\"",
                     support::printableText(action, 64).c_str());
        return;
    }
    // "pad" means the controller on the first port. Without one there, or with any other device
    // word, the capture goes to the keyboard profile. profileForPort is called before modelKey is
    // read, as in editedProfile.
    const RuntimePort& one = runtimePort(0);
    std::string key = "keyboard";
    if (device == "pad" && one.deviceId) {
        profileForPort(runtimePort(0));
        key = one.modelKey;
    }
    // The profile is also chosen as if by hand, so the tabs show the one whose slot is waiting.
    // The capture starts without a timeout and waits until an input fits or it is cancelled.
    w.edited = key;
    w.chosenExplicitly = true;
    startCapture(key, index, slot, false);
}

// One tab: the label drawn, the name setRequestedTab matches, and the body, which returns true
// when it changed a setting. Label and request can differ: the Calibration tab opens on "Analog".
struct Tab {
    const char* label;
    const char* request;
    bool (*draw)();
};

bool drawOnlineTab() { return recomp::online::drawSettingsPage(); }

bool drawDsuTab() { return port::dsu::drawTab(); }

// The order here is the order of the tabs in the bar.
const Tab kTabs[] = {
    {"Controller", "Controller", drawControllerTab},
    {"Ports", "Ports", drawPortsTab},
    {"Bindings", "Bindings", drawBindingsTab},
    {"Calibration", "Analog", drawCalibrationTab},
    {"DSU", "DSU", drawDsuTab},
    {"Online", "Online", drawOnlineTab},
};

const char* familyName(int32_t type) {
    // Indexed by padFamily: 0 is any other gamepad, then Xbox, PlayStation, Switch and GameCube.
    // The name tables in inputName rely on the same numbering.
    static const char* const kFamilies[5] = {"gamepad", "Xbox", "PlayStation", "Switch", "GameCube"};
    return kFamilies[padFamily(type)];
}

// Empty slots never match, otherwise every pair of unbound actions would show as a conflict.
bool sameInput(const InputRef& a, const InputRef& b) { return a.kind != InputRef::kNone && a == b; }

// l and analog_l (and r and analog_r) share their input on purpose.
bool comparable(int a, int b) {
    // An action is not compared with itself, so the same input in its primary and alternate slots
    // raises no conflict.
    if (a == b) return false;
    const std::string x = kActions[a].key, y = kActions[b].key;
    auto pair = [&](const char* p, const char* q) { return (x == p && y == q) || (x == q && y == p); };
    return !pair("l", "analog_l") && !pair("r", "analog_r");
}

}  // namespace

// ---- input names ---------------------------------------------------------------

std::string inputName(const InputRef& r, int32_t type) {
    const int family = padFamily(type);
    switch (r.kind) {
        case InputRef::kKey: {
            const char* name = prism::sdl::SDL_GetScancodeName(r.code);
            // SDL returns an empty name for scancodes it has no name for. Such a key is shown by
            // number, for instance "Key 200".
            return name && *name ? std::string(name) : "Key " + std::to_string(r.code);
        }
        case InputRef::kMouse: {
            static const char* const kMouse[6] = {"Mouse",       "Mouse Left", "Mouse Middle",
                                                  "Mouse Right", "Mouse X1",   "Mouse X2"};
            // Codes above 5 fall back to the plain "Mouse" entry, which keeps the index inside the
            // table.
            return kMouse[r.code <= 5 ? r.code : 0];
        }
        case InputRef::kButton: {
            const int b = r.code;
            // The four face buttons are stored by place, and SDL supplies the letter or symbol
            // printed there for this gamepad type. With no known label the place itself is named,
            // so button 0 becomes "South".
            if (b <= 3) {
                switch (
                    prism::sdl::SDL_GetGamepadButtonLabelForType(static_cast<prism::sdl::SDL_GamepadType>(type), b)) {
                    case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_A:
                        return "A";
                    case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_B:
                        return "B";
                    case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_X:
                        return "X";
                    case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_Y:
                        return "Y";
                    case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_CROSS:
                        return "Cross";
                    case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_CIRCLE:
                        return "Circle";
                    case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_SQUARE:
                        return "Square";
                    case prism::sdl::SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE:
                        return "Triangle";
                    default: {
                        static const char* const kPlaces[4] = {"South", "East", "West", "North"};
                        return kPlaces[b];
                    }
                }
            }
            // By family: Xbox, PlayStation, Switch, GameCube, other.
            auto pick = [family](const char* x, const char* ps, const char* sw, const char* gc, const char* other) {
                // The parameters come in reading order, but the table follows padFamily, where
                // "other" is 0. Button 10 on a GameCube pad has family 4 and so gives "Z".
                const char* const names[5] = {other, x, ps, sw, gc};
                return std::string(names[family]);
            };
            switch (b) {
                case 4:
                    return pick("View", "Share", "-", "Back", "Back");
                case 5:
                    return pick("Xbox", "PS", "Home", "Guide", "Guide");
                case 6:
                    return pick("Menu", "Options", "+", "START", "Start");
                case 7:
                    return family == 2 ? "L3" : "Left stick press";
                case 8:
                    return family == 2 ? "R3" : "Right stick press";
                case 9:
                    return pick("LB", "L1", "L", "L", "L");
                case 10:
                    return pick("RB", "R1", "R", "Z", "R");
                case 11:
                    return "D-pad Up";
                case 12:
                    return "D-pad Down";
                case 13:
                    return "D-pad Left";
                case 14:
                    return "D-pad Right";
                case 15:
                    return pick("Share", "Mic", "Capture", "Misc 1", "Misc 1");
                case 16:
                    return "Paddle R1";
                case 17:
                    return "Paddle L1";
                case 18:
                    return "Paddle R2";
                case 19:
                    return "Paddle L2";
                case 20:
                    return "Touchpad";
                default:
                    // Continues the count from "Misc 1" at button 15: button 21 is "Misc 2" and
                    // button 25, the highest one a capture accepts, is "Misc 6".
                    return "Misc " + std::to_string(b - 19);
            }
        }
        case InputRef::kAxis: {
            const bool positive = r.direction >= 0;
            // Axes 4 and 5 are the triggers. They move one way only, so their names leave out the
            // direction.
            if (r.code == 4 || r.code == 5) {
                const bool left = r.code == 4;
                const char* const names[5] = {left ? "L (analog)" : "R (analog)", left ? "LT" : "RT",
                                              left ? "L2" : "R2", left ? "ZL" : "ZR",
                                              left ? "L (analog)" : "R (analog)"};
                return names[family];
            }
            // Axes 0 and 1 belong to the left stick, 2 and 3 to the right one; the even ones are
            // horizontal. A positive vertical value means down, so axis 3 with direction -1 reads
            // "C-stick Up" on a GameCube pad and "Right stick Up" on the others.
            const bool leftStick = r.code <= 1;
            const std::string stick =
                family == 4 ? (leftStick ? "Stick" : "C-stick") : (leftStick ? "Left stick" : "Right stick");
            const bool horizontal = r.code == 0 || r.code == 2;
            return stick + " " + (horizontal ? (positive ? "Right" : "Left") : (positive ? "Down" : "Up"));
        }
        default:
            return "-";
    }
}

// ---- profiles ----------------------------------------------------------------------

Profile* findProfile(const std::string& key) {
    // The empty key is what editedProfile returns when no device is there, so it must give null
    // here and not reach the map.
    if (key.empty()) return nullptr;
    if (key == "keyboard") return &settings().keyboard;
    auto it = settings().pads.find(key);
    return it == settings().pads.end() ? nullptr : &it->second;
}

std::string editedProfile(int port) {
    WindowState& w = ws();
    // A choice made by hand wins, whatever the port holds. Otherwise a controller on the port
    // comes before the keyboard, and a port with neither gives the empty key.
    if (w.chosenExplicitly) return w.edited;
    RuntimePort& rp = runtimePort(port);
    if (rp.deviceId) {
        profileForPort(rp);
        return rp.modelKey;
    }
    return rp.keyboard ? "keyboard" : "";
}

namespace window {

void chooseProfile(const std::string& key) {
    ws().edited = key;
    ws().chosenExplicitly = true;
}

// The old key stays in edited, but editedProfile no longer reads it once the flag is down.
void followPort() { ws().chosenExplicitly = false; }

// Draws the profile list and, below it, the ports that use the profile being edited. The list
// holds the keyboard if wanted, each connected model, then the stored profiles whose model is not
// connected. Returns true on any pick, even of the entry already shown.
bool profileSelector(int port, bool withKeyboard, float width) {
    struct Entry {
        std::string key, label;
    };
    std::vector<Entry> entries;
    if (withKeyboard) entries.push_back({"keyboard", "Keyboard and mouse"});
    std::set<std::string> connected;
    for (const PadInfo& p : listGamepads()) {
        // Controllers of one model share a guid and a profile, so the second of two equal pads
        // adds no entry. The set also tells the next loop which stored profiles to mark as not
        // connected.
        if (!connected.insert(p.guid).second) continue;
        entries.push_back({p.guid, p.name + " (" + familyName(p.type) + ")"});
    }
    for (const auto& [key, profile] : settings().pads)
        if (!connected.count(key))
            entries.push_back(
                {key, (profile.name.empty() ? std::string("Controller") : profile.name) + " (not connected)"});
    const std::string current = editedProfile(port);
    std::string preview = "(none)";
    for (const Entry& e : entries)
        if (e.key == current) preview = e.label;
    bool changed = false;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("Profile", preview.c_str())) {
        for (const Entry& e : entries) {
            // ImGui hides the text after "##" but uses it for the widget's identity, so two models
            // with the same name remain separate entries.
            const std::string label = e.label + "##" + e.key;
            const bool picked = ImGui::Selectable(label.c_str(), e.key == current);
            menu::reportWidget(label.c_str());
            if (picked) {
                chooseProfile(e.key);
                // A connected model may have no stored profile yet. Its defaults are added at
                // once, so that findProfile does not return null for the key just chosen.
                if (!findProfile(e.key))
                    for (const PadInfo& p : listGamepads())
                        if (p.guid == e.key) settings().pads.emplace(e.key, defaultPadProfile(p.type, p.name));
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    menu::noteItem();
    menu::reportWidget("Profile");
    ImGui::TextDisabled(
        "Settings are kept per device: the keyboard, and each controller model (all\ncontrollers of one model "
        "share a profile).");
    // Asked again after the combo, because a pick in this frame may have changed the answer.
    const std::string key = editedProfile(port);
    std::string ports;
    for (int i = 0; i < 4; ++i) {
        const RuntimePort& rp = runtimePort(i);
        // Keyboard use is a flag on the port, while a controller profile is matched by model key
        // and needs a device present. With a profile used on ports 1 and 3 the line reads "(port
        // 1, 3)".
        const bool uses = key == "keyboard" ? rp.keyboard != 0 : (!key.empty() && rp.deviceId && rp.modelKey == key);
        if (uses) ports += (ports.empty() ? "" : ", ") + std::to_string(i + 1);
    }
    if (ports.empty()) ImGui::TextDisabled("(not on a port)");
    else ImGui::TextDisabled("(port %s)", ports.c_str());
    return changed;
}

// Draws one slot as a button: click to capture, right-click to clear. Returns true only for a
// clear; a captured binding is reported later through WindowState::changed, since it arrives
// outside this call.
bool slotWidget(Profile& p, const std::string& key, int action, int slot, float width) {
    WindowState& w = ws();
    InputRef& ref = slot ? p.slots[action].alternate : p.slots[action].primary;
    const Capture& c = w.capture;
    const bool waiting = c.active && c.profile == key && c.action == action && c.slot == slot;
    std::string text;
    if (waiting) {
        // Without a timeout the number stays at 6. With one it counts down: 2.2 seconds after the
        // start 3.8 are left, shown as "4". The max keeps it from going below zero.
        double left = 6.0;
        if (c.timeout) left = std::max(0.0, 6.0 - double(support::steadyNanos() - c.start) / 1e9);
        text = support::formatText("Press %s... %.0f", p.isKeyboard ? "a key" : "a button", left);
    } else {
        text = inputName(ref, p.type);
    }
    int conflict = -1;
    // Stops at the first other action that holds this input in either slot; the tooltip names only
    // that one.
    for (int j = 0; j < kSlotCount && conflict < 0; ++j)
        if (comparable(action, j) && (sameInput(ref, p.slots[j].primary) || sameInput(ref, p.slots[j].alternate)))
            conflict = j;
    // ImGui takes the identity only from "###" onwards, so the button stays the same widget while
    // its text changes with the countdown or a new binding. The alternate slot of "l" ends in
    // "###bind.l.2".
    const std::string label = text + "###bind." + kActions[action].key + "." + std::to_string(slot + 1);
    // Counts the colours pushed, zero to two, so that exactly as many are popped after the button.
    int colours = 0;
    if (waiting) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyle().Colors[ImGuiCol_ButtonActive]);
        ++colours;
    }
    if (conflict >= 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.75f, 0.3f, 1.0f));
        ++colours;
    }
    const bool pressed = ImGui::Button(label.c_str(), ImVec2(width, 0.0f));
    menu::noteItem();
    menu::reportWidget(label.c_str());
    ImGui::PopStyleColor(colours);
    // IsItemClicked asks about the last item submitted, so no other widget may come between the
    // button and this line.
    const bool cleared = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    if (conflict >= 0) {
        menu::tooltip(support::formatText("Also bound to %s", kActions[conflict].label).c_str());
    } else {
        menu::tooltip(support::formatText("%s %s: %s\nClick to remap. Right-click to clear.", kActions[action].label,
                                          slot ? "alternate" : "primary", inputName(ref, p.type).c_str())
                          .c_str());
    }
    // While one slot is waiting, clicks on the others start nothing, so a waiting capture is not
    // replaced by a stray click.
    if (pressed && !c.active) startCapture(key, action, slot, true);
    // Clearing a slot that is already empty is not reported, which avoids a needless save.
    if (cleared && ref.kind != InputRef::kNone) {
        ref = InputRef{};
        return true;
    }
    return false;
}

void resetBindings(Profile& p) {
    // A whole default profile is built, but only its slots are copied, so the other settings of
    // the profile survive a reset of the bindings.
    const Profile defaults = p.isKeyboard ? defaultKeyboardProfile() : defaultPadProfile(p.type, p.name);
    std::copy(std::begin(defaults.slots), std::end(defaults.slots), std::begin(p.slots));
}

void clearBindings(Profile& p) {
    for (Slot& s : p.slots) s = Slot{};
}

// Paints a controller from plain shapes, lit by the buttons and moved by the sticks in status. A
// null status draws it idle, with no button lit and both sticks centred.
void controllerPicture(const ImVec2& at, const ImVec2& size, const prism::pad::HostPadStatus* status) {
    ImDrawList* d = ImGui::GetWindowDrawList();
    const float w = size.x, h = size.y;
    // Turns fractions of the picture into screen positions. At (100, 50) with size 200 by 100,
    // P(0.5, 0.36) is (200, 86).
    auto P = [&](float x, float y) { return ImVec2(at.x + x * w, at.y + y * h); };
    // Radii are scaled by the shorter side, so circles remain round when the picture is not
    // square.
    const float r = std::min(w, h);
    const uint16_t b = status ? status->buttons : 0;
    auto lit = [b](uint16_t bit, ImU32 on, ImU32 off) { return (b & bit) ? on : off; };
    const ImU32 body = IM_COL32(95, 90, 160, 255), dark = IM_COL32(40, 40, 60, 255);
    // The body and its two grips.
    d->AddRectFilled(P(0.12f, 0.18f), P(0.88f, 0.62f), body, 0.12f * r);
    d->AddCircleFilled(P(0.22f, 0.66f), 0.17f * r, body);
    d->AddCircleFilled(P(0.78f, 0.66f), 0.17f * r, body);
    // L, R and Z on top.
    d->AddRectFilled(P(0.14f, 0.10f), P(0.34f, 0.17f), lit(0x0040, IM_COL32(230, 230, 230, 255), dark), 0.03f * r);
    d->AddRectFilled(P(0.66f, 0.10f), P(0.86f, 0.17f), lit(0x0020, IM_COL32(230, 230, 230, 255), dark), 0.03f * r);
    d->AddRectFilled(P(0.66f, 0.175f), P(0.80f, 0.21f), lit(0x0010, IM_COL32(150, 100, 255, 255), dark), 0.02f * r);
    // The sticks at their deflection.
    auto stick = [&](ImVec2 c, float radius, int8_t x, int8_t y, ImU32 colour) {
        d->AddCircle(c, radius, IM_COL32(210, 210, 210, 255), 24, 1.5f);
        // Full deflection moves the knob by 0.7 of the radius. The vertical part is subtracted
        // because stick values grow upwards and screen coordinates downwards.
        d->AddCircleFilled(ImVec2(c.x + x / 127.0f * radius * 0.7f, c.y - y / 127.0f * radius * 0.7f), radius * 0.55f,
                           colour);
    };
    stick(P(0.27f, 0.36f), 0.09f * r, status ? status->stick_x : 0, status ? status->stick_y : 0,
          IM_COL32(200, 200, 200, 255));
    stick(P(0.60f, 0.52f), 0.07f * r, status ? status->substick_x : 0, status ? status->substick_y : 0,
          IM_COL32(240, 210, 40, 255));
    // The D-pad.
    const ImVec2 dp = P(0.38f, 0.52f);
    const float a = 0.025f * r;
    // Each bar stands for two directions and lights up whole when either of its bits is set, so
    // the picture does not show which end is pressed.
    d->AddRectFilled(ImVec2(dp.x - a, dp.y - 3 * a), ImVec2(dp.x + a, dp.y + 3 * a),
                     (b & 0x000C) ? IM_COL32(230, 230, 230, 255) : dark);
    d->AddRectFilled(ImVec2(dp.x - 3 * a, dp.y - a), ImVec2(dp.x + 3 * a, dp.y + a),
                     (b & 0x0003) ? IM_COL32(230, 230, 230, 255) : dark);
    // A, B, X, Y and Start.
    d->AddCircleFilled(P(0.72f, 0.36f), 0.07f * r,
                       lit(0x0100, IM_COL32(60, 230, 130, 255), IM_COL32(20, 120, 70, 255)));
    d->AddCircleFilled(P(0.62f, 0.42f), 0.04f * r, lit(0x0200, IM_COL32(255, 80, 80, 255), IM_COL32(140, 30, 30, 255)));
    d->AddCircleFilled(P(0.82f, 0.30f), 0.045f * r, lit(0x0400, IM_COL32(235, 235, 235, 255), dark));
    d->AddCircleFilled(P(0.70f, 0.25f), 0.045f * r, lit(0x0800, IM_COL32(235, 235, 235, 255), dark));
    d->AddCircleFilled(P(0.50f, 0.36f), 0.03f * r, lit(0x1000, IM_COL32(235, 235, 235, 255), dark));
    // Drawing into the draw list takes no room in the layout. The dummy item reserves it, so that
    // the next widget does not land on the picture.
    ImGui::Dummy(size);
}

}  // namespace window

// ---- capture -------------------------------------------------------------------------

void startCapture(const std::string& profileKey, int action, int slot, bool timeout) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    WindowState& w = ws();
    // Replaces any capture still waiting. The mutex can be taken here although drawWindow already
    // holds it when slotWidget calls, because it is recursive.
    w.capture = Capture{true, profileKey, action, slot, static_cast<uint64_t>(support::steadyNanos()), timeout};
    aimState().capturing = true;
    installCapture();
}

void cancelCapture() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    // Does nothing when no slot is waiting, so it can be called without asking first.
    if (ws().capture.active) endCapture();
}

bool captureActive() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return ws().capture.active;
}

// ---- the window -----------------------------------------------------------------------

void setRequestedTab(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    // Null is stored as the empty string, which matches no tab and leaves the current one open.
    ws().requested = name ? name : "";
}

bool drawWindow() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    WindowState& w = ws();
    port::dsu::update();
    enumerateJoysticks();
    const uint64_t now = support::steadyNanos();
    // Checked before the tabs are drawn, so a slot that ran out of time shows its binding again in
    // this same frame.
    if (w.capture.active && w.capture.timeout && now - w.capture.start > kCaptureTimeoutNs) endCapture();
    stepRumbleTest(now);
    refreshRumble(now);
    environmentCapture();

    // Takes over a binding stored by captureCallback since the last frame, and clears the flag so
    // that it is reported once. It is kept apart from tabsChanged because the callback has already
    // raised the generation.
    bool changed = w.changed;
    w.changed = false;
    bool tabsChanged = false;
    if (ImGui::BeginTabBar("controls")) {
        // Taken now: a tab may ask for another one for the next frame.
        const std::string request = w.requested;
        // A request lasts for one drawing of the bar. Left in place, it would force the same tab
        // open on each frame and the user could not switch away.
        w.requested.clear();
        for (const Tab& t : kTabs) {
            const ImGuiTabItemFlags flags = request == t.request ? ImGuiTabItemFlags_SetSelected : 0;
            // BeginTabItem is true only for the tab being shown, so the other bodies do not run,
            // and EndTabItem must be called only in that case.
            if (!ImGui::BeginTabItem(t.label, nullptr, flags)) continue;
            tabsChanged |= t.draw();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    if (tabsChanged) bumpGeneration();
    return changed || tabsChanged;
}

void resetWindowForTests() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    // The capture has to end before the state is replaced. Otherwise the callback would stay
    // registered and the aim state would still say a slot is waiting.
    if (ws().capture.active) endCapture();
    ws() = WindowState{};
    aimState().capturedKey = 0;
    window::resetTabsForTests();
}

}  // namespace port::controls
