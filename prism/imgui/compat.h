#pragma once
// Calls of newer ImGui releases that the system's ImGui lacks, over its
// public state.
namespace prism::imgui::compat {

// Releases every held key and modifier and drops queued characters.
void clear_input_keys();
// Releases the mouse buttons, drops the wheel and forgets the position.
void clear_input_mouse();

}  // namespace prism::imgui::compat
