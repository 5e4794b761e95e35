#pragma once
// Replaying one recorded render pass onto the pass encoder the render worker
// opened: viewports and scissors made valid for the target, draws through
// their callbacks, custom draws through the registry. A recorded value that
// WebGPU would reject is never passed on: one validation error would cost
// the whole frame's command buffer.
#include <cstdint>

#include "prism/gfx/render_pass.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx {

void execute_pass_commands(WGPURenderPassEncoder encoder, const RenderPass& pass);

// Sets `pipeline` unless it is the one last set by the worker.
void set_pipeline(WGPURenderPassEncoder encoder, WGPURenderPipeline pipeline);
// Forgets that record; code that sets pipelines of its own on a pass
// encoder calls it before handing the encoder back.
void forget_bound_pipeline();
// Looks the id up and sets its pipeline; false when it is not available
// (the caller drops its draw for this frame).
bool bind_single_pipeline(PipelineId id, WGPURenderPassEncoder encoder);

// Where bind_single_pipeline finds built pipelines (the pipeline runtime
// installs its lookup; null: none is ever available). `second` is set for
// pipelines that come as a pair.
using PipelineLookup = bool (*)(PipelineId id, WGPURenderPipeline& first, WGPURenderPipeline& second);
PipelineLookup set_pipeline_lookup(PipelineLookup lookup);

// The texture bind group every pass starts with as group 2 (null: none);
// a reference is taken.
void set_default_texture_bind_group(WGPUBindGroup group);

// Grows whenever the replay hands the encoder to code that may have changed
// any binding (pass start, a draw callback that is not the GX executor, a
// custom draw). The GX executor keeps what it bound only while this stays
// the same.
uint64_t encoder_state_generation();

// A pass of other code's own that replays recorded GX draws: group 0 and
// the default group 2 bound, the generation moved on (nothing bound before
// counts).
void begin_foreign_gx_pass(WGPURenderPassEncoder encoder);

// The viewport as it reaches SetViewport: inside the W x H target, sizes
// positive, depths in [0, 1] and ordered, reversed (min = 1 - far,
// max = 1 - near). False when a value is not finite: the viewport is
// dropped and the previous one stays.
struct ReplayViewport {
    float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};
bool sanitize_viewport(const ViewportPayload& v, uint32_t width, uint32_t height, ReplayViewport& out);
// The scissor cut to the W x H target.
ScissorPayload clamp_scissor(const ScissorPayload& s, uint32_t width, uint32_t height);

}  // namespace prism::gfx
