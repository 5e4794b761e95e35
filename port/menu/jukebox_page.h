#pragma once
// The jukebox's section of the Sound page: the list of the disc's music
// sequences with a Play button each, and "Stop music". The jukebox itself
// (src/recomp/console/audio/jukebox.h) starts them on the game's next frame.
namespace port::menu::jukebox {

void drawPage();

// The QV_JUKEBOX_UI script: presses the page's buttons at game frames
// ("stop@frame" or "<sequence>@frame", comma-separated).
void setUiScript(const char* text);
bool uiStepDue();
// Called after each of the page's buttons with its value (0 for "Stop
// music", else the sequence id): acts when the due item names it.
void uiStep(int value);

}  // namespace port::menu::jukebox
