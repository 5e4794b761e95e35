// Stand-in until the gameplay options land: no skipping, normal speed.
#include "recomp/options/skip.h"

namespace recomp::skip {

bool onGuestFrame() { return false; }
double speedFactor() { return 1.0; }

}  // namespace recomp::skip
