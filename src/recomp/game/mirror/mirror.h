#pragma once
// The mirror world as co-op sees it. The mirrored picture, controls and map
// are not built yet; what is here is the request and the co-op HUD step.

#include "src/recomp/ctx.h"

namespace recomp::mirror {

// The mirror world is asked for (QV_MIRROR, read once: on unless its first
// character is '0') and the game-play scene is current. Co-op then swaps the
// halves of its split view.
bool shown();
// The mirror world's step first in co-op's per-view HUD hook (r3 the view).
void hudStep(Ctx& c, u32 view);
// Around the game's world-table draw (fn_80015BDC): the mirror variant's
// table words go into guest memory before it, its pending flag is cleared
// after it. Nothing while the mirror world is not built.
void patchGuestTable(Ctx& c);
void clearPending();

// Test support: read QV_MIRROR again.
void reloadForTests();

}  // namespace recomp::mirror
