#pragma once
// Boots the loaded title the way the shell does (boot thread, OSInit,
// retrace thread, __init_user, main) and returns main's result; or runs it
// on the frame road with the graphics platform on a headless device.

#include <string>

#include "prism/pipeline/pipeline_cache.h"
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

// What a run on the frame road tells about its pipelines: the status at
// start (the known configurations loaded from the cache) and after the last
// frame, and when the first frame's picture was done: in seconds from the
// start of the frame road (device and caches included), and from the start
// of the game's frames.
struct FrameRoadFigures {
    prism::pipeline::PipelineCacheStatus at_start;
    prism::pipeline::PipelineCacheStatus at_end;
    double first_frame_s = 0;
    double first_frame_in_loop_s = 0;
};
// The frame road of the game's frames: with an aspect above 0 the picture is
// that much wider (480 high); the widescreen unit follows the picture's shape
// the way the program's main loop makes it, as the command line and settings
// say.
support::Result<> startGameFrameRoad(Road road, float aspect);
// Runs game frames 1 .. `frames`; with a screenshot path, the picture of the
// last one is written there as a PPM. Fails when the title ended first or the
// picture was not written. Ends the guest threads. With a clock, each game
// frame's end is sampled into it.
support::Result<> runGuestFrames(unsigned frames, const std::string& screenshot, FrameRoadFigures* figures = nullptr,
                                 FrameClock* clock = nullptr);

}  // namespace qvrun
