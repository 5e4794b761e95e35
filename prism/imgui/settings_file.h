#pragma once
// ImGui's settings file (imgui.ini) through the platform's file functions.
// The system's ImGui comes with file functions of its own; these take their
// place: the settings are loaded when the context is made, saved when
// ImGui's save timer runs out and once more before the context goes, so
// ImGui never opens the file itself.
#include <string>

namespace prism::imgui {

// Loads the file into the current context; a missing file leaves the
// defaults. Either way ImGui will not load it again.
bool load_settings_file(const std::string& path);
// The file's bytes; false when it cannot be read.
bool read_settings_text(const std::string& path, std::string& text);
// Writes the current context's settings to the file.
bool save_settings_file(const std::string& path);
// Before ImGui::NewFrame: saves when the frame would make ImGui save.
void save_settings_when_due(const std::string& path);
// Before the context is destroyed: the last save, and ImGui's own is off.
void save_settings_at_shutdown(const std::string& path);

}  // namespace prism::imgui
