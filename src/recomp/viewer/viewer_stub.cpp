// The model viewer keeps only its open flag.
#include <atomic>

#include "src/recomp/viewer/viewer.h"

namespace recomp::viewer {
namespace {
std::atomic<bool> g_open{false};
}

bool isOpen() { return g_open.load(); }
void setOpen(bool open) { g_open.store(open); }

}  // namespace recomp::viewer
