#pragma once
// The GPU objects every enhanced effect pass shares: the "Enhanced lighting
// effects" module, the "Enhanced FX" layouts, the linear sampler, the two
// placeholder textures, the named render targets and the full-screen
// pipelines. Built lazily by the first pass on the render worker, or ahead
// of it by the prewarm thread; one resource mutex guards every creation.
#include <cstdint>
#include <string>

#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

namespace prism::enhanced {

inline constexpr uint64_t kFxBlockBytes = 1088;

struct EnhancedTarget {
    webgpu::Ref<WGPUTexture> texture;
    webgpu::Ref<WGPUTextureView> view;
    uint32_t width = 0, height = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

inline constexpr WGPUTextureUsage kUsageSampledTarget =
    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
inline constexpr WGPUTextureUsage kUsageCopiedTarget = kUsageSampledTarget | WGPUTextureUsage_CopySrc;
inline constexpr WGPUTextureUsage kUsageAttachmentOnly = WGPUTextureUsage_RenderAttachment;

// The core set (module, layouts, sampler, placeholders and the eight
// pipelines fs_bright, fs_down, fs_up, fs_vol, fs_ao, fs_aoblur, fs_beam,
// fs_beamblur); built once, false for good once the core set failed.
bool build_fx_pipelines();
// Whether both realistic-flashlight pipelines exist.
bool beam_pipelines_built();

// The composite for the scene target's format and sample count (re-built
// when either changes); null when it failed.
WGPURenderPipeline composite_pipeline(WGPUTextureFormat format, uint32_t samples);

// A core pipeline by its entry point name (null when absent).
WGPURenderPipeline fx_pipeline(const char* entry);
// A pipeline of the module outside the core set (the light-shadow masks),
// built on first use for one target format; null when it failed (it is
// not tried again).
WGPURenderPipeline lazy_fx_pipeline(const char* entry, WGPUTextureFormat format);

// The atlas mask pipeline (fs_xlcube, four RGBA8 targets, layout "Enhanced
// shadow maps"), built on first use; null when it failed.
WGPURenderPipeline shadow_map_pipeline();
// Its bind group: the Fx block at `offset`, the float depth, the atlas, the
// face records' range of the shared storage buffer and the tile flags (null:
// "Enhanced dummy").
webgpu::Ref<WGPUBindGroup> make_shadow_map_bind_group(uint64_t offset, WGPUTextureView depth, WGPUTextureView atlas,
                                                      uint64_t records_offset, uint64_t records_size,
                                                      WGPUTextureView tile_flags);

// The tile-flag pipeline (fs_dirty into R8, layout "Enhanced mask tile
// flags"); null when it failed (tried again on the next call).
WGPURenderPipeline tile_flag_pipeline();
// Its bind group over the current and the previous float depth.
webgpu::Ref<WGPUBindGroup> make_tile_flag_bind_group(WGPUTextureView depth, WGPUTextureView previous);

// The glow pass's depth pipeline (fs_glowdepth into a depth target of this
// format, depth written, compare always); re-built for another format,
// tried again after a failure; null when it failed.
WGPURenderPipeline glow_depth_pipeline(WGPUTextureFormat depth_format);

// The record of a named target; the address stays valid for the run.
EnhancedTarget& named_target(const std::string& name);
// Makes the record hold a texture of this size (0 becomes 1) and format;
// true when it was (re)created. Content is kept when nothing changed.
bool ensure_target(EnhancedTarget& target, uint32_t width, uint32_t height, WGPUTextureFormat format,
                   WGPUTextureUsage usage, const char* label);
// Creates the named target only when it holds no texture yet (the prewarm:
// the check and the creation under one lock); true when it was created.
bool create_target_if_missing(const std::string& name, uint32_t width, uint32_t height, WGPUTextureFormat format,
                              WGPUTextureUsage usage);
// A bind group of "Enhanced FX" over `uniforms` at `offset` (1088 bytes);
// absent textures become "Enhanced dummy", an absent depth "Enhanced dummy
// depth". The plain form binds the frame's shared uniform buffer.
webgpu::Ref<WGPUBindGroup> make_fx_bind_group(uint64_t offset, WGPUTextureView t0, WGPUTextureView t1,
                                              WGPUTextureView t2, WGPUTextureView tdepth);
webgpu::Ref<WGPUBindGroup> make_fx_bind_group_on(WGPUBuffer uniforms, uint64_t offset, WGPUTextureView t0,
                                                 WGPUTextureView t1, WGPUTextureView t2, WGPUTextureView tdepth);

// A pipeline of layout "Enhanced FX" drawing the full-screen triangle into
// one target; null blend: none.
webgpu::Ref<WGPURenderPipeline> make_fx_pipeline(const char* entry, WGPUTextureFormat format, uint32_t samples,
                                                 const WGPUBlendState* blend, WGPUColorWriteMask mask);

// One render pass into `target` (loaded or cleared to 0) drawing the
// triangle; the given timestamp writes, or the profiler's for the label.
void run_fullscreen_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView target,
                         WGPURenderPipeline pipeline, WGPUBindGroup group, bool load_existing,
                         const WGPUPassTimestampWrites* timestamps = nullptr);

// Set by the first enhanced operation on the render worker (returns the
// previous value); the prewarm stops creating targets once it is set.
bool mark_passes_started();
bool passes_started();

// At the pipeline cache's shutdown, before the device goes: every object
// released, the build forgotten (the next device builds again).
void release_fx_resources();

}  // namespace prism::enhanced
