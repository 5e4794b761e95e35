#pragma once
// Cutscene skip and fast-forward as the frame hand-off and the graphics
// bridge see them. The game's frame count and speed are the frame hand-off's
// (frame.h): fast-forward sets the speed there.

namespace recomp::skip {

// True when this game frame is skipped (no present, no hand-off).
bool skipsFrame();
// True while fast-forward drops this game frame's drawing.
bool frameSkipFlag();

// Events skipped automatically (a campaign command asks for it); any thread.
void setAutoSkip(bool on);
bool autoSkip();

// Puts skipsFrame in the frame hand-off's hook; once at start-up.
void connectConsole();

}  // namespace recomp::skip
