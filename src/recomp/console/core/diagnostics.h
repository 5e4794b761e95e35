#pragma once
// What the boot-time switches decided, for the function-entry trace.

#include "src/recomp/ctx.h"

namespace recomp::diag {

// Marks a function entry in the coverage map; writes its address to the
// coverage file the first time.
void coverageEnter(u32 addr);
// The forced seed for the game's srand, when QV_TEST_SEED is set.
bool seedOn();
u32 seedValue();
// True when the entry to addr is to be logged as a "[trace]" line.
bool traceLogs(u32 addr);

}  // namespace recomp::diag
