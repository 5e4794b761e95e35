#pragma once
// The guest graphics bridge as the runtime core sees it.

#include "recomp/ctx.h"

namespace recomp::gx {

// One guest store of 1, 2 or 4 bytes to the write-gather pipe; the value
// holds the stored bits in its low `size` bytes.
void pipeWrite(u32 value, int size);
// The bridge's end of a game frame.
void endGameFrame();

}  // namespace recomp::gx
