#pragma once

namespace recomp::viewer {

// Whether the model viewer window is open.
bool isOpen();
void setOpen(bool open);
// True while the open viewer keeps the presents in lockstep with the game
// (QV_VIEWER_INTERP lets them interpolate).
bool holdsLockstep();

// Puts holdsLockstep in the frame hand-off's hook; once at start-up.
void connectConsole();

}  // namespace recomp::viewer
