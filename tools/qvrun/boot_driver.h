#pragma once
// Boots the loaded title the way the shell does (boot thread, OSInit,
// retrace thread, __init_user, main) and returns main's result; or runs it
// on the frame road with the graphics platform on a headless device.

#include <string>

#include "src/recomp/ctx.h"
#include "support/result.h"
#include "tools/qvrun/frame_road.h"

namespace qvrun {

// The hooks-list line that lets the driver see main's result.
inline constexpr const char* kMainHookLine = "main us pal\n";

// Registers the hook on main; call after the module is loaded.
void installMainHook();
// Runs host steps until the game has finished; returns main's r3 (0 when
// main never returned).
recomp::u32 runGuestMain();

// Runs game frames 1 .. `frames`; with a screenshot path, the picture of the
// last one is written there as a PPM. Fails when the title ended first or the
// picture was not written. Ends the guest threads. With a clock, each game
// frame's end is sampled into it.
support::Result<> runGuestFrames(unsigned frames, const std::string& screenshot, FrameClock* clock = nullptr);

}  // namespace qvrun
