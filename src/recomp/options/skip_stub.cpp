// The gameplay options as they are now: no skipping, normal speed.
#include <atomic>

#include "src/recomp/options/skip.h"

namespace recomp::skip {

namespace {
std::atomic<unsigned> g_frames{0};
}  // namespace

bool onGuestFrame() {
    g_frames.fetch_add(1);
    return false;
}
unsigned frameNumber() { return g_frames.load(); }
double speedFactor() { return 1.0; }
bool frameSkipFlag() { return false; }

}  // namespace recomp::skip
