#pragma once
// The texture side of GX draws and the pipeline layout every GX render
// pipeline is made with:
//   group 0  the shared static group (vertex, array and mask storage)
//   group 1  the shared uniform group (one dynamic offset)
//   group 2  "GX Texture Bind Group Layout": texture map n at binding 2n,
//            its sampler at 2n + 1
//   group 3  the draw immediates (one dynamic offset)
// Maps a draw does not use, or that have no texture, read a placeholder view
// with a default sampler, so one layout serves every shader.
#include <cstdint>

#include "prism/command_processor/uniform_layout.h"
#include "prism/texture/texture.h"
#include "prism/webgpu/webgpu.h"

namespace prism::draw {

inline constexpr uint32_t kTextureMaps = 8;

// After the frame core's initialize (the shared group 0 and 1 layouts) and
// the draw immediates' (group 3). False when an object could not be made.
bool initialize_bindings();
// Releases the layouts, the empty group, the placeholder, the default
// sampler and every texture binding (the cached groups stay with the cache).
void shutdown_bindings();
bool bindings_initialized();

WGPUBindGroupLayout texture_bind_group_layout();
// Placeholders for all eight maps: group 2 of draws that sample nothing.
WGPUBindGroup empty_texture_bind_group();
WGPUPipelineLayout pipeline_layout();

// The texture bound to a map (null unbinds) and how it is sampled.
void set_texture_binding(uint32_t map, texture::TextureHandle texture, const WGPUSamplerDescriptor& sampler);
void reset_texture_bindings();

// The bind-group cache key of the draw's texture group; 0 when the draw uses
// no texture map.
uint64_t texture_bind_group(const command_processor::UniformLayout& layout);

}  // namespace prism::draw
