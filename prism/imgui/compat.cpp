#include "prism/imgui/compat.h"

#include <imgui.h>

#include <cfloat>

namespace prism::imgui::compat {

void clear_input_keys() {
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.KeysDown) down = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
    io.ClearInputCharacters();
}

void clear_input_mouse() {
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.MouseDown) down = false;
    io.MouseWheel = io.MouseWheelH = 0.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

}  // namespace prism::imgui::compat
