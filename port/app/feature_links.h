#pragma once
// What the program hands the game's features at start-up besides the
// runtime's hooks: the display's refresh rate for the frame hand-off and
// pacing, the frame dumps for the interpolated presents, the vertex-snapshot
// setting, and the co-op views for the mouse-look camera. Call once, before
// any guest thread; calling again does nothing.

namespace port {

void linkFeatures();

}  // namespace port
