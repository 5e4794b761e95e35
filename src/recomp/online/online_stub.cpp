// Stand-in until online play lands: the start mode is only kept.
#include <atomic>

#include "recomp/online/online.h"

namespace recomp::online {
namespace {
std::atomic<int> g_startMode{0};
}

void setStartMode(int mode) { g_startMode.store(mode); }
int startMode() { return g_startMode.load(); }

}  // namespace recomp::online
