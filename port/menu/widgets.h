#pragma once
// The widgets every page of the menu builds its rows from: ImGui's widgets,
// with buttons and checkboxes that tell the test harness each time they are
// drawn (so a click script can find and press them by label), and sliders
// with square "-" and "+" step buttons in front that clamp their value.
// Main thread, inside an ImGui frame.
#include <imgui.h>

#include "prism/imgui/compat.h"

namespace port::menu {

// The slider flags every menu slider passes: clamp typed values, and clamp
// even an empty range.
inline constexpr ImGuiSliderFlags kAlwaysClamp =
    ImGuiSliderFlags_AlwaysClamp | prism::imgui::compat::kSliderClampZeroRange;

bool checkbox(const char* label, bool* value);
bool button(const char* label);
// A button without vertical frame padding.
bool smallButton(const char* label);
bool sliderFloat(const char* label, float* value, float minimum, float maximum, const char* format,
                 ImGuiSliderFlags flags = kAlwaysClamp);
bool sliderInt(const char* label, int* value, int minimum, int maximum, const char* format = "%d",
               ImGuiSliderFlags flags = kAlwaysClamp);

// An ImGui combo over an int index (clamped to the items for showing); its
// place is noted for the ID check and the harness, which cannot click it.
bool combo(const char* label, int* index, const char* const* items, int count);

// The grey remark "(text)" behind the previous item, or wrapped on a line of
// its own when it does not fit.
void note(const char* text);
// Ends a disabled block and adds the note of a requirement code (nothing for
// code 0).
void requirementNote(int code);
// While the ID check runs or a click-script step is due, the next collapsing
// header or tree node is drawn open, so scripts and the sweep reach inside.
void forceHeaderOpen();

// The tooltip of the last item, under the "for tooltip" hover rule.
void tooltip(const char* text, bool allowWhenDisabled = false);
// A separator with a text at its left.
void separatorText(const char* label);
// Notes a plain ImGui item (combo, radio button, selectable) for the ID
// conflict check; the widgets above do it themselves.
void noteItem();

// The step of a printf format: 10^-n for the first conversion's ".n", else 1.
double formatStep(const char* format);
// A step button's result on a float: snapped to the format's grid, moved one
// step in `direction`, clamped to the ordered range.
float stepFloat(float value, int direction, float minimum, float maximum, const char* format);

}  // namespace port::menu
