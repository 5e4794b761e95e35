#pragma once
// The boss tooling as the co-op step sees it: a reset at each map set-up and
// a step after the game's per-frame view update.

#include "src/recomp/ctx.h"

namespace recomp::boss {

void onMapSetup();
void frame(Ctx& c);

}  // namespace recomp::boss
