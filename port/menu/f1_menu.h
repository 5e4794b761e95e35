#pragma once
// The F1 menu: a Dear ImGui window drawn over the game whose pages change
// the settings record while the game runs, the notices and overlays drawn
// every frame, and the test harness that drives the menu without a person.
// Everything here runs on the main thread inside an ImGui frame.
//
// Adding a page:
//  1. Write `bool drawMyPage(bool startScreen)` in a file of its own under
//     port/menu (or beside the feature it tunes). It draws its rows with the
//     widgets of port/menu/widgets.h, edits port::settings() in place and
//     returns true when it changed a value; the driver then writes
//     settings.ini when the menu closes.
//  2. Name it in the tab tree in port/menu/pages.cpp, in place of the note
//     its tab shows until the feature is built, or as a new top tab or
//     sub-tab ("Visuals", "Enhancements"). Mark whether the start screen
//     shows it.
// The click script opens it by its labels ("open=Visuals/My page"), and the
// ID sweep visits it without further work.
#include "prism/sdl/sdl3.h"

namespace port::menu {

// Start-up, after the window exists: settings, the menu-size handler, the
// display settings, and QV_MENU / the ID check opening the menu.
void init();
// Render scale, fullscreen, focus pause and background input from the
// settings; at start-up, after "Restore defaults" and from the pages.
void applyDisplaySettings();
// Once per display frame, after the game's frame: the overlays, the
// notices and, when open, the menu window.
void drawFrame();
// Every event of the window pump: F1 toggles, Escape closes.
void onKeyEvent(const prism::sdl::SDL_Event& event);

// True while the menu (or the model viewer) is open: the game ignores
// game input then.
bool blocksGameInput();
bool isOpen();
// Set once by "Quit" in the menu; the main loop then shuts down.
bool quitRequested();
// Writes settings.ini when a page changed a setting since the last save.
void saveIfDirty();

// The start screen's settings view and Updates page, inside its own window;
// both save in the frame a value changed.
void drawStartScreenSettings();
void drawStartScreenUpdates();
// The tab tree; on the start screen only the tabs it shows.
void drawTabs(bool startScreen);

}  // namespace port::menu
