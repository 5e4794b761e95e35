#pragma once
// The Enhancements > Silly page: Ollo's size, wobble, paper mode and
// clothes, and the world's ghosts, disco, voice and treasure, edited in
// [silly_ollo] and [silly_world] in place (so the game sees each change at
// once) and saved when an edit ends: a slider when it is let go, a checkbox
// or button when clicked, a colour when its picker's edit ends or a swatch
// is chosen. Main thread, inside an ImGui frame.

namespace port::menu {

// The whole page; true when a change could not be saved (the menu writes it
// later).
bool drawSilly(bool startScreen);
// Its player part and its world part; true when something changed this
// frame (saved then).
bool drawSillyPlayer();
bool drawSillyWorld();

}  // namespace port::menu
