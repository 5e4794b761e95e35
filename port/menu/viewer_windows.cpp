/*
 * Draws the menu's entry points to the unused-content viewers and, through a separate call, the
 * viewers' windows. The row holds two window buttons and two lists whose buttons pass a table
 * index to the game side as a request. Both lists read their table and a status text afresh on
 * each frame and keep no state here.
 */
#include "port/menu/viewer_windows.h"

#include <imgui.h>

#include <cstdio>
#include <string>

#include "port/menu/gallery_window.h"
#include "port/menu/text_archive.h"
#include "port/menu/widgets.h"
#include "src/recomp/game/unused_content/viewer_frame.h"

namespace port::menu {
namespace {

void disabledText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// The playing flag only disables the buttons; the list and the last status remain readable.
void drawParticleTest(bool playing) {
    using namespace recomp::unused2;
    forceHeaderOpen();
    // A closed node has pushed nothing, so this return must not call TreePop.
    if (!ImGui::TreeNode("Particle test (unused effects)")) return;
    disabledText("Starts the effect 150 units in front of Ollo with the game's particle system.");
    ImGui::BeginDisabled(!playing);
    std::size_t count = 0;
    const ParticleEntry* rows = particleTable(&count);
    char label[64];
    for (std::size_t k = 0; k < count; ++k) {
        // The row index after "##" keeps button IDs distinct even if two rows name the same
        // effect. Name and suffix must fit in 63 characters, as the suffix is cut first.
        std::snprintf(label, sizeof label, "%s##pt%zu", rows[k].effect, k);
        if (smallButton(label)) requestParticle(int(k));
        ImGui::SameLine();
        disabledText(rows[k].description);
    }
    ImGui::EndDisabled();
    const std::string status = particleStatus();
    if (!status.empty()) ImGui::TextUnformatted(status.c_str());
    ImGui::TreePop();
}

void drawSpawnMenu(bool playing) {
    using namespace recomp::unused2;
    forceHeaderOpen();
    if (!ImGui::TreeNode("Spawn character (never placed in retail)")) return;
    disabledText(
        "Creates the character in front of Ollo with the game's own factory, without its map\n"
        "data. Some only make sense in their scripted scene. Debug feature: may misbehave.");
    if (!playing) disabledText("Available while playing.");
    ImGui::BeginDisabled(!playing);
    std::size_t count = 0;
    const SpawnEntry* rows = spawnTable(&count);
    // Unlike a child window, a table is ended only when BeginTable returned true.
    if (ImGui::BeginTable("spawn", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        char label[32];
        for (std::size_t i = 0; i < count; ++i) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            std::snprintf(label, sizeof label, "Spawn##sp%zu", i);
            // The index refers to the table just drawn, so rows must be shown in table order,
            // without filtering or sorting.
            if (smallButton(label)) requestSpawn(int(i));
            ImGui::TableNextColumn();
            ImGui::Text("%3u  %s", rows[i].type, rows[i].name);
            ImGui::TableNextColumn();
            disabledText(rows[i].description);
        }
        ImGui::EndTable();
    }
    ImGui::EndDisabled();
    const std::string status = spawnStatus();
    if (!status.empty()) ImGui::TextUnformatted(status.c_str());
    ImGui::TreePop();
}

}  // namespace

void drawRestoredViewerRow(bool playing) {
    separatorText("Unused content viewers");
    recomp::gallery::drawGalleryButton();
    ImGui::SameLine();
    recomp::unused2::drawTextArchiveButton();
    drawParticleTest(playing);
    drawSpawnMenu(playing);
}

// Kept apart from the row because each viewer must run even when its button is not drawn: the text
// archive looks at its environment switch here before testing whether it is open.
void drawRestoredViewerWindows() {
    recomp::gallery::drawGalleryWindow();
    recomp::unused2::drawTextArchiveWindow();
}

}  // namespace port::menu
