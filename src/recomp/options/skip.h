#pragma once
// Cutscene skip and fast-forward as the runtime core sees them.

namespace recomp::skip {

// Counts the guest frame; true when this frame is skipped (no present, no hand-off).
bool onGuestFrame();
// The guest frame counter: frames completed by the game's main loop, 0
// before the game runs (the clock of frame-numbered logs and schedules).
unsigned frameNumber();
// Game-speed multiplier: the fast-forward speed while it is active, else 1.0.
double speedFactor();
// True while fast-forward drops this game frame's drawing.
bool frameSkipFlag();

}  // namespace recomp::skip
