// The model viewer keeps only its open flag.
#include <atomic>

#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/viewer/viewer.h"
#include "support/environment.h"

namespace recomp::viewer {
namespace {
std::atomic<bool> g_open{false};

bool interpolates() {
    // Read on the first call and kept, so later changes to the environment have no effect; unset
    // means lockstep.
    static const bool on = support::envSwitch("QV_VIEWER_INTERP").value_or(false);
    return on;
}
}  // namespace

bool isOpen() { return g_open.load(); }
void setOpen(bool open) { g_open.store(open); }
bool holdsLockstep() { return !interpolates() && isOpen(); }

// Hands over the function, not its present answer, so opening or closing the viewer later still
// counts.
void connectConsole() { frame::setLockstepHold(&holdsLockstep); }

}  // namespace recomp::viewer
