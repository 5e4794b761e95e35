// Stand-in until the graphics bridge lands: pipe bytes are dropped.
#include "recomp/gx/gx.h"

namespace recomp::gx {

void pipeWrite(u32, int) {}
void endGameFrame() {}

}  // namespace recomp::gx
