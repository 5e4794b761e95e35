/*
 * Draws the list of music sequences, passes presses to the audio side as requests, and replays
 * scripted presses on the same buttons. Page and script share one PageState, filled from the
 * environment at first use and replaced by setUiScript. A scripted press activates whichever item
 * was drawn last, so uiStep has to follow each button directly, before anything else is drawn.
 */
#include "port/menu/jukebox_page.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "port/menu/state.h"
#include "port/menu/widgets.h"
#include "prism/imgui/compat.h"
#include "src/recomp/console/audio/jukebox.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "support/environment.h"

namespace port::menu::jukebox {

namespace {

struct UiItem {
    int value = 0;
    unsigned frame = 0;
};

// menuPlaying is the sequence id picked here, -1 for none. counter is -1 until the script's first
// item is taken up, then counts the calls made for it.
struct PageState {
    int menuPlaying = -1;
    bool filter = false;
    std::vector<UiItem> script;
    int counter = -1;
};

// "stop@120,5@300" gives {0, 120} and {5, 300}; an item without both parts is dropped, and null
// gives an empty list.
std::vector<UiItem> parseUiScript(const char* text) {
    std::vector<UiItem> items;
    if (!text) return items;
    std::string all = text;
    std::size_t at = 0;
    while (at <= all.size()) {
        std::size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(at, end - at);
        at = end + 1;
        char value[16] = {};
        unsigned frame = 0;
        if (std::sscanf(item.c_str(), "%15[^@]@%u", value, &frame) == 2) {
            const std::string v = value;
            items.push_back({v == "stop" ? 0 : std::atoi(value), frame});
        }
    }
    return items;
}

PageState& page() {
    static PageState s = [] {
        PageState p;
        p.script = parseUiScript(support::envText("QV_JUKEBOX_UI"));
        return p;
    }();
    return s;
}

}  // namespace

void setUiScript(const char* text) {
    PageState& p = page();
    p.script = parseUiScript(text);
    // A half-finished press must not carry its count over to the new script's first item.
    p.counter = -1;
    p.menuPlaying = -1;
    p.filter = false;
}

// Only the front item counts, so items run in written order: in "5@300,stop@100" the stop waits
// for the 5 to finish.
bool uiStepDue() {
    const PageState& p = page();
    return !p.script.empty() && port::menu::gameFrame() >= p.script.front().frame;
}

void uiStep(int value) {
    PageState& p = page();
    if (!uiStepDue() || p.script.front().value != value) return;
    // The first call only scrolls, as ImGui moves the view on the next frame. The fourth (was ==
    // 2) activates the button, and the sixth (was == 4) logs it and drops the item.
    if (p.counter == -1) {
        ImGui::SetScrollHereY(0.5f);
        p.counter = 0;
        return;
    }
    const int was = p.counter++;
    if (was == 2) prism::imgui::compat::activate_item_by_id(prism::imgui::compat::last_item_id());
    if (was == 4) {
        recomp::logf("[jukebox-ui] click %d frame %u", value, port::menu::gameFrame());
        p.script.erase(p.script.begin());
        p.counter = -1;
    }
}

void drawPage() {
    PageState& p = page();
    port::menu::separatorText("Jukebox");
    // Brings the section into view: ImGui skips a scrolling table that is clipped away, and with
    // it the uiStep calls of its rows.
    if (uiStepDue()) ImGui::SetScrollHereY(0.0f);
    const std::vector<recomp::audio::jukebox::Sequence>& table = recomp::audio::jukebox::sequenceTable();
    if (table.empty()) {
        ImGui::TextUnformatted("No music table found on the disc.");
        return;
    }
    ImGui::TextWrapped(
        "Plays the game's sequenced music (the hallow's streamed ambience is separate).\n"
        "The game may change the music again on its own, e.g. when Ollo enters a room.");
    if (port::menu::button("Stop music")) {
        recomp::audio::jukebox::requestStop();
        recomp::logf("[jukebox] menu: stop");
        p.menuPlaying = -1;
    }
    uiStep(0);
    port::menu::tooltip("Stops the sequenced music the jukebox (or the game) is playing.");
    ImGui::SameLine();
    const bool known = recomp::audio::jukebox::retailListKnown();
    // Without the retail list every track would count as unheard.
    if (!known) {
        // With the list unknown each row below counts as heard, so a filter left ticked would hide
        // them all.
        p.filter = false;
        ImGui::BeginDisabled();
    }
    port::menu::checkbox("Only tracks not heard in retail", &p.filter);
    port::menu::tooltip("Lists only the music the retail game never plays (USA version).", true);
    if (!known) {
        ImGui::EndDisabled();
        port::menu::note("the retail game's list is not in this build");
    }
    // The mark is dropped once neither music id is the pick. Ids are compared with the top bit
    // set: 5 is looked for as 0x80000005.
    if (p.menuPlaying > 0 && !recomp::audio::jukebox::menuPickInFlight()) {
        const recomp::u32 playing = recomp::u32(p.menuPlaying) | 0x80000000u;
        if (recomp::audio::jukebox::musicId() != playing && recomp::audio::jukebox::secondMusicId() != playing)
            p.menuPlaying = -1;
    }
    const float height = ImGui::GetTextLineHeightWithSpacing() * 14.0f;
    if (!ImGui::BeginTable("jukebox", 3, ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg, ImVec2(0, height))) return;
    ImGui::TableSetupColumn("play", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("sequence", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("note", ImGuiTableColumnFlags_WidthFixed);
    const bool european = recomp::ver::isEuropean();
    char label[48];
    for (const recomp::audio::jukebox::Sequence& e : table) {
        if (e.id == 0) continue;
        const bool heard = european || !known || recomp::audio::jukebox::heardInRetail(e.id, e.offset);
        if (p.filter && heard) continue;
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // The part after ### alone makes the ID, so it survives the change from Play to Playing.
        std::snprintf(label, sizeof label, "%s###jb%d", int(e.id) == p.menuPlaying ? "Playing" : "Play", int(e.id));
        if (port::menu::smallButton(label)) {
            recomp::audio::jukebox::requestPick(int(e.id));
            recomp::logf("[jukebox] menu: play %d", int(e.id));
            p.menuPlaying = int(e.id);
        }
        uiStep(int(e.id));
        ImGui::TableNextColumn();
        ImGui::Text("%2d  %s", int(e.id), e.name.c_str());
        ImGui::TableNextColumn();
        // The first match wins: an empty sequence says so even when it equals another or was not
        // heard.
        if (e.size >= 1 && e.size <= 32) ImGui::TextUnformatted("empty (no notes)");
        else if (e.sameAs >= 0) ImGui::Text("same as %d", int(e.sameAs));
        else if (!heard) ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "not heard in retail");
    }
    ImGui::EndTable();
}

}  // namespace port::menu::jukebox
