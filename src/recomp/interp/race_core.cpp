// The vertex race watch as the runtime core calls it from every watched
// store: two entry points the interpolation installs; until then (and
// without it) nothing is watched.
#include <atomic>

#include "src/recomp/interp/interp.h"

namespace recomp::interp {

namespace {
std::atomic<bool (*)()> g_watch{nullptr};
std::atomic<bool (*)(u32, int)> g_check{nullptr};
}  // namespace

void installRaceWatch(const RaceWatch& entries) {
    g_watch.store(entries.watch);
    g_check.store(entries.check);
}

bool vtxRaceWatch() {
    bool (*fn)() = g_watch.load(std::memory_order_relaxed);
    return fn && fn();
}

bool checkVertexRace(u32 address, int size) {
    bool (*fn)(u32, int) = g_check.load(std::memory_order_relaxed);
    return fn && fn(address, size);
}

}  // namespace recomp::interp
