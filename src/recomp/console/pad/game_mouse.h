#pragma once
// The game's 640x480 menu of four items, driven by the host mouse: hovering
// an item walks the game's selection to it with D-pad left and right, a left
// click on one walks to it and presses A, a right click presses B. It reads
// the game's mode word and menu object and never writes guest memory; it
// adds buttons to port 1's record (index 0) inside PADRead. Guest thread.
#include "prism/pad/pad.h"

namespace recomp::pad {

// Once per PADRead, after the bindings and the controls filled the records
// and before they go to the guest: the item under the mouse, or -1.
int applyGameMouse(prism::pad::HostPadStatus* status);

// Test support: the state as at start, and the script read again.
void resetGameMouseForTests();

}  // namespace recomp::pad
