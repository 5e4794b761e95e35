// Frame interpolation records no tapes and checks no races.
#include "src/recomp/interp/interp.h"

namespace recomp::interp {

void beginTape() {}
void endTape(u32) {}
void present(bool) {}
void reset() {}
bool vtxRaceWatch() { return false; }
bool checkVertexRace(u32, int) { return false; }

}  // namespace recomp::interp
