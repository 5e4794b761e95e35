/*
 * Turns the recorded ops of a frame into commands on the packet's encoder. handle_op passes an op
 * to execute_op, which calls the op_begin hook, copies the staging bytes and texture uploads the
 * op needs, then encodes a render pass, a texture copy or an encoder task. A render pass replays
 * its draws through execute_pass_commands, and the EFB copy and snapshots follow once it has
 * ended. The table in g_hooks supplies conversions and blits; a null member turns its step off or
 * leaves a plainer path. Copy extents are cut or checked first, since one invalid command spoils
 * the whole encoder.
 */
#include "prism/gfx/op_execution.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "prism/base/log.h"
#include "prism/gfx/efb_clear.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/gfx/pass_replay.h"
#include "prism/gfx/recording.h"
#include "prism/gx/tex_format.h"
#include "prism/webgpu/names.h"

extern "C" {
// Standard entries our WebGPU declarations do not carry yet.
void wgpuCommandEncoderCopyTextureToTexture(WGPUCommandEncoder encoder, const WGPUTexelCopyTextureInfo* source,
                                            const WGPUTexelCopyTextureInfo* destination, const WGPUExtent3D* copySize);
uint32_t wgpuTextureGetSampleCount(WGPUTexture texture);
uint32_t wgpuTextureGetDepthOrArrayLayers(WGPUTexture texture);
}

namespace prism::gfx {

namespace {
constexpr LogModule kLog{"prism::gfx"};
// WebGPU requires bytesPerRow of a buffer to texture copy to be a multiple of 256, so upload rows
// are laid out at this pitch.
constexpr uint32_t kRowPitch = 256;
EfbCopyHooks g_hooks;
// One flag serves every EFB copy warning: after the first is logged, later ones stay silent even
// when their reason differs.
std::atomic<bool> g_copy_warned{false};

// Rounds up to a multiple of a, which must not be 0 but need not be a power of two: round_up(300,
// 256) is 555 / 256 * 256 = 512.
uint64_t round_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Records leave the aspect 0 for the whole texture.
WGPUTextureAspect aspect_of(uint32_t recorded) {
    return recorded ? static_cast<WGPUTextureAspect>(recorded) : WGPUTextureAspect_All;
}

// An explicitly recorded op wins over the clear flag; the flag decides only when the record holds
// 0.
WGPULoadOp load_op(uint32_t recorded, uint8_t clear) {
    if (recorded) return static_cast<WGPULoadOp>(recorded);
    return clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
}

// Depth and stencil formats by their standard numbers (our declarations
// list only some): Depth16Unorm 38, Stencil8 39, Depth24Plus 40,
// Depth24PlusStencil8 41, Depth32Float 42, Depth32FloatStencil8 43.
bool has_depth_aspect(uint32_t format) { return format == 38 || (format >= 40 && format <= 43); }
// Format 39 has stencil but no depth, and 38, 40 and 42 have depth but no stencil, so the two
// tests must stay separate.
bool has_stencil_aspect(uint32_t format) { return format == 39 || format == 41 || format == 43; }

void copy_texture(WGPUCommandEncoder encoder, WGPUTexture src, uint32_t sx, uint32_t sy, WGPUTexture dst, uint32_t dx,
                  uint32_t dy, uint32_t w, uint32_t h) {
    // Null textures and empty extents are dropped here, so callers may pass the result of a clamp
    // without testing it. Mip level 0 and layer 0 are used on both sides.
    if (!src || !dst || w == 0 || h == 0) return;
    WGPUTexelCopyTextureInfo s{};
    s.texture = src;
    s.origin = {sx, sy, 0};
    s.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyTextureInfo d{};
    d.texture = dst;
    d.origin = {dx, dy, 0};
    d.aspect = WGPUTextureAspect_All;
    const WGPUExtent3D extent{w, h, 1};
    wgpuCommandEncoderCopyTextureToTexture(encoder, &s, &d, &extent);
}

// A whole-texture snapshot, cut to both textures.
void copy_whole(WGPUCommandEncoder encoder, WGPUTexture src, WGPUTexture dst) {
    // WebGPU texture copies need matching formats and equal sample counts. On a mismatch the
    // destination keeps what it held.
    if (!src || !dst || wgpuTextureGetFormat(src) != wgpuTextureGetFormat(dst) ||
        wgpuTextureGetSampleCount(src) != wgpuTextureGetSampleCount(dst))
        return;
    const uint32_t w = std::min(wgpuTextureGetWidth(src), wgpuTextureGetWidth(dst));
    const uint32_t h = std::min(wgpuTextureGetHeight(src), wgpuTextureGetHeight(dst));
    copy_texture(encoder, src, 0, 0, dst, 0, 0, w, h);
}

// The exchange makes the test and the set one atomic step, so two threads cannot both log.
void warn_copy_once(const char* what) {
    if (!g_copy_warned.exchange(true)) log_report(kLog, kLogWarning, "EFB copy: {}; such copies are skipped", what);
}

// A copy target cleared to transparent black: what a copy that has nothing
// defined to read leaves (never another buffer's contents).
void blank_target(WGPUCommandEncoder encoder, const CopyTarget& target) {
    if (!target.view) return;
    // No draw is needed: beginning and ending the pass does the clearing. A null pass means there
    // is nothing to end.
    const auto pass = gfx::gpu::begin_single_target_pass(encoder, target.view, "EFB copy blank", "EFB copy blank");
    if (pass) wgpuRenderPassEncoderEnd(pass);
}

// Tries the ways to copy in order: a format conversion, then the blit, then a plain texture copy.
// A depth format without a conversion is blanked and never reaches the last two. Must run after
// the render pass has ended, as it encodes on the command encoder.
void efb_copy(WGPUCommandEncoder encoder, const RenderPass& pass) {
    if (!pass.copy_dest || !g_hooks.resolve_target) return;
    EfbCopySource src;
    src.copy_format = pass.copy_format;
    src.pass = &pass;
    if (!g_hooks.resolve_target(*pass.copy_dest, src.destination) || !src.destination.texture) return;
    const bool depth = gx::is_depth_copy_format(pass.copy_format);
    src.view = depth ? pass.copy_source_depth.get() : pass.copy_source_view.get();
    const int32_t* r = pass.copy_rect;
    // Negative sizes count as 0. A 640 x 480 rectangle into a 320 x 240 destination is a mismatch
    // and asks for scaling, which a texture copy cannot do.
    src.size_mismatch =
        uint32_t(std::max(0, r[2])) != src.destination.width || uint32_t(std::max(0, r[3])) != src.destination.height;
    // Only the depth path reports the pass's sample count; a colour copy is described to the hooks
    // as single-sampled.
    src.sample_count = depth ? pass.sample_count : 1;
    // A format with a conversion ends here, so the code below sees only formats that have none.
    if (g_hooks.has_conversion && g_hooks.has_conversion(pass.copy_format)) {
        if (g_hooks.convert) g_hooks.convert(encoder, src);
        return;
    }
    if (depth) {
        // No conversion reads depth in this format (or on this device): the
        // colour buffer is not a depth copy.
        warn_copy_once("no conversion for a depth copy of this format (the copy is left black)");
        blank_target(encoder, src.destination);
        return;
    }
    WGPUTexture color = pass.copy_source_color.get();
    if (!color) return;
    const uint32_t color_format = wgpuTextureGetFormat(color);
    // An EFB without alpha copies opaque texels, which needs the shader.
    const bool needs_blit = src.size_mismatch || color_format != src.destination.format ||
                            pass.copy_pixel_format != 1 || pass.copy_vertical_filter != 0;
    // A plain copy moves texels unchanged, so a different size or format, a pixel format other
    // than 1 or a vertical filter prefers the blit hook.
    if (needs_blit) {
        if (g_hooks.blit) {
            g_hooks.blit(encoder, src);
            return;
        }
        // Without the blit a copy of another format cannot be done; one of
        // another size is copied as far as both textures reach.
        if (color_format != src.destination.format) {
            warn_copy_once("no conversion for a copy into another format");
            return;
        }
    }
    // Both sides of a texture copy need the same sample count, and nothing on this path can
    // resolve samples.
    if (wgpuTextureGetSampleCount(color) != 1) {
        warn_copy_once("the copy source is multisampled and no blit resolves it");
        return;
    }
    // The recorded rectangle may reach outside the source or be larger than the destination.
    // WebGPU rejects such a copy, so only the shared part is passed on.
    const CopyRegion c = clamp_copy_region(pass.copy_rect, wgpuTextureGetWidth(color), wgpuTextureGetHeight(color),
                                           src.destination.width, src.destination.height);
    copy_texture(encoder, color, c.src_x, c.src_y, src.destination.texture, c.dst_x, c.dst_y, c.width, c.height);
}

// A copy's extent cut to what both mip levels hold from their origins.
WGPUExtent3D clamp_texture_copy(const TextureCopy& c) {
    auto room = [](WGPUTexture t, uint32_t mip, const uint32_t(&origin)[3], uint32_t(&out)[3]) {
        // A mip level halves each side but never drops below one texel. The shift is capped at 31
        // because shifting a 32-bit value by 32 or more is undefined.
        const uint32_t size[3] = {std::max(1u, wgpuTextureGetWidth(t) >> std::min(mip, 31u)),
                                  std::max(1u, wgpuTextureGetHeight(t) >> std::min(mip, 31u)),
                                  wgpuTextureGetDepthOrArrayLayers(t)};
        // An origin at or past the edge leaves room 0 instead of wrapping around. A 256 wide
        // texture at mip 2 is 64 wide, so an origin of 16 leaves 48. Layers are not reduced by the
        // mip level.
        for (int i = 0; i < 3; ++i) out[i] = origin[i] < size[i] ? size[i] - origin[i] : 0;
    };
    uint32_t a[3], b[3];
    room(c.source.texture.get(), c.source.mip_level, c.source.origin, a);
    room(c.destination.texture.get(), c.destination.mip_level, c.destination.origin, b);
    return WGPUExtent3D{std::min({c.extent[0], a[0], b[0]}), std::min({c.extent[1], a[1], b[1]}),
                        std::min({c.extent[2], a[2], b[2]})};
}

// An upload whose rows lie outside its buffer, or whose extent leaves its
// mip level, would be a validation error that costs the whole frame.
bool upload_fits(const TextureUpload& u, WGPUBuffer source) {
    // Offset, pitch and sizes are computed in 64 bits so large recorded values do not wrap. 300
    // bytes per row give a pitch of 512, so 64 rows of one layer need 32768 bytes after the
    // offset.
    const uint64_t pitch = round_up(u.bytes_per_row, kRowPitch);
    const uint64_t layers = std::max(1u, u.extent[2]);
    // An overflow upload has its own buffer and its offset counts from that buffer's start; other
    // offsets count from the texture range inside the shared staging buffer. copy_staging must
    // compute the same offset.
    const uint64_t offset = u.overflow ? u.offset : u.offset + staging_range_offset(kRangeTexture);
    // rowsPerImage may not be smaller than the copied height, so too few rows fail here along with
    // data running past the buffer's end.
    if (u.rows < u.extent[1] || offset + pitch * u.rows * layers > wgpuBufferGetSize(source)) return false;
    WGPUTexture t = u.texture.get();
    const uint32_t mip = std::min(u.mip_level, 31u);
    const uint64_t w = std::max(1u, wgpuTextureGetWidth(t) >> mip), h = std::max(1u, wgpuTextureGetHeight(t) >> mip);
    // Unlike texture copies, an upload is not cut to fit: one texel too many in any direction
    // rejects all of it.
    return uint64_t(u.origin[0]) + u.extent[0] <= w && uint64_t(u.origin[1]) + u.extent[1] <= h &&
           uint64_t(u.origin[2]) + layers <= wgpuTextureGetDepthOrArrayLayers(t);
}

// Kept apart from g_copy_warned so that an EFB copy warning does not silence the first upload
// warning.
std::atomic<bool> g_upload_warned{false};
void warn_upload_once() {
    if (!g_upload_warned.exchange(true))
        log_report(kLog, kLogWarning, "Texture upload outside its buffer or texture; such uploads are skipped");
}

// A packet without an encoder drops its ops here, before any staging mark moves.
void handle_op(detail::FramePacket& packet, const PassOp& op) {
    if (packet.encoder) execute_op(packet.encoder, packet, op);
}
}  // namespace

CopyRegion clamp_copy_region(const int32_t (&rect)[4], uint32_t src_width, uint32_t src_height, uint32_t dst_width,
                             uint32_t dst_height) {
    CopyRegion c;
    // Handles one axis in signed 64-bit values, so a negative start or a large sum cannot wrap.
    // Start -10, size 100, source 640 and destination 100 give s0 = 0, s1 = 90 and d0 = 10, so 90
    // texels go from 0 to 10.
    auto axis = [](int64_t lo, int64_t size, int64_t src, int64_t dst, uint32_t& s, uint32_t& d, uint32_t& n) {
        const int64_t s0 = std::clamp<int64_t>(lo, 0, src);
        // The lower bound s0 keeps s1 - s0 from going negative when the rectangle lies wholly left
        // of the source.
        const int64_t s1 = std::clamp<int64_t>(lo + std::max<int64_t>(0, size), s0, src);
        const int64_t d0 = s0 - lo;  // >= 0: texels left of the source are not there
        // dst - d0 is negative when the shift alone passes the destination's edge; the clamp turns
        // that into an empty copy.
        const int64_t len = std::clamp<int64_t>(std::min(s1 - s0, dst - d0), 0, src);
        s = static_cast<uint32_t>(s0);
        d = static_cast<uint32_t>(std::min(d0, dst));
        n = static_cast<uint32_t>(len);
    };
    axis(rect[0], rect[2], src_width, dst_width, c.src_x, c.dst_x, c.width);
    axis(rect[1], rect[3], src_height, dst_height, c.src_y, c.dst_y, c.height);
    // Either side being empty empties both, so one test of either size is enough for a caller.
    if (c.width == 0 || c.height == 0) c.width = c.height = 0;
    return c;
}

// Replaces the whole table: a member left null in hooks switches off one that was set before.
void set_efb_copy_hooks(const EfbCopyHooks& hooks) { g_hooks = hooks; }

void install_op_execution() {
    set_op_handler(&handle_op);
    set_efb_clear_executor(&clear::execute);
}

void copy_staging_range(WGPUCommandEncoder encoder, uint64_t staging_index, uint32_t& copied, uint32_t size,
                        uint64_t base, WGPUBuffer destination) {
    // Also keeps the mark from moving back when an op carries a smaller size than an earlier one.
    if (copied >= size) return;
    // Buffer copies take offsets and sizes in whole 4-byte words: the few
    // bytes before the mark are copied again, which is harmless.
    const uint64_t start = copied / 4 * 4;
    // With copied = 10 and size = 21 the bytes 8 to 24 are copied and the mark becomes 21. The
    // next call starts again at 20, so a partly filled last word is completed.
    const uint64_t end = round_up(size, 4);
    WGPUBuffer staging = staging_buffer(staging_index);
    if (staging && destination)
        wgpuCommandEncoderCopyBufferToBuffer(encoder, staging, base + start, destination, start, end - start);
    copied = size;
}

void copy_staging(WGPUCommandEncoder encoder, detail::FramePacket& packet, const PassOp& op) {
    if (!packet.has_pending_staging(op)) return;
    const SharedResources& shared = shared_resources();
    // The order must match the numbering of the staging ranges, because the same index r also
    // selects the op's size, the writer, the mark and the range's offset.
    const WGPUBuffer targets[4] = {shared.vertex, shared.uniform, shared.index, shared.storage};
    for (uint32_t r = 0; r < 4; ++r) {
        // Never past the range: the shared buffer is as large as it.
        const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(op.staging_sizes[r], packet.writers[r].size));
        copy_staging_range(encoder, packet.staging_index, packet.copied[r], size, staging_range_offset(r), targets[r]);
    }
    // Uploads run from the packet's mark to the op's count, so an upload recorded for a later op
    // is not encoded early.
    const uint64_t count = std::min<uint64_t>(op.upload_count, packet.uploads.size());
    for (uint64_t i = packet.uploads_copied; i < count; ++i) {
        const TextureUpload& u = packet.uploads[i];
        WGPUBuffer source = u.overflow ? u.overflow.get() : staging_buffer(packet.staging_index);
        if (!source || !u.texture) continue;
        // The skipped upload is not tried again, since uploads_copied moves past it below.
        if (!upload_fits(u, source)) {
            warn_upload_once();
            continue;
        }
        WGPUTexelCopyBufferInfo src{};
        src.buffer = source;
        src.layout.offset = u.overflow ? u.offset : u.offset + staging_range_offset(kRangeTexture);
        src.layout.bytesPerRow = static_cast<uint32_t>(round_up(u.bytes_per_row, kRowPitch));
        src.layout.rowsPerImage = u.rows;
        WGPUTexelCopyTextureInfo dst{};
        dst.texture = u.texture.get();
        dst.mipLevel = u.mip_level;
        dst.origin = {u.origin[0], u.origin[1], u.origin[2]};
        dst.aspect = aspect_of(u.aspect);
        const WGPUExtent3D extent{u.extent[0], u.extent[1], u.extent[2]};
        wgpuCommandEncoderCopyBufferToTexture(encoder, &src, &dst, &extent);
    }
    // The marks only go forward, so an op with smaller recorded values cannot cause data to be
    // copied twice.
    packet.texture_copied = std::max(packet.texture_copied, op.staging_sizes[kRangeTexture]);
    packet.uploads_copied = std::max(packet.uploads_copied, count);
}

void execute_op(WGPUCommandEncoder encoder, detail::FramePacket& packet, const PassOp& op) {
    // An empty op returns before its staging is copied; those bytes stay pending until a later op
    // whose sizes reach them.
    if (!op.pass && !op.copy && !op.task) return;
    if (g_hooks.op_begin) g_hooks.op_begin(encoder, op.kind == PassOpKind::RenderPass ? op.pass : nullptr);
    // Must come before the switch: buffer and texture copies cannot be encoded while a render pass
    // is open, and the op's draws read this data.
    copy_staging(encoder, packet, op);
    switch (op.kind) {
        case PassOpKind::RenderPass:
            if (op.pass) execute_render_pass(encoder, packet, *op.pass, op.index);
            break;
        case PassOpKind::TextureCopy:
            if (const TextureCopy* c = op.copy) {
                WGPUTexelCopyTextureInfo s{};
                s.texture = c->source.texture.get();
                s.mipLevel = c->source.mip_level;
                s.origin = {c->source.origin[0], c->source.origin[1], c->source.origin[2]};
                s.aspect = aspect_of(c->source.aspect);
                WGPUTexelCopyTextureInfo d{};
                d.texture = c->destination.texture.get();
                d.mipLevel = c->destination.mip_level;
                d.origin = {c->destination.origin[0], c->destination.origin[1], c->destination.origin[2]};
                d.aspect = aspect_of(c->destination.aspect);
                // The clamp queries both textures, so the null test has to come first.
                if (s.texture && d.texture) {
                    const WGPUExtent3D extent = clamp_texture_copy(*c);
                    if (extent.width && extent.height && extent.depthOrArrayLayers)
                        wgpuCommandEncoderCopyTextureToTexture(encoder, &s, &d, &extent);
                }
            }
            break;
        case PassOpKind::EncoderTask:
            if (op.task) execute_encoder_task(encoder, packet, *op.task);
            break;
    }
}

void execute_render_pass(WGPUCommandEncoder encoder, detail::FramePacket& packet, const RenderPass& pass,
                         uint32_t pass_index) {
    (void)packet;
    // Only a sealed pass is executed; an unsealed one runs neither its pre ops nor its copy.
    if (!pass.sealed) return;
    // Pre ops and palette conversions run before the skip test, so a skipped pass still performs
    // them. They also need the command encoder, which is locked once the render pass begins.
    for (const auto& op : pass.pre_ops) op(encoder);
    for (const PaletteConversion& c : pass.palette_conversions)
        if (g_hooks.palette_conversion) g_hooks.palette_conversion(encoder, c);
    // Leaves out everything that follows too: the EFB copy, post ops, snapshots and the frame_end
    // hook.
    if (pass.skip) return;

    WGPURenderPassColorAttachment colors[kMaxColorAttachments]{};
    const uint32_t count = std::min<uint32_t>(pass.color_count, kMaxColorAttachments);
    for (uint32_t i = 0; i < count; ++i) {
        const ColorAttachment& a = pass.colors[i];
        colors[i].view = a.view.get();
        colors[i].resolveTarget = a.resolve_view.get();
        // WebGPU accepts a depth slice only for 3D views; a zeroed field would name slice 0, so it
        // must be marked undefined.
        colors[i].depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        colors[i].loadOp = load_op(a.load_op, a.clear);
        colors[i].storeOp = static_cast<WGPUStoreOp>(a.store_op);
        colors[i].clearValue = {a.clear_color[0], a.clear_color[1], a.clear_color[2], a.clear_color[3]};
    }
    WGPURenderPassDepthStencilAttachment depth{};
    const bool with_depth = static_cast<bool>(pass.depth_view);
    if (with_depth) {
        depth.view = pass.depth_view.get();
        // WebGPU rejects load and store ops for an aspect the format lacks. Both the pass's flag
        // and the format must agree, otherwise the ops keep their zero value.
        if (pass.has_depth && has_depth_aspect(pass.depth_format)) {
            depth.depthLoadOp = load_op(pass.depth_load_op, pass.depth_clear);
            depth.depthStoreOp = static_cast<WGPUStoreOp>(pass.depth_store_op);
        }
        // WebGPU takes clear depths in [0, 1] only; NaN clears to far.
        const float dc = pass.depth_clear_value;
        // Both comparisons are false for NaN, which therefore reaches 1.0; -0.5 becomes 0 and 1.5
        // becomes 1.
        depth.depthClearValue = dc >= 0.0f ? std::min(dc, 1.0f) : (dc < 0.0f ? 0.0f : 1.0f);
        if (pass.has_stencil && has_stencil_aspect(pass.depth_format)) {
            depth.stencilLoadOp =
                static_cast<WGPULoadOp>(pass.stencil_load_op ? pass.stencil_load_op : WGPULoadOp_Load);
            depth.stencilStoreOp =
                static_cast<WGPUStoreOp>(pass.stencil_store_op ? pass.stencil_store_op : WGPUStoreOp_Store);
        }
        depth.stencilClearValue = pass.stencil_clear_value;
    }
    // Held in a local because the descriptor only points at the characters; it must live until the
    // pass has begun.
    const std::string label =
        pass.name.empty() ? format("Render pass {}", pass_index) : format("{} {}", pass.name, pass_index);
    WGPURenderPassDescriptor rp{};
    rp.label = webgpu::sv(label.c_str());
    rp.colorAttachmentCount = count;
    rp.colorAttachments = colors;
    rp.depthStencilAttachment = with_depth ? &depth : nullptr;
    rp.timestampWrites = gfx::gpu_prof::pass_timestamps(label.c_str());
    {
        // The scope releases the pass encoder before the steps below. Ending the pass unlocks the
        // command encoder, which the hooks and copies then use.
        const auto rpe = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &rp));
        execute_pass_commands(rpe, pass);
        wgpuRenderPassEncoderEnd(rpe);
    }

    // The order matters: pass_end may still change the pass's targets, and the EFB copy after it
    // must see the result.
    if (g_hooks.pass_end) g_hooks.pass_end(encoder, pass);
    efb_copy(encoder, pass);
    for (const auto& op : pass.post_ops) op(encoder);
    if (pass.snapshot_color) copy_whole(encoder, pass.copy_source_color.get(), pass.snapshot_color.get());
    if (pass.snapshot_depth && g_hooks.depth_snapshot)
        g_hooks.depth_snapshot(encoder, pass.copy_source_depth.get(), pass.sample_count, pass.snapshot_depth.get());
    if (pass.snapshot_normal) copy_whole(encoder, pass.scene_normal.get(), pass.snapshot_normal.get());
    // Comes last, so the frame's closing work sees the final pass's copy, post ops and snapshots
    // already encoded.
    if (pass.final_pass && g_hooks.frame_end) g_hooks.frame_end(encoder);
}

void execute_encoder_task(WGPUCommandEncoder encoder, detail::FramePacket& packet, const EncoderTask& task) {
    (void)packet;
    EncoderTaskInfo info;
    // A task whose type is not registered is dropped; its staging was already copied by
    // execute_op.
    if (!find_encoder_task_type(task.type, &info)) return;
    info.callback(encoder, task.payload, info.user0, info.user1);
}

}  // namespace prism::gfx
