#pragma once
// The few WebGPU shapes the copy units build again and again: full-screen-
// triangle render pipelines over one bind group layout, buffers with their
// first bytes, and the full-screen triangle's vertex stage.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

namespace prism::copy::copy_gpu {

// One bind group layout entry (visibility: WGPUShaderStage bits).
WGPUBindGroupLayoutEntry sampler_entry(uint32_t binding, uint32_t visibility, WGPUSamplerBindingType type);
WGPUBindGroupLayoutEntry texture_entry(uint32_t binding, uint32_t visibility, WGPUTextureSampleType type,
                                       bool multisampled = false);
WGPUBindGroupLayoutEntry buffer_entry(uint32_t binding, uint32_t visibility, WGPUBufferBindingType type);
webgpu::Ref<WGPUBindGroupLayout> make_layout(const char* label,
                                             std::initializer_list<WGPUBindGroupLayoutEntry> entries);

// One bind group entry, and a bind group of such entries over `layout`.
WGPUBindGroupEntry bind_sampler(uint32_t binding, WGPUSampler sampler);
WGPUBindGroupEntry bind_texture(uint32_t binding, WGPUTextureView view);
WGPUBindGroupEntry bind_buffer(uint32_t binding, WGPUBuffer buffer, uint64_t size, uint64_t offset = 0);
webgpu::Ref<WGPUBindGroup> make_group(const char* label, WGPUBindGroupLayout layout,
                                      std::initializer_list<WGPUBindGroupEntry> entries);

// vs_main / fs_main, triangle list, one colour target, no blending.
webgpu::Ref<WGPURenderPipeline> make_fullscreen_pipeline(const char* label, const char* timer_label,
                                                         WGPUShaderModule module, WGPUBindGroupLayout layout,
                                                         uint32_t target_format, uint32_t sample_count = 1);
webgpu::Ref<WGPUComputePipeline> make_compute_pipeline(const char* label, const char* timer_label,
                                                       WGPUShaderModule module, WGPUBindGroupLayout layout);

// A sampler that clamps to the edge, filters texels by `filter` and takes
// the nearest mip level.
webgpu::Ref<WGPUSampler> make_sampler(const char* label, WGPUFilterMode filter);

// A buffer of `size` bytes whose first `length` bytes are `data` (mapped at
// creation; `usage` need not allow writes).
webgpu::Ref<WGPUBuffer> make_buffer(const char* label, uint64_t usage, uint64_t size, const void* data = nullptr,
                                    uint64_t length = 0);

// Records one draw of three vertices into `target` (cleared to zero) with
// the pipeline and its one bind group.
void draw_fullscreen(WGPUCommandEncoder encoder, WGPUTextureView target, const char* label, const char* profile_name,
                     WGPURenderPipeline pipeline, WGPUBindGroup group);

// WGSL of the full-screen triangle's vertex stage, vs_main: VertexOutput
// holds the position and `uv`, which `uv_expr` makes from `uvs[vi]` (0 to 2
// over the triangle, so 0 to 1 over the target).
std::string fullscreen_vertex_wgsl(const char* uv_expr = "uvs[vi]");

inline uint64_t round_up4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

}  // namespace prism::copy::copy_gpu
