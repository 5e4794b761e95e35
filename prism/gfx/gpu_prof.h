#pragma once
// Optional GPU time per pass and encoder zone (PRISM_GPU_PROFILE=<seconds>).
#include <optional>

#include "prism/gfx/frame.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx::gpu_prof {

// Report interval from the switch's number: none (unset, or not a number) ->
// 0 (off), a positive number -> that, any other number -> 5.
double interval_from_env(std::optional<double> seconds);

void initialize(WGPUDevice device, bool has_timestamps);
void shutdown();
bool enabled();
// Timestamp writes for a pass, or null when off or the ring of 8 is full.
const WGPUPassTimestampWrites* pass_timestamps(const char* name);
void begin_frame();
void resolve(WGPUCommandEncoder encoder);
void after_submit(gfx::AfterSubmitList& callbacks);

// One frame's figures from its resolved timestamps (begin, end pairs in
// nanoseconds; a pair whose end is not after its begin was not written):
// busy is the time covered by at least one zone, so nested or overlapping
// zones count once; span runs from the first begin to the last end, idle
// gaps between zones included.
struct FrameTimes {
    double busy_ms = 0;
    double span_ms = 0;
};
FrameTimes frame_times(const uint64_t* stamps, uint32_t pairs);

}  // namespace prism::gfx::gpu_prof
