#pragma once
// The key object of the particle-stream element being drawn right now, 0
// none. The stream hook sets it around the game's element routine; the
// object draw hook that runs inside it keys its scope by it. Guest threads,
// one at a time.

#include "src/recomp/ctx.h"

namespace recomp::interp {

u32 streamElementNow();
void setStreamElementNow(u32 object);

}  // namespace recomp::interp
