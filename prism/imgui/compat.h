#pragma once
// Calls of newer ImGui releases that the system's ImGui lacks, over its
// public state and its internal header: what the menu and its test harness
// need of them, built small.
#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

struct ImGuiSettingsHandler;

namespace prism::imgui::compat {

// Releases every held key and modifier and drops queued characters.
void clear_input_keys();
// Releases the mouse buttons, drops the wheel and forgets the position.
void clear_input_mouse();

// Installs the new-frame hook the calls below need (stationary mouse,
// conflicting IDs, the scripted mouse); once per context, called by each
// of them that needs it.
void install_frame_hook();

// --- items -----------------------------------------------------------------
// Presses the item of that ID when it is next drawn (ImGui's ActivateItem).
void activate_item_by_id(ImGuiID id);
// The ID of the last item drawn.
ImGuiID last_item_id();

// ID conflicts, as later ImGui finds them: items that are drawn under the ID
// the mouse hovered in the frame before. Every interactive item the menu
// draws is noted right after it is drawn.
void note_item();
// The ID drawn more than once under the mouse, found at the start of this
// frame (0 when none).
ImGuiID id_conflict();

// The ID stack tool window at a place and size; returns the path the tool
// has resolved for the item it looks at ("" while it has none).
std::string show_id_stack_tool(const ImVec2& pos, const ImVec2& size);

// --- tooltips ----------------------------------------------------------------
// A tooltip for the last item under the "for tooltip" hover rule: the mouse
// has rested on the item for a short delay (0.15 s) without moving.
bool item_hovered_for_tooltip(bool allow_when_disabled = false);
void item_tooltip(const char* text, bool allow_when_disabled = false);

// --- widgets ---------------------------------------------------------------
// A text with a line after it to the right edge (ImGui's SeparatorText).
void separator_text(const char* label);
// The line thickness of separator_text; scaled with the style.
float& separator_text_border_size();
inline constexpr float kSeparatorTextBorderSize = 3.0f;

// Slider flag of later ImGui: clamp even an empty range. The menu's sliders
// take it off before ImGui sees the flags and clamp the value themselves.
inline constexpr ImGuiSliderFlags kSliderClampZeroRange = 1 << 10;
float clamp_to_range(float v, float a, float b);
int clamp_to_range(int v, int a, int b);

// --- windows and settings --------------------------------------------------
// Adds an ini handler to the current context. The settings file was already
// read when the context was made: its sections of the handler's type are
// read again into it (lines that cannot be read are passed over).
void add_settings_handler(const ImGuiSettingsHandler& handler);
// Reads the sections of the handler's type from an ini text into it, as
// ImGui's loader does; returns how many damaged lines (control bytes) were
// passed over.
size_t replay_settings_sections(std::string_view text, ImGuiSettingsHandler& handler);
// The saved settings of a window by its ID: position and size (false when
// there are none).
bool find_window_settings_by_id(ImGuiID id, ImVec2& pos, ImVec2& size);

// --- scripted mouse ----------------------------------------------------------
// A mouse position (and, when left_down is 0 or 1, the left button) that
// replaces the platform's at the start of every new frame while active; off
// by default. The hovered window is found at the start of a frame, so a
// position set during a frame takes effect in the next, as later ImGui's
// queued mouse events do (AddMousePosEvent, AddMouseButtonEvent).
void set_scripted_mouse(bool active, const ImVec2& pos, int left_down = -1);

}  // namespace prism::imgui::compat
