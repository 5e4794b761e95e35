#pragma once
// Switches that drive and check the menu without a person, each read once
// and off unless set: a click script (QV_MENU_CLICK) that opens tabs and
// presses labelled widgets at game frames, a schedule of settings values
// (QV_SETTINGS_AT), a sweep over every page that finds ImGui ID conflicts
// and marks the moments for screenshots (QV_MENU_ID_CHECK), a scripted test
// of the menu-size slider (QV_MENU_SIZE_TEST), a frame-rate log
// (QV_FPS_LOG) and a frame tag drawn in the picture's corner (QV_FRAME_TAG).
// Main thread, inside the menu's frame; lines go to standard output.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace port::menu {

struct ClickStep {
    int frame = 0;
    std::string label;
};
struct SettingsAtStep {
    unsigned frame = 0;
    std::string section, key, value;
};
std::vector<ClickStep> parseClickScript(const std::string& text);
std::vector<SettingsAtStep> parseSettingsAt(const std::string& text);

// The switches as the environment gives them; read at program start.
void readHarnessSwitches();
// Tests put their own values in place (and start every state afresh).
void setClickScript(const std::string& text);
void setSettingsAt(const std::string& text);
void setIdCheck(const char* value);  // null: off
void setFpsLog(bool on);
void setFrameTag(bool on);
void setSizeTest(bool on);

// One click-script step; the driver and the start-screen entries call it
// once a frame.
void runClickScript();
// Every reporting widget, right after it is drawn.
void reportWidget(const char* label);
// Where labelled widgets were drawn in the last frame, for tests that drive
// the menu with a real mouse: every reporting widget, the sliders' step
// buttons ("label/-", "label/+") and the menu's combos; the n-th of a label that is drawn
// more than once. False when it was not drawn.
void noteWidgetRect(const char* label);
bool widgetRect(const char* label, ImVec2& min, ImVec2& max, int n = 0);
// Whether that widget was drawn greyed (none when it was not drawn lately).
std::optional<bool> widgetDisabled(const char* label, int n = 0);
// Steps remain and the game's frame number has reached the first one's.
bool clickScriptActive();
// One pass of the settings schedule a frame.
void applySettingsAt();

bool idCheckEnabled();
bool idCheckSelfTest();
// The ID sweep before, inside and after the menu window, each frame.
void idCheckPrepareWindow();
void idCheckWindowStep();
void checkIds();
// The size test's scripted mouse, before the menu window.
void applyScriptedMouse();
// The menu-size row hands over its slider's rectangle.
void runSizeTest(const ImVec2& sliderMin, const ImVec2& sliderMax);

void fpsLogStep();
void drawFrameTag();

// The pages the sweep visits: top tab and sub-tab ("" when none).
struct SweepPage {
    std::string top, sub;
};
std::vector<SweepPage> sweepPages();

}  // namespace port::menu
