/*
 * Draws the developer switches and the warp lists as ImGui widgets, built anew each frame from the
 * current settings and game state. The switches write straight into the debug settings, and a
 * change goes through saveDebugSettings, which saves first and then runs the applyDevSettings
 * hook. The info overlay and the model viewer are read and set through functions instead. Go
 * buttons ask for a warp with requestWarp or rooms::visit and are disabled unless playing() is
 * true. The warp table serves two pages, told apart by its id and a filter.
 */
#include "port/menu/dev_page.h"

#include <imgui.h>

#include <cstdio>

#include "port/base/settings.h"
#include "port/menu/state.h"
#include "port/menu/viewer_windows.h"
#include "port/menu/widgets.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/dev/warps.h"
#include "src/recomp/game/options/rooms.h"
#include "src/recomp/game/viewer/viewer.h"

namespace recomp::dev {
namespace {

// The settings file now, and the developer tools' copy.
void saveDebugSettings() {
    port::saveSettings();
    // The hook may be unset, so it is tested before the call; the settings are saved either way.
    if (port::menu::sources().applyDevSettings) port::menu::sources().applyDevSettings();
}

// TextUnformatted takes the text as it is, so a percent sign in it is no format code.
void disabledText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace

void tooltip(const char* text) { port::menu::tooltip(text, true); }

// `id` names the table and is also part of each button's label, so the same map listed in two
// tables gets two ImGui ids. Calls that can share a window need different ids.
void drawWarpTable(const char* id, bool unusedOnly) {
    const bool on = playing();
    if (!on) disabledText("Warps are available while playing (load a save or start a new game).");
    ImGui::BeginDisabled(!on);
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("##go", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##map", ImGuiTableColumnFlags_WidthStretch);
        int count = 0;
        const MapInfo* maps = mapTable(&count);
        char label[48];
        for (int i = 0; i < count; ++i) {
            const MapInfo& m = maps[i];
            // With unusedOnly the maps the retail game uses are left out; otherwise both kinds are
            // listed and the unused ones get a tag.
            if (unusedOnly && m.retail) continue;
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // ImGui shows only what stands before "##" and hashes the whole label: map 12 in
            // "allmaps" is "Go##allmaps12" and reads "Go". A much longer id would be cut at 47
            // characters and lose the map number, making the buttons clash.
            std::snprintf(label, sizeof label, "Go##%s%d", id, m.map);
            if (port::menu::smallButton(label)) requestWarp(m.map, 0);
            ImGui::TableNextColumn();
            ImGui::Text("%2d  %s", m.map, m.name);
            // The tooltip belongs to the item drawn last, so it is set on the name here and again
            // on the "unused" tag below.
            if (m.note) tooltip(m.note);
            if (!m.retail) {
                ImGui::SameLine();
                ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "unused");
                if (m.note) tooltip(m.note);
            }
        }
        // EndTable may be called only when BeginTable returned true, while EndDisabled must run in
        // both cases.
        ImGui::EndTable();
    }
    ImGui::EndDisabled();
    // A negative map means that no warp is pending.
    if (pendingWarp().map >= 0) disabledText("Warp queued (applied when no transition, event or menu is active)...");
}

void drawVisitArea() {
    auto& d = port::settings().debug;
    port::menu::separatorText("Visit area");
    if (port::menu::checkbox("Skip entry cutscenes", &d.warp_skip_events)) saveDebugSettings();
    tooltip(
        "A warp does not start the cutscene or event the destination plays on arrival\n"
        "(E. Vessin in the lab and the Framulator room, the training explanation,\n"
        "boss intros, King Shee at the Secret Altar), so Ollo can walk around freely.\n"
        "Events started later by walking somewhere, talking (A) or story flags play as usual.\n"
        "Normal play is unchanged.");
    drawWarpTable("allmaps", false);
    // drawWarpTable has closed its own disabled block by now, so the tree needs one of its own.
    const bool on = playing();
    ImGui::BeginDisabled(!on);
    port::menu::forceHeaderOpen();
    if (ImGui::TreeNode("Gloamhall entry points")) {
        // Noted directly after TreeNode, in both branches, so that it is the header that gets
        // noted; one call after the whole block would meet the last row when the tree is open.
        port::menu::noteItem();
        int count = 0;
        const EntryPoint* points = entryPointTable(&count);
        char label[32];
        for (int i = 0; i < count; ++i) {
            const EntryPoint& p = points[i];
            std::snprintf(label, sizeof label, "Go##ap%d", p.appear);
            // The entry points all belong to map 2 and differ in the appear number, which also
            // keeps the button ids apart.
            if (port::menu::smallButton(label)) requestWarp(2, p.appear);
            ImGui::SameLine();
            ImGui::Text("%s  (room %d, point %d)", p.label, p.room, p.appear);
        }
        // TreePop matches an open TreeNode only; a closed one has pushed nothing.
        ImGui::TreePop();
    } else {
        port::menu::noteItem();
    }
    ImGui::EndDisabled();
}

// The particle report saves on its own change, while the switches under "Debug modes" gather
// theirs in `changed` and save once after the last of them. drawVisitArea handles its own saving.
void drawDebugPage() {
    auto& d = port::settings().debug;
    disabledText("Debug features left in the retail game, plus port-side viewers. All off by default.");
    port::menu::separatorText("Overlays and viewers");
    if (port::menu::checkbox("Particle manager report (JUTReport)", &d.particle_report)) saveDebugSettings();
    tooltip(
        "Emitter / particle / child counts and per-group usage printed by the game's particle\n"
        "manager with JUTReport (flag 0x804D8E04; retail never sets it nor creates the print queue).");
    // Read afresh each frame because F3 can change it too; the checkbox edits this local copy, and
    // the setter runs only on a click.
    bool info = infoOverlay();
    if (port::menu::checkbox("Info overlay (F3)", &info)) setInfoOverlay(info);
    tooltip("Port-side: current map, room and Ollo's position.");
    // ImGui takes the id from "###" onwards, so the button stays the same widget while its text
    // switches between opening and closing.
    if (port::menu::button(viewer::isOpen() ? "Close model viewer (F4)###modelviewer"
                                            : "Model viewer (F4)###modelviewer"))
        viewer::setOpen(!viewer::isOpen());
    tooltip(
        "Port-side viewer for every model on the disc (and whole maps), drawn with the game's own\n"
        "model code. F4 opens and closes it in game.");

    port::menu::separatorText("Debug modes (Action Replay codes)");
    bool changed = false;
    // `|=` evaluates its right side every time. A short-circuiting `||` would leave out the
    // widgets after the first changed one for that frame.
    changed |= port::menu::checkbox("Debug mode (Ollo debug flags)", &d.ollo_debug_flags);
    tooltip(
        "AR 403A2B84 001325CB: Ollo's debug flags (+0x1324) low byte = 0xCB every frame.\n"
        "Turns on the debug text and the scan boxes together and changes some of Ollo's\n"
        "drawing (his model uses a slightly different shading).");
    changed |= port::menu::checkbox("Debug info display", &d.info_display);
    tooltip(
        "Japanese text at the top left: dust (mg), aura / ghosts captured, water, heart.\n"
        "AR: NOP 0x800B17E4 (originally on D-pad Left + A).");
    changed |= port::menu::checkbox("Scryglass scan boxes", &d.scan_boxes);
    tooltip("Frames around what the Scryglass can scan. AR: NOP 0x800B17CC.");
    changed |= port::menu::checkbox("XYZ axes at Ollo", &d.axes);
    tooltip("Axis vectors at Ollo's position and facing. AR: NOP 0x800B1794.");
    static const char* const kHudItems[] = {"Off", "Icons", "Numbers", "Element meter"};
    // The stored value is the index into kHudItems, from 0 for "Off" to 3 for "Element meter"; the
    // count 4 has to follow the array.
    changed |= ImGui::Combo("HUD test", &d.hud_test, kHudItems, 4);
    // This combo is drawn by ImGui directly and not through the menu's own widgets, so it is noted
    // by hand.
    port::menu::noteItem();
    tooltip(
        "The HUD sprite test (flag 0x804D854A) and its three sprite sets.\n"
        "AR: 0x80043910 addi r16, r16, 0xA90 / -0x300 / 0xFA0.");
    changed |= port::menu::checkbox("Font test", &d.font_test);
    tooltip(
        "Twelve lines of kanji / kana / symbols printed with the game font (flag 0x804D8488;\n"
        "PAL code 0A4B8590 0201 / 024C5B58 0001).");
    const bool european = recomp::ver::isEuropean();
    ImGui::SameLine();
    // font_test was updated by the checkbox just above, so this one is enabled in the same frame.
    // Disabling it leaves the stored choice alone.
    ImGui::BeginDisabled(!d.font_test || european);
    changed |= port::menu::checkbox("Latin last line (PAL fix)", &d.font_test_latin);
    tooltip(european ? "The European version's font test already prints Latin lines."
                     : "The font test's last line prints \"alphabet 123\" in Latin letters, as the\n"
                       "European version does. Needs \"Font test\".");
    ImGui::EndDisabled();
    if (changed) saveDebugSettings();
    drawVisitArea();
}

void drawUnusedAreas() {
    auto& d = port::settings().debug;
    if (port::menu::checkbox("Unused depth blur pass", &d.depth_blur)) saveDebugSettings();
    tooltip(
        "A screen pass in the game-scene draw (fn_8005E9EC) behind a flag nothing sets\n"
        "(0x804D86B0): the frame is copied at quarter size and blended back by depth,\n"
        "blurring everything away from the camera.");
    port::menu::separatorText("Unused areas");
    // A different id from the Debug page's table, with the filter on.
    drawWarpTable("unusedmaps", true);
    port::menu::separatorText("Unused rooms");
    disabledText("Leftover room models. Go warps to the retail room and shows the old model\nfor that visit only.");
    const bool european = recomp::ver::isEuropean();
    if (european) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        ImGui::Text("(%s)", ver::requirementText(4));
        ImGui::PopStyleColor();
    }
    // Two conditions close the list: European data, or no game being played. The rows are still
    // drawn, so their names and tooltips can be read.
    ImGui::BeginDisabled(european || !playing());
    int count = 0;
    const rooms::RoomModel* table = rooms::roomTable(&count);
    if (ImGui::BeginTable("unusedrooms", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        char label[32];
        for (int i = 0; i < count; ++i) {
            const rooms::RoomModel& r = table[i];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // The table index is the row's identity throughout: it keeps the label unique, is what
            // rooms::visit receives and is compared with rooms::current().
            std::snprintf(label, sizeof label, "Go##room%d", i);
            if (port::menu::smallButton(label)) rooms::visit(i);
            ImGui::TableNextColumn();
            ImGui::Text("%s%s", r.name, i == rooms::current() ? "  (showing)" : "");
            char tip[256];
            // A missing note leaves the first line empty, and a negative room drops the ending:
            // map 2 with room 5 gives "map 2, room swap", with room -1 just "map 2". Text beyond
            // 255 characters is cut.
            std::snprintf(tip, sizeof tip, "%s\nmap %d%s", r.note ? r.note : "", r.map,
                          r.room >= 0 ? ", room swap" : "");
            tooltip(tip);
        }
        ImGui::EndTable();
    }
    ImGui::EndDisabled();
    // Outside the disabled block, because this row is passed the playing state and not the
    // European condition.
    port::menu::drawRestoredViewerRow(playing());
}

}  // namespace recomp::dev
