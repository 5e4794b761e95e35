// Frame interpolation records no tapes and checks no races: every present
// shows the newest game frame alone.
#include <atomic>

#include "src/recomp/interp/interp.h"

namespace recomp::interp {

namespace {
std::atomic<u32> g_presents{0}, g_tapes{0};
}  // namespace

void beginTape() {}
void endTape(u32) { g_tapes.fetch_add(1); }
void present(bool) { g_presents.fetch_add(1); }
PresentInfo lastPresentInfo() { return {g_presents.load(), g_tapes.load(), 1.0f}; }
void reset() {}
bool vtxRaceWatch() { return false; }
bool checkVertexRace(u32, int) { return false; }

}  // namespace recomp::interp
