#pragma once
// The model viewer's window "Model viewer (F4)", once per menu frame from the
// developer overlays while the viewer is open: the disc catalogue's archives
// and models, the display options, the camera and the animation, and the
// mouse and keys over the game picture as camera motion.

namespace recomp::viewer {

void drawWindow();

}  // namespace recomp::viewer
