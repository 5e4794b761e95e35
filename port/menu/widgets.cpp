/*
 * Wraps ImGui's widgets so that drawing one also notes it for the ID check and hands its label to
 * the test harness. Sliders call stepButtons first, which also sets the width of the slider that
 * follows; a pressed step then has the last word over a drag. The clamp for empty ranges is done
 * here after the ImGui call. requirementNote closes a disabled block that its caller has opened.
 */
#include "port/menu/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port/menu/harness.h"
#include "src/recomp/console/core/version.h"

namespace port::menu {

namespace compat = prism::imgui::compat;

namespace {

// The "-" and "+" in front of a slider; +1, -1 or 0. The next item's width
// makes buttons and slider together the usual item width.
int stepButtons(const char* label) {
    // "-##step" and "+##step" are the same in each slider, so the label's scope keeps their IDs
    // apart. It is popped before the slider, whose own ID stays its plain label.
    ImGui::PushID(label);
    const float h = ImGui::GetFrameHeight();
    const float s = ImGui::GetStyle().ItemInnerSpacing.x;
    const float w = ImGui::CalcItemWidth();
    const bool minus = ImGui::Button("-##step", ImVec2(h, h));
    compat::note_item();
    noteWidgetRect((std::string(label) + "/-").c_str());
    ImGui::SameLine(0.0f, s);
    const bool plus = ImGui::Button("+##step", ImVec2(h, h));
    compat::note_item();
    noteWidgetRect((std::string(label) + "/+").c_str());
    ImGui::SameLine(0.0f, s);
    // With a width of 200, buttons of 20 and gaps of 4, 200 - 2 * 24 leaves 152 for the slider.
    // ImGui gives this width to the next item, so the slider has to follow directly.
    ImGui::SetNextItemWidth(std::max(h, w - 2.0f * (s + h)));
    ImGui::PopID();
    return plus ? 1 : minus ? -1 : 0;
}

// This flag is carried out by clampZeroRange, so it is taken out before ImGui sees the flags.
ImGuiSliderFlags imguiFlags(ImGuiSliderFlags flags) { return flags & ~compat::kSliderClampZeroRange; }

// The clamp ImGui leaves out for an empty range; true when it moved the value.
template <class T>
bool clampZeroRange(ImGuiSliderFlags flags, T* value, T minimum, T maximum) {
    if (!(flags & compat::kSliderClampZeroRange)) return false;
    const T clamped = compat::clamp_to_range(*value, minimum, maximum);
    if (clamped == *value) return false;
    *value = clamped;
    return true;
}

}  // namespace

bool checkbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    compat::note_item();
    reportWidget(label);
    return changed;
}

bool button(const char* label) {
    const bool pressed = ImGui::Button(label);
    compat::note_item();
    reportWidget(label);
    return pressed;
}

bool smallButton(const char* label) {
    const bool pressed = ImGui::SmallButton(label);
    compat::note_item();
    reportWidget(label);
    return pressed;
}

// Finds the first real conversion: "%.2fx" gives 0.01, "%d" gives 1, and "100%% %.1f" skips the
// "%%" and gives 0.1.
double formatStep(const char* format) {
    if (!format) return 1.0;
    const char* p = format;
    for (;;) {
        p = std::strchr(p, '%');
        if (!p) return 1.0;
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        break;
    }
    const char* dot = std::strchr(p, '.');
    if (!dot) return 1.0;
    const int digits = std::clamp(std::atoi(dot + 1), 0, 15);
    return std::pow(10.0, -digits);
}

// Rounding after the move lands on the grid: 1.004 one step up at "%.2f" is round(100.4 + 1) =
// 101, so 1.01. NaN starts from the lower bound, as it would survive the arithmetic.
float stepFloat(float value, int direction, float minimum, float maximum, const char* format) {
    const double step = formatStep(format);
    double v = std::isnan(value) ? double(std::min(minimum, maximum)) : double(value);
    v = std::round(v / step + direction) * step;
    return compat::clamp_to_range(float(v), minimum, maximum);
}

bool sliderFloat(const char* label, float* value, float minimum, float maximum, const char* format,
                 ImGuiSliderFlags flags) {
    const int direction = stepButtons(label);
    const bool changed = ImGui::SliderFloat(label, value, minimum, maximum, format, imguiFlags(flags));
    compat::note_item();
    noteWidgetRect(label);
    // Applied after the slider was drawn, so the number shows in the next frame. A step counts as
    // a change even when the value already sat at its limit.
    if (direction != 0) {
        *value = stepFloat(*value, direction, minimum, maximum, format);
        return true;
    }
    return clampZeroRange(flags, value, minimum, maximum) || changed;
}

bool sliderInt(const char* label, int* value, int minimum, int maximum, const char* format, ImGuiSliderFlags flags) {
    const int direction = stepButtons(label);
    const bool changed = ImGui::SliderInt(label, value, minimum, maximum, format, imguiFlags(flags));
    compat::note_item();
    noteWidgetRect(label);
    if (direction != 0) {
        // Added in 64 bits, so a value at the largest int does not overflow before the clamp. The
        // bounds are ordered because std::clamp needs low <= high.
        const long long v = static_cast<long long>(*value) + direction;
        *value = static_cast<int>(std::clamp<long long>(v, std::min(minimum, maximum), std::max(minimum, maximum)));
        return true;
    }
    return clampZeroRange(flags, value, minimum, maximum) || changed;
}

void note(const char* text) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "(%s)", text ? text : "");
    ImGui::SameLine();
    // Measured after SameLine, so the width available is what is left of the row.
    const float width = ImGui::CalcTextSize(buffer).x;
    const ImVec4 grey = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
    if (width <= ImGui::GetContentRegionAvail().x) {
        ImGui::TextColored(grey, "%s", buffer);
        return;
    }
    ImGui::NewLine();
    ImGui::PushStyleColor(ImGuiCol_Text, grey);
    ImGui::TextWrapped("%s", buffer);
    ImGui::PopStyleColor();
}

void requirementNote(int code) {
    // Ended first, so that the note is not dimmed with the row it explains.
    ImGui::EndDisabled();
    const char* text = recomp::ver::requirementText(code);
    if (text && *text) note(text);
}

void forceHeaderOpen() {
    if (idCheckEnabled() || clickScriptActive()) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
}

bool combo(const char* label, int* index, const char* const* items, int count) {
    // A copy is clamped, so an index out of range shows the nearest item but stays stored until
    // the user picks one. `count` has to be at least 1.
    int shown = std::clamp(*index, 0, count - 1);
    const bool changed = ImGui::Combo(label, &shown, items, count);
    compat::note_item();
    noteWidgetRect(label);
    if (changed) *index = shown;
    return changed;
}

void tooltip(const char* text, bool allowWhenDisabled) { compat::item_tooltip(text, allowWhenDisabled); }

void separatorText(const char* label) { compat::separator_text(label); }

void noteItem() { compat::note_item(); }

}  // namespace port::menu
