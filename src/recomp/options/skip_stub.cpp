// The gameplay options as they are now: no skipping, normal speed.
#include "src/recomp/options/skip.h"

namespace recomp::skip {

bool onGuestFrame() { return false; }
double speedFactor() { return 1.0; }
bool frameSkipFlag() { return false; }

}  // namespace recomp::skip
