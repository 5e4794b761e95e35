// The model viewer in the frame hand-off: while it is open the presents stay
// in lockstep with the game.
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/viewer/viewer.h"
#include "support/environment.h"

namespace recomp::viewer {
namespace {

bool interpolates() {
    static const bool on = support::envSwitch("QV_VIEWER_INTERP").value_or(false);
    return on;
}

}  // namespace

bool holdsLockstep() { return !interpolates() && isOpen(); }

void connectConsole() { frame::setLockstepHold(&holdsLockstep); }

}  // namespace recomp::viewer
