#pragma once
// The start screen on the platform's window: its pages drawn with ImGui and
// its own frame loop.
#include <string>

#include "port/start/start_screen.h"

struct PrismEvent;

namespace setup {

// Runs the start screen until the player starts the game (true, with the
// choice) or quits (false). The saved disc paths come from install.ini.
bool runStartScreen(const LaunchOptions& options, StartChoice& choice);

// The "##setup" window with the page of the screen's state; button presses
// go to the screen's actions.
void drawStartScreen(StartScreen& screen);
// The logo, or the product name as large text when there is none.
void drawStartLogo();
// One centred, wrapped line of text.
void drawCenteredText(const char* text, const float colour[4]);

// The platform's open-file dialog for a slot, at the folder of its path.
void openDiscDialog(StartScreen& screen, int slot, const std::string& slotPath);
// The dialog's callback (any thread): `userdata` names the screen and slot.
void onDiscDialogResult(void* userdata, const char* const* list, const char* error);
// A dialog answer that arrives after the screen is gone is dropped.
void forgetDiscDialogs(StartScreen& screen);

// One update's events as the screen needs them (quit, dropped files).
FrameInput readEvents(const PrismEvent* events);

}  // namespace setup
