#pragma once
// GX render state (depth, blend and logic ops, write masks, cull mode) as
// WebGPU render pipelines. Depth is reversed: GX LESS becomes Greater and
// the depth buffer clears to 0, which keeps precision where GX has it.
#include <cstddef>
#include <cstdint>

#include "prism/command_processor/pipeline_config.h"
#include "prism/gfx/render_target_layout.h"
#include "prism/pipeline/gx_pipeline_build.h"
#include "prism/webgpu/webgpu.h"

namespace prism::draw {

// The mappings; each value out of range is fatal.
WGPUCompareFunction depth_compare(uint32_t gx_compare);
// A GX blend factor on the source (or destination) side of the equation.
WGPUBlendFactor blend_factor(uint32_t gx_factor, bool source_side);
WGPUCullMode cull_mode(uint32_t gx_cull);
// Colour and alpha equations for the config's blend mode; `kind` 2 reads
// the shader's second colour output for source alpha.
WGPUBlendState blend_state(const command_processor::PipelineConfig& config, uint8_t kind);
// Depth bias as the pipeline takes it: negated (depth is reversed) and
// rounded away from zero into the integer range; NaN gives 0.
int32_t depth_bias_units(float bias);

// The pipeline layout used is the GX pipeline layout (texture_bindings.h).
WGPURenderPipeline create_render_pipeline(const command_processor::PipelineConfig& config,
                                          const gfx::RenderTargetLayout& layout,
                                          const pipeline::GxPipelineVariant& variant,
                                          const WGPUVertexBufferLayout* vertex_buffers, size_t vertex_buffer_count,
                                          WGPUShaderModule module, const char* label);

}  // namespace prism::draw
