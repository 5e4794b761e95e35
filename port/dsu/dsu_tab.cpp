/*
 * Draws the DSU settings and the live state of the servers, once per frame. drawTab edits a copy
 * of the settings, stores it only if it differs from the current ones, and raises the generation
 * so that others notice. After that it lists servers and slots under the state mutex. The two
 * locks are taken one after the other, never nested. The typed server text lives in a static
 * TabState between frames, and the return value tells whether the settings really changed.
 */
#include "port/dsu/dsu_tab.h"

#include <imgui.h>

#include <cstring>

#include "port/dsu/dsu.h"
#include "port/menu/harness.h"
#include "port/menu/widgets.h"
#include "support/clock.h"

namespace port::dsu {

namespace {

// Requests go out every second, so a few lost replies do not yet show the server as waiting.
constexpr uint64_t kReachedNs = 3'000'000'000ull;
// The same 2 s for which a slot's virtual gamepad is kept, so the list agrees with the pads that
// exist.
constexpr uint64_t kLiveNs = 2'000'000'000ull;

struct TabState {
    char servers[256] = {};
    // Starts at a value the generation is not expected to have, so the first draw fills the field
    // from the settings.
    uint32_t filledFrom = ~0u;
    bool editing = false;
};
TabState& tab() {
    static TabState t;
    return t;
}

}  // namespace

bool drawTab() {
    TabState& t = tab();
    Settings edit;
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        // Copied so that the lock is not held while widgets are drawn.
        edit = settings();
    }
    const uint32_t generation = settingsGeneration();
    ImGui::TextWrapped(
        "DSU controllers are pads that another program serves over the network: pad driver programs and phone "
        "apps. Each connected DSU slot shows up as a controller: assign it on the Ports tab and bind it on the "
        "Bindings tab. Its motion reaches the controller's motion sensors.");
    ImGui::Spacing();
    bool changed = menu::checkbox("Enable DSU client", &edit.enabled);
    menu::tooltip("Connects to the DSU servers below and adds their controllers.");

    // The field keeps what is being typed even when the settings change.
    if (generation != t.filledFrom && !t.editing) {
        std::strncpy(t.servers, edit.servers.c_str(), sizeof t.servers - 1);
        // strncpy writes no terminator when the text fills the space; longer lists are cut at 255
        // characters.
        t.servers[sizeof t.servers - 1] = '\0';
        t.filledFrom = generation;
    }
    const float width = ImGui::GetFontSize() * 320.0f / 13.0f;
    ImGui::BeginDisabled(!edit.enabled);
    ImGui::SetNextItemWidth(width);
    const bool entered = ImGui::InputText("Servers", t.servers, sizeof t.servers, ImGuiInputTextFlags_EnterReturnsTrue);
    menu::noteItem();
    menu::reportWidget("Servers");
    t.editing = ImGui::IsItemActive();
    // Enter commits the text, and so does leaving the field after an edit, for instance by
    // clicking elsewhere.
    if (entered || ImGui::IsItemDeactivatedAfterEdit()) {
        edit.servers = t.servers;
        changed = true;
    }
    menu::tooltip(
        "host:port of each DSU server, separated by ';' (up to 4). The usual one is\n127.0.0.1:26760 (a server on "
        "this computer); a phone or another PC is given by its\nIP address, e.g. 192.168.1.20:26760.");
    ImGui::SameLine();
    if (menu::button("Default")) {
        // The field is written directly because a press that leaves the settings equal raises no
        // generation and so would not refill it.
        std::strncpy(t.servers, kDefaultServers, sizeof t.servers - 1);
        edit.servers = kDefaultServers;
        changed = true;
    }
    static const char* const kLayouts[2] = {"GameCube controller", "PlayStation (DS4) or other pad"};
    // A stored value other than kPlayStation shows as GameCube, but is not rewritten until the
    // user picks an entry.
    int layout = edit.layout == kPlayStation ? 1 : 0;
    ImGui::SetNextItemWidth(width);
    if (ImGui::Combo("Controller layout", &layout, kLayouts, 2)) {
        edit.layout = layout;
        changed = true;
    }
    menu::noteItem();
    menu::reportWidget("Controller layout");
    menu::tooltip(
        "GameCube controller: a GameCube pad behind the server (A/B/X/Y as cross/circle/square/\ntriangle, Z as R3, "
        "L and R as the analog triggers with L1/R1 at the click).\nPlayStation (DS4) or other pad: PlayStation-style "
        "servers and phone apps, buttons by\nposition. Each layout has its own binding profile.");
    ImGui::EndDisabled();

    if (changed) {
        bool differs = false;
        {
            std::lock_guard<std::mutex> lock(settingsMutex());
            Settings& s = settings();
            // A widget may report a change that changes nothing, such as Enter on unedited text.
            // Comparing with the current settings keeps that from raising the generation.
            differs = s.enabled != edit.enabled || s.servers != edit.servers || s.layout != edit.layout;
            if (differs) s = edit;
        }
        if (differs) bumpSettingsGeneration();
        changed = differs;
    }
    if (!edit.enabled) return changed;

    ImGui::Separator();
    // Held until the function returns, since the loop reads server and slot fields that the client
    // thread updates.
    std::lock_guard<std::mutex> lock(stateMutex());
    const auto& list = servers();
    if (list.empty()) ImGui::TextDisabled("No servers.");
    // Read with the lock held, so the stored times are not later than it; the unsigned differences
    // below would otherwise wrap to huge ages.
    const uint64_t now = support::steadyNanos();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Server& s = *list[i];
        ImGui::PushID(static_cast<int>(i));
        const bool reached = s.lastReply != 0 && now - s.lastReply < kReachedNs;
        // An error wins over a recent reply: a server that answered a second ago but has an error
        // set shows the error.
        if (!s.error.empty()) {
            ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1.0f), "%s: %s", s.entry.c_str(), s.error.c_str());
        } else if (reached) {
            ImGui::Text("%s: connected (protocol %u, server id %08X)", s.entry.c_str(), s.serverVersion, s.serverId);
        } else {
            ImGui::Text("%s: waiting for the server...", s.entry.c_str());
        }
        bool any = false;
        for (int slot = 0; slot < kSlots; ++slot) {
            const Slot& p = s.slots[slot];
            // The age test is needed besides the flag: decodePadData clears connected only when a
            // report says so, and a pad that falls silent sends none.
            if (!p.connected || now - p.lastReport > kLiveNs) continue;
            any = true;
            const char* battery = batteryName(p.battery);
            // An unnamed battery value gives an empty text, which drops the ", battery " label
            // with it.
            ImGui::BulletText("%s: %s, %s%s%s, %u packets/s",
                              padName(static_cast<int>(i), static_cast<int>(list.size()), slot).c_str(),
                              connectionName(p.connection), modelName(p.model), *battery ? ", battery " : "", battery,
                              p.packetsLastSecond);
        }
        if (reached && !any) ImGui::BulletText("No controller connected to this server.");
        ImGui::PopID();
    }
    return changed;
}

// Puts filledFrom back to its start value too, so the next draw refills the field.
void resetTabForTests() { tab() = TabState{}; }

}  // namespace port::dsu
