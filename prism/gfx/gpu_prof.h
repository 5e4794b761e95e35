#pragma once
// Optional GPU time per pass and encoder zone (PRISM_GPU_PROFILE=<seconds>).
#include "prism/webgpu/webgpu.h"
#include "prism/gfx/frame.h"

namespace prism::webgpu::gpu_prof {

// Report interval from the environment text: unset -> 0 (off), a positive
// number -> that, anything else -> 5.
double interval_from_env(const char* text);

void initialize(WGPUDevice device, bool has_timestamps);
void shutdown();
bool enabled();
// Timestamp writes for a pass, or null when off or the ring of 8 is full.
const WGPUPassTimestampWrites* pass_timestamps(const char* name);
void begin_frame();
void resolve(WGPUCommandEncoder encoder);
void after_submit(gfx::AfterSubmitList& callbacks);

}  // namespace prism::webgpu::gpu_prof
