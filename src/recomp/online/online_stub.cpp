// Online play keeps only the start mode.
#include <atomic>

#include "src/recomp/online/online.h"

namespace recomp::online {
namespace {
std::atomic<int> g_startMode{0};
}

void setStartMode(int mode) { g_startMode.store(mode); }
int startMode() { return g_startMode.load(); }

Config config() {
    Config c;
    c.mode = startMode();
    return c;
}

}  // namespace recomp::online
