#pragma once
// Puts ImGui's input layer on the input router (prism's start-up, before the
// ImGui back ends add the layer).

namespace prism {

void link_imgui_input();

}  // namespace prism
