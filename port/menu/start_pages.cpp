#include "port/menu/start_pages.h"

#include <imgui.h>

namespace port::menu {

// The settings and updates pages are not in this build yet; the pages say so
// rather than showing an empty window.
void drawStartScreenSettings() {
    ImGui::PushItemWidth(ImGui::GetWindowWidth() * 0.45f);
    ImGui::TextUnformatted("SETTINGS");
    ImGui::TextWrapped("The settings can be changed in settings.ini in the data folder.");
    ImGui::PopItemWidth();
}

void drawStartScreenUpdates() {
    ImGui::TextUnformatted("UPDATES");
    ImGui::TextWrapped("This build does not check for updates.");
}

}  // namespace port::menu
