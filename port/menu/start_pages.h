#pragma once
// The menu's pages that the start screen shows inside its own window.

namespace port::menu {

// Settings pages (item width 45% of the window); saves when a value changed.
void drawStartScreenSettings();
// The Updates page; saves when a value changed.
void drawStartScreenUpdates();

}  // namespace port::menu
