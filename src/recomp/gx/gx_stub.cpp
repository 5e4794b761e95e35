// The graphics bridge drops the pipe's bytes.
#include "recomp/gx/gx.h"

namespace recomp::gx {

void pipeWrite(u32, int) {}
void endGameFrame() {}

}  // namespace recomp::gx
