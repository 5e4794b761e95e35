#pragma once
// Between the mirror's state and its hooks.

#include "src/recomp/ctx.h"

namespace recomp::mirror {

// The original through the program's Umbravale-flag wrapper (plain without one).
void runMirrored(Ctx& c, const char* name);
// Forgets the hooks' once-only log lines and their per-call state.
void resetHooksForTests();

}  // namespace recomp::mirror
