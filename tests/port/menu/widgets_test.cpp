// The menu's widgets: the step of a format, what a step button does to a
// value (snapped to the format's grid, clamped to the ordered range), the
// "+" and "-" pressed on real sliders, and notes that do not fit their line.
#include "port/menu/widgets.h"

#include "tests/port/menu/menu_rig.h"

namespace {

using namespace menu_test;

// The step is ten to the minus precision: "%.2f" gives 0.01. "%%" is literal text and is skipped,
// so "%% %.3f" gives 0.001. A null format, or one with no conversion, gives 1, and "%.99f" stops
// at 1e-15.
TEST(MenuWidgets, TheStepOfAFormatIsItsFirstConversionsPrecision) {
    const std::pair<const char*, double> cases[] = {
        {"%.2fx", 0.01},        {"%.0f%%", 1.0},    {"%.1f", 0.1},  {"%d lights", 1.0},  {nullptr, 1.0},
        {"no conversion", 1.0}, {"%% %.3f", 0.001}, {"100%%", 1.0}, {"%.2f %.1f", 0.01}, {"%.99f", 1e-15},
    };
    for (auto [format, step] : cases)
        EXPECT_DOUBLE_EQ(port::menu::formatStep(format), step) << (format ? format : "null");
}

struct StepCase {
    float value;
    int direction;
    // The minimum may be above the maximum; the step is expected to put them in order first.
    float minimum, maximum;
    const char* format;
    float want;
};

TEST(MenuWidgets, AStepSnapsToTheGridMovesOnceAndClamps) {
    // In the row with 0.4, one step down gives 0.39, which the ordered range 0.5 to 1.5 lifts to
    // 0.5. NaN has no place on the grid, yet the step must give a finite 0.1, not NaN.
    const StepCase cases[] = {
        {0.99f, 1, 0.25f, 1.5f, "%.2fx", 1.00f},   // one step
        {0.123f, 1, 0.0f, 1.0f, "%.2f", 0.13f},    // rounded to the grid, then one step
        {0.25f, -1, 0.25f, 5.0f, "%.2fx", 0.25f},  // "-" at the minimum stays there
        {1.5f, 1, 1.5f, 0.5f, "%.2fx", 1.5f},      // an upside-down range clamps to the ordered one
        {0.4f, -1, 1.5f, 0.5f, "%.2fx", 0.5f},        {47.0f, 1, 0.0f, 100.0f, "%.0f%%", 48.0f},
        {std::nanf(""), 1, 0.0f, 2.0f, "%.1f", 0.1f},
    };
    for (const StepCase& c : cases)
        EXPECT_NEAR(port::menu::stepFloat(c.value, c.direction, c.minimum, c.maximum, c.format), c.want, 1e-6f)
            << c.value << " " << c.direction << " " << c.format;
}

class MenuWidgetFrames : public MenuRig {
protected:
    // The ID of a slider's step button ("-" or "+") in the test's window.
    static ImGuiID stepId(const char* slider, const char* button) {
        // An ImGui ID is hashed from the ID stack, so this matches the button only when called in
        // the slider's own window, at the same stack depth.
        ImGui::PushID(slider);
        const ImGuiID id = ImGui::GetID(button);
        ImGui::PopID();
        return id;
    }
};

TEST_F(MenuWidgetFrames, StepButtonsChangeTheValueAndReportAChange) {
    startImGui();
    float f = 0.99f;
    int i = 7;
    float below = 0.25f;
    bool changedF = false, changedI = false, changedBelow = false;
    ImGuiID plusF = 0, plusI = 0, minusBelow = 0;
    // The flags are overwritten on each draw, so they tell of the last frame only.
    auto draw = [&] {
        textOf([&] {
            plusF = stepId("Factor", "+##step");
            plusI = stepId("Count", "+##step");
            minusBelow = stepId("Low", "-##step");
            changedF = port::menu::sliderFloat("Factor", &f, 0.25f, 1.5f, "%.2fx");
            changedI = port::menu::sliderInt("Count", &i, 10, 0);
            changedBelow = port::menu::sliderFloat("Low", &below, 0.25f, 5.0f, "%.2fx");
        });
    };
    frames(2, draw);
    EXPECT_FALSE(changedF || changedI || changedBelow);
    // The activation is requested after the widgets are drawn, so the press lands in the next
    // frame; the flag is read only after that one.
    frames(1, [&] {
        draw();
        prism::imgui::compat::activate_item_by_id(plusF);
    });
    frames(1, draw);
    EXPECT_TRUE(changedF);
    EXPECT_FLOAT_EQ(f, 1.0f);
    frames(1, [&] {
        draw();
        prism::imgui::compat::activate_item_by_id(plusI);
    });
    frames(1, draw);
    EXPECT_TRUE(changedI);
    // The range 10 to 0 counts as 0 to 10, so 7 goes up to 8.
    EXPECT_EQ(i, 8) << "an upside-down int range steps and clamps like the other";
    frames(1, [&] {
        draw();
        prism::imgui::compat::activate_item_by_id(minusBelow);
    });
    frames(1, draw);
    // 0.25 less 0.01 is clamped back to 0.25: the result tells of the press, not of a different
    // value.
    EXPECT_TRUE(changedBelow) << "a step at the minimum still reports a change";
    EXPECT_FLOAT_EQ(below, 0.25f);
}

TEST_F(MenuWidgetFrames, AnEmptyRangeStillClamps) {
    startImGui();
    // 5 lies outside the range 0 to 0, so the first frame corrects it and reports a change with no
    // button pressed.
    int v = 5;
    bool changed = false;
    frames(1, [&] { textOf([&] { changed = port::menu::sliderInt("Zero", &v, 0, 0); }); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(v, 0);
}

TEST_F(MenuWidgetFrames, ANoteThatDoesNotFitIsWrappedOnALineOfItsOwn) {
    startImGui();
    ImVec2 shortAt, longAt, longEnd;
    float lineHeight = 0, left = 0;
    frames(2, [&] {
        textOf([&] {
            left = ImGui::GetCursorScreenPos().x;
            lineHeight = ImGui::GetTextLineHeight();
            ImGui::Button("Row");
            port::menu::note("short");
            // ImGui's item rectangle is that of the last item submitted, so it must be read before
            // the next widget.
            shortAt = ImGui::GetItemRectMin();
            ImGui::Button("Row 2");
            port::menu::note(
                "a remark long enough that it cannot stand behind its row in a window of 680 pixels, so it "
                "goes to a line of its own and wraps there rather than being cut off at the window's edge");
            longAt = ImGui::GetItemRectMin();
            longEnd = ImGui::GetItemRectMax();
        });
    });
    EXPECT_GT(shortAt.x, left) << "a short note stands behind its row";
    EXPECT_FLOAT_EQ(longAt.x, left) << "a long one starts a line";
    // One line is 1 line height tall and two are at least 2, so 1.5 tells them apart.
    EXPECT_GT(longEnd.y - longAt.y, 1.5f * lineHeight) << "and wraps";
}

}  // namespace
