#pragma once
// Puts the game's features in the hooks the console's stand-in offers: the
// graphics bridge in the pipe and the frame's end, the interpolation in the
// frame hand-off's tapes and the store watch, the cutscene skip and the model
// viewer in the hand-off's phases, the developer tools' player flags in the
// player update. Call once at start-up before any guest thread; calling
// again does nothing.

namespace port {

void connectFeatures();

}  // namespace port
