#pragma once
// The game's lighting features as other units see them. So far: where the
// game keeps its current camera view matrix, which the interpolation's view
// noting reads.

#include "src/recomp/ctx.h"

namespace recomp::lights {

// Guest address of the game's current 3x4 camera view matrix (rows of four
// floats, big-endian), in the running release; 0 when the release has none.
u32 viewMatrixAddress();

}  // namespace recomp::lights
