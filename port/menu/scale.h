#pragma once
// One size for the menu, its text and every other ImGui overlay: picked each
// frame from the window and the display (Auto) or taken from
// interface.menu_scale, with fonts rebuilt at the matching pixel size, the
// style scaled, and windows laid out at another size resized around a point
// so they keep their place. The size each window was last laid out at lives
// in imgui.ini under "[QVUiScale][<window>]". Main thread only.
#include <imgui.h>

#include <cstdint>
#include <string>

#include "prism/platform/window.h"

namespace port::menu {

// The offered sizes in percent; the menu slider's indexes 1 to 8 (0 is Auto).
inline constexpr unsigned kOfferedSizes[] = {75, 100, 125, 150, 175, 200, 250, 300};
inline constexpr const char* kScaleHandlerName = "QVUiScale";

// The largest offered step of 100 and above not above 100 x + 0.5, else 75.
unsigned stepPercent(double x);
// The offered size nearest a stored value (the smaller of two as near).
unsigned nearestOfferedSize(int value);
// Index 1 to 8 of that size.
int offeredIndex(int value);

// The sizes of one frame, from the window size record and the settings.
struct ScaleInput {
    double width = 0, height = 0;  // the window's size (logical)
    double fbWidth = 0;            // framebuffer width
    double displayScale = 0;       // the display's scale (0: unknown)
    bool steamDeck = false;
    bool startScreen = false;
    int menuScale = 0;  // interface.menu_scale (0 Auto)
};
struct ScaleResult {
    unsigned size = 100, autoSize = 100, fitSize = 100;
    float scale = 1.0f;
    double density = 1.0;
    bool densityClamped = false;
};
ScaleResult computeScale(const ScaleInput& in);

// Once per run: stores the start-screen flag and installs the ini handler
// and the per-frame computation (the start screen passes true).
void installScaleHandler(bool startScreen);
// The per-frame computation, called by the ImGui layer before it scales the
// display.
void onNewFrame(const prism::platform::WindowSize* size);

float scale();
ImFont* largeFont();
unsigned sizePercent();
unsigned autoSizePercent();
unsigned fitSizePercent();
// True when the SteamDeck variable is set, not empty and not "0".
bool onSteamDeck();

// Where the next size change of that window is centred.
void setScaleAnchor(const char* title, const ImVec2& point);
// Right before a window's Begin: sizes at 100 % (default and minimum) made
// the size in effect, and a window laid out at another size resized around
// its anchor, kept on the display.
void prepareWindow(const char* title, const ImVec2& defaultSize, const ImVec2& minimumSize);
// The "Menu size" row of Visuals > General; true when it changed the setting.
bool drawMenuSize();

// A window's record: its name, the scale read from imgui.ini (0: none) and
// the scale it was last laid out at (0: never).
struct WindowScaleRecord {
    std::string name;
    float iniScale = 0.0f;
    float laidOutAt = 0.0f;
};
// The record of a title (null when none); for tests and the ini text.
const WindowScaleRecord* findScaleRecord(const char* title);
// Forgets the records, the fonts and the style base (tests).
void resetScaleForTest();

}  // namespace port::menu
