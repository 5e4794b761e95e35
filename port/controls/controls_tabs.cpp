// The Controller, Ports, Bindings and Calibration tabs of the controls window.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "port/controls/controls_update.h"
#include "port/controls/controls_window.h"
#include "port/controls/window_parts.h"
#include "port/menu/harness.h"
#include "port/menu/scale.h"
#include "port/menu/widgets.h"
#include "prism/pad/pad.h"
#include "support/clock.h"
#include "support/text_format.h"

namespace port::controls {

namespace {

// View state that must outlive a frame, because the tabs are drawn anew each time and ImGui hands
// back only the current click. Changing any of it edits no setting, so picking a player or an
// input test port does not by itself make a draw function return true.
struct TabsState {
    int player = 0;      // the Controller tab's port
    int slotChoice = 0;  // 0 primary, 1 alternate
    int inputTestPort = 0;
};
TabsState& ts() {
    static TabsState s;
    return s;
}

const ImVec4 kGreen(0.45f, 0.9f, 0.45f, 1.0f), kAmber(0.95f, 0.75f, 0.3f, 1.0f), kRed(1.0f, 0.45f, 0.35f, 1.0f);

// ImGui writes which into *value on a click, so callers here read the choice from their own state
// and ignore the result. The item is noted and reported right after it is drawn, while it is still
// the last item.
bool radio(const char* label, int* value, int which) {
    const bool pressed = ImGui::RadioButton(label, value, which);
    menu::noteItem();
    menu::reportWidget(label);
    return pressed;
}

// The device combo of a port: the three fixed choices, then each connected
// controller (a second of one model named with " #2", and so on).
bool deviceCombo(int port, const char* fixedKeyboardLabel, bool keyboardSecond) {
    // A reference into the live settings: a pick takes effect in the record at once. The function
    // only reports that a pick was made; both callers then bump the generation and enumerate the
    // joysticks, and a new caller has to do the same. Callers also push the port as an ID, since
    // the "##device" label is the same for every port.
    PortAssignment& a = settings().ports[port];
    bool changed = false;
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##device", deviceLabel(a.device).c_str())) {
        struct Fixed {
            const char* label;
            const char* setting;
        };
        const Fixed keyboard{fixedKeyboardLabel, "keyboard"}, none{"None", "none"};
        // Auto stays first and only the other two trade places: the Controller tab lists the
        // keyboard before None, the Ports tab lists None before the keyboard.
        const Fixed fixed[3] = {{"Auto (next free controller)", "auto"},
                                keyboardSecond ? keyboard : none,
                                keyboardSecond ? none : keyboard};
        for (const Fixed& f : fixed) {
            if (ImGui::Selectable(f.label, a.device == f.setting)) {
                a.device = f.setting;
                // The stored name belongs to a chosen controller, so a fixed choice drops it;
                // otherwise an old name would stay beside "auto", "none" or "keyboard".
                a.deviceName.clear();
                changed = true;
            }
            menu::reportWidget(f.label);
        }
        for (const PadInfo& p : listGamepads()) {
            // The ordinal counts from 0 in the setting and from 1 on screen. The second pad of a
            // model has ordinal 1: its setting ends in "#1" and its label shows " #2". ImGui hides
            // what follows "##" but keeps it in the ID, so two pads with the same name remain
            // separate entries.
            const std::string setting = "pad:" + p.guid + "#" + std::to_string(p.ordinal);
            const std::string label =
                p.name + (p.ordinal > 0 ? " #" + std::to_string(p.ordinal + 1) : std::string()) + "##" + setting;
            if (ImGui::Selectable(label.c_str(), a.device == setting)) {
                a.device = setting;
                // Kept with the choice so that the Ports tab can still say which controller it is
                // waiting for when that controller is not connected.
                a.deviceName = p.name;
                changed = true;
            }
            menu::reportWidget(label.c_str());
        }
        ImGui::EndCombo();
    }
    menu::noteItem();
    menu::reportWidget(("device of port " + std::to_string(port + 1)).c_str());
    return changed;
}

// Inside a trigger's box the title already says L or R, so the two rows need only tell the click
// from the analog pull. The local string serves the comparison alone; the pointer returned is a
// literal or comes from kActions, so it stays valid after the return.
const char* rowLabel(int action) {
    const std::string key = kActions[action].key;
    if (key == "l" || key == "r") return "Click";
    if (key == "analog_l" || key == "analog_r") return "Analog";
    return kActions[action].label;
}

// One group of binding slots in a bordered child region.
bool bindingGroup(const char* title, const ImVec2& pos, const ImVec2& size, std::initializer_list<int> actions,
                  Profile& p, const std::string& key, int slot, float s) {
    // The box is placed absolutely, so the ImGui cursor ends up wherever the last box left it and
    // the caller must set it again before drawing more. The title doubles as the child's ID and
    // therefore has to be unique within the window.
    ImGui::SetCursorPos(pos);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 7.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(9.0f * s, 8.0f * s));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.075f, 0.09f, 0.12f, 1.0f));
    bool changed = false;
    if (ImGui::BeginChild(title, size, true, ImGuiWindowFlags_NoScrollbar)) {
        ImGui::TextDisabled("%s", title);
        for (int a : actions) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(rowLabel(a));
            ImGui::SameLine(55.0f * s);
            // The |= operator always evaluates its right side, so each slot is drawn even after an
            // earlier one has changed; a || here would make the remaining slots vanish for that
            // frame. The width is held to at least 1, because a very narrow box can leave no room
            // after the label column.
            changed |= window::slotWidget(p, key, a, slot, std::max(1.0f, ImGui::GetContentRegionAvail().x));
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, unlike the tables and combos here,
    // whose End call belongs inside the if. The pops then undo one colour and two style variables,
    // matching the pushes above.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return changed;
}

const char* typeNameOf(int32_t type) { return typeName(type); }

}  // namespace

namespace window {
void resetTabsForTests() { ts() = TabsState{}; }
}  // namespace window

// Returns true when something was edited in this frame. It takes no lock itself, so the caller
// holds mutex() for the whole call: references into the settings and running ports, and the
// profile pointer, are used from top to bottom.
bool drawControllerTab() {
    TabsState& t = ts();
    const float s = menu::scale();
    bool changed = false;
    if (ImGui::BeginTabBar("players")) {
        for (int i = 0; i < 4; ++i) {
            const std::string label = "Player " + std::to_string(i + 1);
            if (!ImGui::BeginTabItem(label.c_str())) continue;
            // BeginTabItem is true only for the selected tab, so this runs once per switch; in
            // later frames i already equals t.player. The port is read after the tab bar, so the
            // rest of this frame already shows the new player.
            if (i != t.player) {
                t.player = i;
                window::followPort();
            }
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    const int port = t.player;
    PortAssignment& a = settings().ports[port];
    if (ImGui::BeginTable("controller-device", 2)) {
        ImGui::TableNextColumn();
        ImGui::TextDisabled("Input device");
        ImGui::PushID(port);
        if (deviceCombo(port, "Keyboard and mouse", true)) {
            window::followPort();
            changed = true;
            bumpGeneration();
            enumerateJoysticks();
        }
        ImGui::PopID();
        ImGui::TableNextColumn();
        ImGui::TextDisabled("Binding profile");
        window::profileSelector(port, true, 0.65f * ImGui::GetContentRegionAvail().x);
        ImGui::EndTable();
    }
    // The running port says what is connected now, while the assignment says what was chosen. The
    // line below needs both: with no pad, a keyboard that is driving the port is named first, then
    // a deliberate "none", and what remains is a port still waiting for a controller.
    const RuntimePort& rp = runtimePort(port);
    if (rp.deviceId) {
        ImGui::TextColored(ImVec4(0.4f, 0.85f, 0.65f, 1.0f), "Connected: %s", rp.deviceName.c_str());
    } else {
        ImGui::TextDisabled("%s", a.device == "keyboard" || rp.keyboard ? "Keyboard and mouse"
                                  : a.device == "none"                  ? "No input device"
                                                       : "Connect a controller, or select keyboard and mouse");
    }
    ImGui::SameLine();
    // The extra keyboard only makes sense next to a controller, so it is greyed out for "none" and
    // "keyboard". The stored flag is not cleared and shows again when a controller or Auto is
    // chosen.
    ImGui::BeginDisabled(a.device == "none" || a.device == "keyboard");
    changed |= menu::checkbox("Also use keyboard", &a.keyboard);
    ImGui::EndDisabled();

    // Looked up after the device combo and the profile selector, so a choice made there counts in
    // this same frame. Without a profile there is nothing to bind, but the early return still
    // passes on changes made above.
    const std::string key = editedProfile(port);
    Profile* p = findProfile(key);
    if (!p) return changed;
    radio("Primary bindings", &t.slotChoice, 0);
    ImGui::SameLine();
    radio("Alternate bindings", &t.slotChoice, 1);
    ImGui::SameLine();
    ImGui::TextDisabled("Click to remap; right-click to clear");

    // The groups around the picture.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Worked example at s = 1, W = 900, H = 500 and f = 24: face is 180, group 132 and trigger 84.
    // The right column, the taller one, needs 132 + 12 + 180 = 324, and total becomes max(500 - 24
    // - 24, 324) = 452, which leaves a row for the buttons below.
    const float W = avail.x, H = avail.y, f = ImGui::GetFrameHeightWithSpacing();
    const ImVec2 origin = ImGui::GetCursorPos();
    const float gap = 12.0f * s, face = 6.0f * f + 36.0f * s, group = 4.0f * f + 36.0f * s,
                trigger = 2.0f * f + 36.0f * s;
    const float total = std::max(H - f - 2.0f * gap, group + gap + face);
    // Continuing the example, side is 216, within its limits of 140 and 220, and centre is 900 -
    // 432 - 24 = 444. Two side columns, the centre and two gaps then fill the 900 exactly. In a
    // narrow window the minimum widths win and the layout runs wider than the window.
    const float side = std::clamp(0.24f * W, 140.0f * s, 220.0f * s);
    const float centre = std::max(W - 2.0f * side - 2.0f * gap, 100.0f * s);
    // This is the picture's height; its width is the height divided by 0.82. It takes the space
    // under the trigger boxes, but at most 0.82 of the centre's width so that it cannot spread
    // into the side columns. In the example that is min(356, 364.08) = 356, about 434 wide.
    const float picture = std::min(std::max(total - trigger - gap, 80.0f * s), 0.82f * centre);
    const float triggerWidth = (centre - gap) / 2.0f;
    auto at = [&](float x, float y) { return ImVec2(origin.x + x, origin.y + y); };
    const int slot = t.slotChoice;
    // The numbers index kActions, so reordering that table means changing these lists too. Slots 0
    // to 11 carry a pad bit and 12 to 21 are analog, which is why each trigger box pairs one of
    // each, such as 6 with 20.
    changed |= bindingGroup("Control stick", at(0, 0), ImVec2(side, group), {12, 13, 14, 15}, *p, key, slot, s);
    changed |= bindingGroup("D-pad", at(0, gap + group), ImVec2(side, group), {8, 9, 10, 11}, *p, key, slot, s);
    changed |= bindingGroup("L trigger", at(side + gap, 0), ImVec2(triggerWidth, trigger), {6, 20}, *p, key, slot, s);
    changed |= bindingGroup("R trigger", at(side + 2 * gap + triggerWidth, 0), ImVec2(triggerWidth, trigger), {7, 21},
                            *p, key, slot, s);
    changed |= bindingGroup("Face buttons", at(side + 2 * gap + centre, 0), ImVec2(side, face), {0, 1, 2, 3, 4, 5}, *p,
                            key, slot, s);
    changed |= bindingGroup("C-stick", at(side + 2 * gap + centre, gap + face), ImVec2(side, group), {16, 17, 18, 19},
                            *p, key, slot, s);
    ImGui::SetCursorPos(at(side + gap + (centre - picture / 0.82f) / 2.0f, trigger + gap));
    // Before the first stored status the picture gets a null pointer instead of a default record,
    // which would look like a real pad at rest.
    window::controllerPicture(ImGui::GetCursorScreenPos(), ImVec2(picture / 0.82f, picture),
                              rp.hasStatus ? &rp.lastStatus : nullptr);

    // The boxes and the picture moved the cursor about, so the button row is placed from the
    // origin again, one gap below the tallest column: at y = 464 in the example.
    ImGui::SetCursorPos(at(0, std::max(group + gap + face, total) + gap));
    if (menu::button("Reset bindings to defaults")) {
        window::resetBindings(*p);
        changed = true;
    }
    ImGui::SameLine();
    if (menu::button("Clear all bindings")) {
        window::clearBindings(*p);
        changed = true;
    }
    ImGui::SameLine();
    // Only asks for another tab; no setting changes, so the result stays as it was.
    if (menu::button("Calibrate sticks and triggers")) setRequestedTab("Analog");
    return changed;
}

bool drawBindingsTab() {
    window::profileSelector(0, true, 0.5f * ImGui::GetContentRegionAvail().x);
    const std::string key = editedProfile(0);
    Profile* p = findProfile(key);
    if (!p) return false;
    bool changed = false;
    ImGui::TextDisabled("Click a slot, then press a %s. Esc cancels, right-click clears.",
                        p->isKeyboard ? "key or mouse button" : "button or move a stick/trigger");
    // Leaves one row for the buttons under the scrolling list. The height is kept at 1 or more
    // because ImGui reads a child height of zero or below as "use the remaining space", which
    // would push the buttons out of a small window.
    const float height = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeightWithSpacing() + 4.0f);
    if (ImGui::BeginChild("bindings", ImVec2(0.0f, std::max(height, 1.0f)))) {
        if (ImGui::BeginTable("bind", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
            ImGui::TableSetupColumn("GameCube", ImGuiTableColumnFlags_WidthFixed, 150.0f * menu::scale());
            ImGui::TableSetupColumn("Primary");
            ImGui::TableSetupColumn("Alternate");
            ImGui::TableHeadersRow();
            const char* group = nullptr;
            for (int a = 0; a < kSlotCount; ++a) {
                // A heading row is added whenever the group text differs from the previous
                // action's, so actions of one group must be neighbours in kActions or their
                // heading appears twice. The null test comes first because a std::string cannot be
                // built from a null pointer.
                if (!group || std::string(group) != kActions[a].group) {
                    group = kActions[a].group;
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextDisabled("%s", group);
                }
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::Text("  %s", kActions[a].label);
                for (int slot = 0; slot < 2; ++slot) {
                    ImGui::TableNextColumn();
                    changed |= window::slotWidget(*p, key, a, slot, -FLT_MIN);
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
    if (menu::button("Reset bindings to defaults")) {
        window::resetBindings(*p);
        changed = true;
    }
    menu::tooltip("Every binding of this profile back to its default.");
    ImGui::SameLine();
    if (menu::button("Clear all")) {
        window::clearBindings(*p);
        changed = true;
    }
    menu::tooltip("Removes every binding of this profile (then bind each input yourself).");
    return changed;
}

bool drawPortsTab() {
    TabsState& t = ts();
    Settings& st = settings();
    const float s = menu::scale();
    bool changed = false;
    menu::separatorText("Keyboard and mouse");
    changed |= menu::checkbox("Mouse aiming", &st.mouseAim);
    changed |= menu::sliderFloat("Mouse sensitivity", &st.mouseSensitivity, 0.1f, 4.0f, "%.2fx");
    ImGui::TextWrapped(
        "WASD: move. Mouse: aim. Left click: vacuum / confirm menus. E: interact. Q: flashlight off. Right click: "
        "blow. Enter: pause. Esc: release mouse; click to capture again. F1: settings.");
    ImGui::TextWrapped(
        "Choose what drives each GameCube controller port. Quellhaven is played on port 1. \"Auto\" takes the next "
        "connected controller that no other port has chosen.");
    // Kept apart from changed: a new mouse setting needs no device work, while a changed port
    // does. Both count in the return value.
    bool portsChanged = false;
    if (ImGui::BeginTable("ports", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn("Port", ImGuiTableColumnFlags_WidthFixed, 40.0f * s);
        ImGui::TableSetupColumn("Device", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("+ Keyboard", ImGuiTableColumnFlags_WidthFixed, 80.0f * s);
        ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableHeadersRow();
        for (int port = 0; port < 4; ++port) {
            // The combo and the checkbox have the same hidden labels in every row; the pushed port
            // number is what keeps their IDs apart.
            ImGui::PushID(port);
            PortAssignment& a = st.ports[port];
            const RuntimePort& rp = runtimePort(port);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::Text("%d", port + 1);
            ImGui::TableNextColumn();
            portsChanged |= deviceCombo(port, "Keyboard only", false);
            menu::tooltip("The controller (or the keyboard) that drives this GameCube port.");
            ImGui::TableNextColumn();
            ImGui::BeginDisabled(a.device == "none" || a.device == "keyboard");
            if (ImGui::Checkbox("##kb", &a.keyboard)) portsChanged = true;
            menu::noteItem();
            ImGui::EndDisabled();
            menu::tooltip("Keyboard and mouse also control this port", true);
            ImGui::TableNextColumn();
            // A connected pad wins over the stored choice. Without one, the choice explains why;
            // the last branch is left for a specific "pad:" setting whose controller is not there,
            // shown by its stored name if it has one.
            if (rp.deviceId) {
                ImGui::TextColored(kGreen, "%s%s", rp.deviceName.c_str(), rp.keyboard ? " + keys" : "");
                menu::tooltip(
                    support::formatText("Connected: %s (%s)", rp.deviceName.c_str(), typeNameOf(rp.type)).c_str());
            } else if (a.device == "none") {
                ImGui::TextDisabled("Unplugged");
            } else if (a.device == "auto") {
                ImGui::TextDisabled("%s", rp.keyboard ? "No controller (keyboard)" : "No controller");
            } else if (a.device == "keyboard") {
                ImGui::TextUnformatted("Keyboard");
            } else {
                ImGui::TextColored(kAmber, "Waiting for %s",
                                   a.deviceName.empty() ? "controller" : a.deviceName.c_str());
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Done once after the table, so every row is drawn from the same device state and two edits
    // cost a single enumeration.
    if (portsChanged) {
        bumpGeneration();
        enumerateJoysticks();
    }

    menu::separatorText("Input test");
    for (int port = 0; port < 4; ++port) {
        if (port) ImGui::SameLine();
        radio(support::formatText("Port %d", port + 1).c_str(), &t.inputTestPort, port);
        menu::tooltip("Shows what the game reads from this port below.");
    }
    const RuntimePort& test = runtimePort(t.inputTestPort);
    // The error field is checked as well, since a stored status may be the report of a failed
    // read, whose sticks and buttons mean nothing. The early return still has to carry both change
    // flags.
    if (!test.hasStatus || test.lastStatus.error != 0) {
        ImGui::TextDisabled("Nothing connected (or the game has not read the controllers yet).");
        return changed || portsChanged;
    }
    // The status as the game read it: both sticks, the triggers and the twelve buttons.
    const prism::pad::HostPadStatus& ps = test.lastStatus;
    ImDrawList* d = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const ImU32 line = ImGui::GetColorU32(ImGuiCol_Text), dot = IM_COL32(120, 220, 120, 255);
    const float r = 34.0f * s;
    // Full travel of 127 reaches the rim: x = 64 at s = 1 moves the dot 64 / 127 * 34, about 17
    // pixels. Dividing y by -127 turns it over, because up is positive on the stick while screen y
    // grows downwards.
    auto stick = [&](float cx, int8_t x, int8_t y, const char* caption) {
        const ImVec2 c(o.x + cx, o.y + r + 2.0f * s);
        d->AddCircle(c, r, line, 32);
        d->AddCircleFilled(ImVec2(c.x + x / 127.0f * r, c.y + y / -127.0f * r), 5.0f * s, dot);
        const ImVec2 size = ImGui::CalcTextSize(caption);
        d->AddText(ImVec2(c.x - size.x / 2.0f, c.y + r + 2.0f * s), line, caption);
    };
    stick(r + 2.0f * s, ps.stick_x, ps.stick_y, "Stick");
    stick(3.0f * r + 12.0f * s, ps.substick_x, ps.substick_y, "C");
    const float bars = 4.0f * r + 30.0f * s;
    // The fill is proportional to the 0 to 255 value over a 90 unit frame, so 128 fills about 45.
    // The frame is drawn last to stay visible over the fill.
    auto bar = [&](float y, uint8_t v, const char* caption) {
        const ImVec2 a0(o.x + bars + 14.0f * s, o.y + y), a1(a0.x + 90.0f * s, a0.y + 12.0f * s);
        d->AddText(ImVec2(o.x + bars, o.y + y - 1.0f), line, caption);
        d->AddRectFilled(a0, ImVec2(a0.x + v * 90.0f * s / 255.0f, a1.y), dot);
        d->AddRect(a0, a1, line);
    };
    bar(6.0f * s, ps.trigger_l, "L");
    bar(26.0f * s, ps.trigger_r, "R");
    float x = 0.0f, y = 2.0f * r + 26.0f * s;
    // The first twelve actions are the ones with a pad bit, so each box can be tested directly
    // against the buttons word. The action keyed "start" ends the first row, and the boxes after
    // it begin again at the left.
    for (int i = 0; i < 12; ++i) {
        const char* label = kActions[i].label;
        const ImVec2 size = ImGui::CalcTextSize(label);
        const ImVec2 a0(o.x + x, o.y + y), a1(a0.x + size.x + 10.0f * s, a0.y + size.y + 6.0f * s);
        if (ps.buttons & kActions[i].padBit) d->AddRectFilled(a0, a1, IM_COL32(70, 140, 70, 255));
        d->AddRect(a0, a1, line);
        d->AddText(ImVec2(a0.x + 5.0f * s, a0.y + 3.0f * s), line, label);
        x += size.x + 16.0f * s;
        if (std::string(kActions[i].key) == "start") {
            x = 0.0f;
            y += size.y + 12.0f * s;
        }
    }
    // Draw list shapes take no room in ImGui's layout. This empty item reserves the area they
    // cover, so the text below starts under them.
    ImGui::Dummy(ImVec2(bars + 110.0f * s, y + ImGui::GetTextLineHeight() + 12.0f * s));
    ImGui::TextDisabled("buttons %04X  stick %d,%d  C %d,%d  L %u  R %u", ps.buttons, ps.stick_x, ps.stick_y,
                        ps.substick_x, ps.substick_y, ps.trigger_l, ps.trigger_r);
    ImGui::TextDisabled("Keyboard keys reach the game only while this menu does not have focus.");
    return changed || portsChanged;
}

bool drawCalibrationTab() {
    window::profileSelector(0, false, 0.5f * ImGui::GetContentRegionAvail().x);
    Profile* p = findProfile(editedProfile(0));
    // Sticks, trigger points and rumble are tuned for controllers only, so a keyboard profile is
    // turned away like a missing one.
    if (!p || p->isKeyboard) {
        ImGui::TextDisabled("No controller profile yet: connect a controller.");
        return false;
    }
    const std::string key = editedProfile(0);
    // The first port that has a connected pad of the edited model, or -1. If ports 2 and 3 both
    // have one, the index is 1 and the rumble test goes to port 2 alone, though the profile is
    // shared by the model.
    int testPort = -1;
    for (int port = 0; port < 4 && testPort < 0; ++port)
        if (runtimePort(port).deviceId && runtimePort(port).modelKey == key) testPort = port;
    bool changed = false;
    // Profiles store fractions and the sliders show percent: 0.08 appears as 8%, and dragging to
    // 12% stores 0.12. The value is written back only when the slider moves, so merely showing it
    // never alters it by rounding. The limits are given in percent.
    auto percent = [&changed](const char* label, float* value, float low, float high) {
        float shown = *value * 100.0f;
        if (menu::sliderFloat(label, &shown, low, high, "%.0f%%")) {
            *value = shown / 100.0f;
            changed = true;
        }
    };
    // Serves both sticks with identical labels, so each call needs its own pushed ID; without it
    // the two sets of sliders would share IDs. The inversion flags are bytes, hence the bool
    // copies for the checkboxes.
    auto stickRows = [&](float* deadzone, float* sensitivity, uint8_t* invertX, uint8_t* invertY) {
        percent("Dead zone", deadzone, 0.0f, 50.0f);
        menu::tooltip("Radial. The game adds the GameCube's own small dead zone (PADClamp) on top.");
        changed |= menu::sliderFloat("Sensitivity", sensitivity, 0.5f, 2.0f, "%.2fx");
        menu::tooltip(
            "Scales the stick's travel (1 = as the controller reports it). Above 1 the game's\nfull deflection is "
            "reached before the stick's edge.");
        bool x = *invertX != 0, y = *invertY != 0;
        if (ImGui::Checkbox("Invert X", &x)) {
            *invertX = x;
            changed = true;
        }
        menu::noteItem();
        menu::tooltip("Left and right are swapped.");
        ImGui::SameLine();
        if (ImGui::Checkbox("Invert Y", &y)) {
            *invertY = y;
            changed = true;
        }
        menu::noteItem();
        menu::tooltip("Up and down are swapped.");
    };
    ImGui::PushID(0);
    menu::separatorText("Control stick");
    stickRows(&p->stickDeadzone, &p->stickSensitivity, &p->stickInvertX, &p->stickInvertY);
    ImGui::PopID();
    ImGui::PushID(1);
    menu::separatorText("C-stick");
    stickRows(&p->cDeadzone, &p->cSensitivity, &p->cInvertX, &p->cInvertY);
    ImGui::PopID();

    menu::separatorText("Triggers");
    percent("L click at", &p->lThreshold, 5.0f, 100.0f);
    menu::tooltip("How far the analog L trigger must be pulled to press L (click).");
    percent("R click at", &p->rThreshold, 5.0f, 100.0f);
    menu::tooltip("How far the analog R trigger must be pulled to press R (click).");
    ImGui::TextDisabled(
        "How far an analog trigger bound to L/R (click) must be pulled to press it.\nQuellhaven also reads the "
        "analog L/R values (Analog triggers bindings).");

    menu::separatorText("Rumble");
    bool rumble = p->rumble != 0;
    if (menu::checkbox("Rumble", &rumble)) {
        p->rumble = rumble;
        changed = true;
    }
    menu::tooltip("The controller vibrates when the game turns the GameCube rumble motor on.");
    // A connected pad is asked directly. With none to ask, the profile's stored type decides, and
    // type 11 is treated as having no adjustable strength.
    const bool adjustable = testPort >= 0 ? prism::pad::can_rumble(testPort) : p->type != 11;
    ImGui::BeginDisabled(!p->rumble || !adjustable);
    percent("Strength", &p->rumbleStrength, 5.0f, 100.0f);
    ImGui::EndDisabled();
    menu::tooltip(adjustable ? "Vibration strength." : "This controller's rumble is only on or off.", true);
    if (!adjustable) {
        ImGui::SameLine();
        ImGui::TextDisabled("(on/off only)");
    }
    // The press is kept in a variable so that the tooltip can be attached before the test runs. A
    // disabled button cannot be pressed, and the port is checked once more before it is used as an
    // index.
    ImGui::BeginDisabled(testPort < 0 || !p->rumble);
    const bool test = menu::button("Test rumble");
    ImGui::EndDisabled();
    menu::tooltip(testPort < 0 ? "Connect this controller and assign it to a port (Ports tab) to test."
                               : "Vibrates the controller for 0.6 s.",
                  true);
    if (test && testPort >= 0) {
        // The end of the test is an absolute time on the steady clock, 600,000,000 ns or 0.6 s
        // from now. Keep the order: the generation is bumped before the port is applied, and the
        // port is applied before the motor is switched on.
        startRumbleTest(testPort, support::steadyNanos() + 600'000'000ull);
        bumpGeneration();
        applyPort(testPort);
        rumblePort(testPort, kRumbleOn, false);
    }
    bool refused = false;
    std::string error;
    if (testPort >= 0 && lastRumbleResult(testPort, refused, error)) {
        ImGui::SameLine();
        if (refused) ImGui::TextColored(kRed, "The controller refused rumble: %s", error.c_str());
        else ImGui::TextDisabled("Sent to the controller.");
    }

    ImGui::Separator();
    if (ImGui::Button("Reset sticks, triggers and rumble")) {
        const Profile fresh = defaultPadProfile(p->type, p->name);
        // Starts from the defaults and puts back what must survive, so a field added to Profile is
        // reset by this button unless it is copied here too. Type and name carry over as arguments
        // of defaultPadProfile.
        Profile kept = fresh;
        std::copy(std::begin(p->slots), std::end(p->slots), std::begin(kept.slots));
        kept.isKeyboard = p->isKeyboard;
        *p = kept;
        changed = true;
    }
    menu::noteItem();
    menu::reportWidget("Reset sticks, triggers and rumble");
    menu::tooltip(
        "Dead zones, sensitivity, inversion, trigger points and rumble of this profile back\nto their defaults "
        "(bindings are kept).");
    return changed;
}

}  // namespace port::controls
