// The gameplay options as they are now: no skipping, normal speed, and the
// guest frame counter.
#include "src/recomp/options/skip.h"

#include <atomic>

namespace recomp::skip {
namespace {
std::atomic<unsigned> g_frame{0};
}

// Counted before the (absent) skip step would run.
bool onGuestFrame() {
    g_frame.fetch_add(1, std::memory_order_relaxed);
    return false;
}
unsigned frameNumber() { return g_frame.load(std::memory_order_relaxed); }
double speedFactor() { return 1.0; }
bool frameSkipFlag() { return false; }

}  // namespace recomp::skip
