// The gameplay options as they are now: no skipping, normal speed.
#include <atomic>

#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/options/skip.h"

namespace recomp::skip {

bool skipsFrame() { return false; }
bool frameSkipFlag() { return false; }

// Kept for the skipping to read once it is built.
std::atomic<bool> g_autoSkip{false};
void setAutoSkip(bool on) { g_autoSkip.store(on, std::memory_order_relaxed); }
bool autoSkip() { return g_autoSkip.load(std::memory_order_relaxed); }

void connectConsole() { frame::setFrameSkip(&skipsFrame); }

}  // namespace recomp::skip
