#pragma once
// The viewer window's camera controls on the shared state: the switch
// between orbit and fly that keeps the view, the Fit action, and the mouse
// and keys over the game picture.
#include <array>

#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

// Orbit <-> fly on a state the caller holds the lock for; nothing when the
// mode does not change. The view direction stays the same.
void setCameraMode(ViewerState& s, bool fly);
// Under the lock.
void setCameraMode(bool fly);
// Leaves fly mode, zoom 1 and a picture fit in the next guest frame: on a
// state the caller holds the lock for, or under the lock.
void requestFit(ViewerState& s);
void requestFit();

// One frame of mouse and keys over the picture (not over a window).
struct PictureInput {
    bool mouseFree = false;     // the user interface does not want the mouse
    bool keyboardFree = false;  // nor the keyboard
    bool leftDrag = false, rightDrag = false;
    float dx = 0, dy = 0, wheel = 0;
    bool shift = false;
    bool w = false, a = false, s = false, d = false, q = false, e = false;
};
void applyPictureInput(ViewerState& s, const PictureInput& in);

// The orbit camera's eye.
std::array<float, 3> orbitEye(const ViewerState& s);

}  // namespace recomp::viewer
