#pragma once
// Boots the loaded title the way the shell does (boot thread, OSInit,
// retrace thread, __init_user, main) and returns main's result; or runs it
// on the frame road with the graphics platform on a headless device.

#include <string>

#include "prism/pipeline/pipeline_cache.h"
#include "src/recomp/ctx.h"
#include "support/result.h"

namespace qvrun {

// The hooks-list line that lets the driver see main's result.
inline constexpr const char* kMainHookLine = "main us pal\n";

// Registers the hook on main; call after the module is loaded.
void installMainHook();
// Runs host steps until the game has finished; returns main's r3 (0 when
// main never returned).
recomp::u32 runGuestMain();

// The frame road: the GX FIFO and its command processor, and one lockstep
// game frame per host frame, each recorded, submitted and presented by the
// render worker. Headless: the graphics device with no window (640 x 480).
// Window: the program's own path, the platform's window (640 x 480) with its
// surface, events and present. With an aspect above 0 the picture is that
// much wider (480 high); the widescreen unit follows the picture's shape the
// way the program's main loop makes it, as the command line and settings say.
enum class Road { Headless, Window };
// Brings the device up; fails when there is none. The shader and pipeline
// caches are the program's (port::cacheDir: QV_CACHE_DIR or the data
// folder), so a second run of a title finds the pipelines of the first.
support::Result<> startFrameRoad(Road road, float aspect = 0);
// What a run on the frame road tells about its pipelines: the status at
// start (the known configurations loaded from the cache) and after the last
// frame, and when the first frame's picture was done: in seconds from the
// start of the frame road (device and caches included), and from the start
// of the game's frames.
struct FrameRoadFigures {
    prism::gfx::PipelineCacheStatus at_start;
    prism::gfx::PipelineCacheStatus at_end;
    double first_frame_s = 0;
    double first_frame_in_loop_s = 0;
};
// Runs game frames 1 .. `frames`; with a screenshot path, the picture of the
// last one is written there as a PPM. Fails when the title ended first or the
// picture was not written. Ends the guest threads.
support::Result<> runGuestFrames(unsigned frames, const std::string& screenshot, FrameRoadFigures* figures = nullptr);

}  // namespace qvrun
