#pragma once
// The render worker's side of a recorded frame: each posted op first brings
// the GPU copies of the frame's staging ranges up to date, then encodes its
// render pass, texture copy or encoder task into the frame's one command
// encoder, so staging copies always come first in GPU order.
#include <cstdint>

#include "prism/gfx/frame.h"
#include "prism/gfx/render_pass.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx {

// Makes the render worker execute every op closed from now on (the
// recording's op handler) and draw EFB clears (the clear executor). Call
// once after gfx::initialize, before the first frame; calling it again does
// nothing more. What the pipeline runtime plugs in besides: its lookup
// (set_pipeline_lookup, pass_replay.h), its GX draw executor
// (set_gx_draw_executor, which drops what it bound whenever
// encoder_state_generation changes), clear::create_pipeline as the builder
// of clear pipelines, and the default texture bind group.
void install_op_execution();

void execute_op(WGPUCommandEncoder encoder, detail::FramePacket& packet, const PassOp& op);
// Staging bytes and texture uploads the op saw and no earlier op copied.
void copy_staging(WGPUCommandEncoder encoder, detail::FramePacket& packet, const PassOp& op);
// Copies [copied, size) of one range, widened to whole 4-byte words, from
// the staging buffer at `base` to the same offsets of `destination`; the
// mark becomes `size`.
void copy_staging_range(WGPUCommandEncoder encoder, uint64_t staging_index, uint32_t& copied, uint32_t size,
                        uint64_t base, WGPUBuffer destination);
void execute_render_pass(WGPUCommandEncoder encoder, detail::FramePacket& packet, const RenderPass& pass,
                         uint32_t pass_index);
void execute_encoder_task(WGPUCommandEncoder encoder, detail::FramePacket& packet, const EncoderTask& task);

// A texture as the EFB copy sees it.
struct CopyTarget {
    WGPUTexture texture = nullptr;
    WGPUTextureView view = nullptr;
    uint32_t width = 0, height = 0;
    uint32_t format = 0;  // WGPUTextureFormat
};
// The EFB copy of a pass as the texture-copy conversions receive it.
struct EfbCopySource {
    uint32_t copy_format = 0;        // GX copy format
    WGPUTextureView view = nullptr;  // depth view for depth formats, else colour
    const RenderPass* pass = nullptr;
    CopyTarget destination;
    bool size_mismatch = false;
    uint32_t sample_count = 1;
};
// What EFB copies need of the texture module and the copy conversions;
// members left null are not available.
struct EfbCopyHooks {
    bool (*resolve_target)(const texture::TextureRef& texture, CopyTarget& out) = nullptr;
    bool (*has_conversion)(uint32_t copy_format) = nullptr;
    void (*convert)(WGPUCommandEncoder encoder, const EfbCopySource& source) = nullptr;
    void (*blit)(WGPUCommandEncoder encoder, const EfbCopySource& source) = nullptr;
    void (*palette_conversion)(WGPUCommandEncoder encoder, const PaletteConversion& conversion) = nullptr;
    void (*depth_snapshot)(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t samples,
                           WGPUTextureView target) = nullptr;
    // After a pass's draws, before its copy (6-bit quantisation, depth peek).
    void (*pass_end)(WGPUCommandEncoder encoder, const RenderPass& pass) = nullptr;
    // After the frame's final pass (the 6-bit work deferred to it).
    void (*frame_end)(WGPUCommandEncoder encoder) = nullptr;
    // Before each op; `next` is its render pass (null for other ops).
    void (*op_begin)(WGPUCommandEncoder encoder, const RenderPass* next) = nullptr;
};
void set_efb_copy_hooks(const EfbCopyHooks& hooks);

// The part of an EFB copy that lies inside both textures: the source
// rectangle (left, top, width, height) moved and cut so that no texel is
// read outside the W x H source or written outside the destination.
struct CopyRegion {
    uint32_t src_x = 0, src_y = 0, dst_x = 0, dst_y = 0, width = 0, height = 0;
};
CopyRegion clamp_copy_region(const int32_t (&rect)[4], uint32_t src_width, uint32_t src_height, uint32_t dst_width,
                             uint32_t dst_height);

}  // namespace prism::gfx
