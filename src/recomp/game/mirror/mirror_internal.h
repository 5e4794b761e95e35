#pragma once
// Between the mirror's state and its hooks.

#include "src/recomp/ctx.h"

namespace recomp::mirror {

// The runtime patch that sends the map marker's call (0x8002B034) to the
// stub fn_80164F58, whose hook draws the marker at the mirrored position.
inline constexpr u32 kMarkerPatch = 60;

// The original through the program's Umbravale-flag wrapper (plain without one).
void runMirrored(Ctx& c, const char* name);
// Forgets the hooks' once-only log lines and their per-call state.
void resetHooksForTests();

}  // namespace recomp::mirror
