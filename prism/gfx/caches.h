#pragma once
// Process-wide caches giving each distinct bind-group or sampler descriptor
// one WebGPU object.
#include <cstdint>

#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx {

// The renderer's resource counts for the memory report, in its order.
struct MemoryStats {
    uint64_t live_textures = 0;
    uint64_t texture_bytes = 0;
    uint64_t texture_objects = 0;  // the GX texture cache's objects
    uint64_t content_entries = 0;
    uint64_t content_bytes = 0;
    uint64_t tluts = 0;
    uint64_t copy_textures = 0;  // by guest address
    uint64_t copy_entries = 0;   // the copy pool
    uint64_t copy_bytes = 0;
    uint64_t bind_groups = 0;
    uint64_t samplers = 0;
    uint64_t pipelines = 0;
    uint64_t shader_modules = 0;
    uint64_t efb_ram_copies = 0;
    uint64_t byte_buffers = 0;
    uint64_t byte_buffer_bytes = 0;
    uint64_t decoded = 0;
    uint64_t written = 0;
    uint64_t guest_copies = 0;
};
// The caches of the layers above add their counts to collect_stats; each
// source is added once at start-up and is called from any thread.
using StatsSource = void (*)(MemoryStats& stats);
void add_stats_source(StatsSource source);

uint64_t bind_group_key(const WGPUBindGroupDescriptor& desc);
uint64_t sampler_key(const WGPUSamplerDescriptor& desc);

uint64_t cached_bind_group(const WGPUBindGroupDescriptor& desc);
// One reference added for the caller; null for a key that is not cached.
WGPUBindGroup find_bind_group(uint64_t key);
void evict_bind_groups();
void clear_bind_groups();
webgpu::Ref<WGPUSampler> cached_sampler(const WGPUSamplerDescriptor& desc);
void clear_caches();
void collect_stats(MemoryStats& stats);
uint64_t bind_group_count();
uint64_t sampler_count();

}  // namespace prism::gfx
