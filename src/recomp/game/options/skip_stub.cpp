// The gameplay options as they are now: no skipping, normal speed.
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/options/skip.h"

namespace recomp::skip {

bool skipsFrame() { return false; }
bool frameSkipFlag() { return false; }

void connectConsole() { frame::setFrameSkip(&skipsFrame); }

}  // namespace recomp::skip
