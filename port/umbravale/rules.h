#pragma once
// The hooks that play Umbravale by the other release's rules: the heart
// thresholds, the Babblet's and the Skarrow's mechanics, the state timer,
// the damaging floor, the rooms' darkness (with the lightning aid around the
// room update), the Babblet's balls, the rocking horse, the movement mode
// ("always ride the Hoovrix" and the Mobbeth mode), the European-only code
// kept from the flag, and the lab menu's choice box kept on screen.
#include "src/recomp/ctx.h"

namespace port::umbravale {

// Registers them by the game's names; once at start-up, before the game
// module loads (port::connectRuntime).
void registerRulesHooks();
// Before the game's player update (r3 the player actor): the movement mode
// on the USA game, and QV_UB_TRACE_OLLO's trace on both.
void playerMovementMode(recomp::u32 actor);

}  // namespace port::umbravale
