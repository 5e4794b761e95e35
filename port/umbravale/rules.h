#pragma once
// The hooks that play Umbravale by the other release's rules: the heart
// thresholds, the Babblet's and the Skarrow's mechanics, the state timer,
// the damaging floor, the European-only code kept from the flag, and the
// lab menu's choice box kept on screen.

namespace port::umbravale {

// Registers them by the game's names; once at start-up, before the game
// module loads (port::connectRuntime).
void registerRulesHooks();

}  // namespace port::umbravale
