#pragma once
// Building GX render pipelines on the WebGPU device, with one process-wide
// map of shader modules so that configurations differing only in render
// state compile their WGSL once.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "prism/pipeline/pipeline_cache.h"

namespace prism::pipeline {

// What one render pipeline of a configuration writes.
struct GxPipelineVariant {
    uint8_t alpha_mode = 0;  // 0 normal, 1 separate alpha, 2 dual-source blending
    uint8_t color_write = 0;
    uint8_t alpha_write = 0;
    uint8_t depth_write = 0;
};

// How a configuration splits into pipelines on a device.
struct GxBuildPlan {
    bool alpha_pipeline = false;  // build the (1, 0, 1, 0) alpha pipeline first
    GxPipelineVariant main;
};
GxBuildPlan plan_gx_build(const command_processor::PipelineConfig& config, const gfx::RenderTargetLayout& layout,
                          bool dual_source);

// Makes the render pipeline of one variant of a GX key from its shader
// module (the GX render-state translation of the draw layer plugs in here).
using GxRenderPipelineCreator = std::function<WGPURenderPipeline(const PipelineKey&, const GxPipelineVariant&,
                                                                 WGPUShaderModule, const char* label)>;
void set_gx_render_pipeline_creator(GxRenderPipelineCreator creator);

CompiledPipeline build_gx_pipeline(const PipelineKey& key);
webgpu::Ref<WGPURenderPipeline> build_gx_pipeline_variant(const PipelineKey& key, const GxPipelineVariant& variant,
                                                          const char* name);

inline constexpr size_t kMaxShaderModules = 384;
void clear_shader_module_cache();
void trim_shader_module_cache();
void shader_module_cache_size(gfx::MemoryStats& stats);

}  // namespace prism::pipeline
