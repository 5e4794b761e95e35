#pragma once
// Start-up of the GX side of graphics: the command processor on the FIFO,
// the draw path as its consumer, the pipeline runtime with the resolver the
// recording asks for pipeline ids, and the replay's executor of GX draws.
// The platform's entry points call these; tests bring the device up and
// call them the same way.
#include "prism/gfx/draw_params.h"
#include "prism/pipeline/gx_draw.h"

namespace prism::gx_startup {

// After gfx::initialize and before gx::fifo::init (the processor is
// installed while the FIFO is idle).
void start_gx_graphics();
// After the FIFO is shut down and the render worker is idle, before the
// frame core and the device go.
void stop_gx_graphics();
bool gx_graphics_started();

// The GX side of each frame. Begin: after gfx::begin_frame succeeded, the
// pipeline runtime's frame step and the FIFO's frame start. End: before
// gfx::end_frame, the FIFO drained, the GX frame closed, the texture cache's
// frame end, the recording finished, then the pipeline runtime's frame end
// (builds that run on this thread, before the worker needs them).
void gx_graphics_begin_frame();
void gx_graphics_end_frame();

// The executor's view of a recorded draw record.
pipeline::GxDraw gx_draw_from_params(const gfx::DrawParams& params);
// The executor installed for GX Draw commands: unpacks the record and
// encodes it.
void replay_gx_draw(const void* data, WGPURenderPassEncoder encoder, const gfx::RenderPass& pass);

}  // namespace prism::gx_startup
