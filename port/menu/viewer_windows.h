#pragma once
// The viewers of content left in the game, in the menu: the row of the
// Unused content page (the gallery's and the text archive's buttons, the
// particle test and the character spawn) and their windows, drawn every
// host frame over the game. Main thread, inside an ImGui frame.
namespace port::menu {

void drawRestoredViewerRow(bool playing);
void drawRestoredViewerWindows();

}  // namespace port::menu
