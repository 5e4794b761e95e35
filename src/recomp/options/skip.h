#pragma once
// Cutscene skip and fast-forward as the runtime core sees them.

namespace recomp::skip {

// Counts the guest frame; true when this frame is skipped (no present, no hand-off).
bool onGuestFrame();
// Game-speed multiplier: the fast-forward speed while it is active, else 1.0.
double speedFactor();
// True while fast-forward drops this game frame's drawing.
bool frameSkipFlag();
// Game frames the game's main loop has completed (0 before it runs): the
// clock of the test schedules.
unsigned frameNumber();

}  // namespace recomp::skip
