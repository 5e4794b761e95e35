#pragma once
// Boots the loaded title the way the shell does (boot thread, OSInit,
// retrace thread, __init_user, main) and returns main's result.

#include "recomp/ctx.h"

namespace qvrun {

// The hooks-list line that lets the driver see main's result.
inline constexpr const char* kMainHookLine = "main us pal\n";

// Registers the hook on main; call after the module is loaded.
void installMainHook();
// Runs host steps until the game has finished; returns main's r3 (0 when
// main never returned).
recomp::u32 runGuestMain();

}  // namespace qvrun
