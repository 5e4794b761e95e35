/*
 * Draws the character packs as a row of buttons, freshly scanned on each call, and stores a click
 * as the new selection.
 */
#include "port/start/character_picker.h"

#include <imgui.h>

#include <string>

#include "port/menu/harness.h"
#include "port/mods/character_packs.h"

namespace port::characterPacks {

bool drawPicker(float scale) {
    const std::vector<CharacterPackInfo> packs = scan();
    const std::string current = selected();
    bool changed = false;
    for (std::size_t i = 0; i < packs.size(); ++i) {
        const CharacterPackInfo& p = packs[i];
        if (i > 0) ImGui::SameLine();
        // Compared with the selection read before the loop, so the style push and pop stay paired
        // even when a click changes it.
        const bool chosen = p.id == current;
        if (chosen) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.25f, 0.45f, 0.75f, 1.0f));
        // ImGui builds the widget ID only from "###" onward, so packs with equal names stay
        // distinct.
        const std::string label = p.displayName + "###character " + p.id;
        const bool pressed = ImGui::Button(label.c_str(), ImVec2(180.0f * scale, 34.0f * scale));
        port::menu::reportWidget(label.c_str());
        if (chosen) ImGui::PopStyleColor();
        if (pressed && !chosen) {
            setSelected(p.id);
            changed = true;
        }
    }
    return changed;
}

}  // namespace port::characterPacks
