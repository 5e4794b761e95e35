#pragma once
// The cutscene skip's overlay, once per host frame from the menu's frame:
// samples the Tab key for fast-forward and draws the black screen with
// "Skipping..." while a skip runs, or ">> Fast-forward" while Tab is held.
namespace port::menu {

void drawSkipOverlay();

}  // namespace port::menu
