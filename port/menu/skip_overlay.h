#pragma once
// The cutscene skip's overlay, once per host frame from the menu's frame:
// samples the Tab key for fast-forward and draws the black screen with
// "Skipping..." while a skip runs, or ">> Fast-forward" while Tab is held.
#include "prism/sdl/sdl3.h"

namespace port::menu {

void drawSkipOverlay();
// The window's key events (main thread): Tab (scancode 43) down or up.
void noteSkipKey(const prism::sdl::SDL_Event& event);

}  // namespace port::menu
