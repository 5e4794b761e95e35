/*
 * Carries out EFB texture copies and connects the copy units to the frame code. execute() checks
 * the GX register state, finds or makes a pooled texture, queues the copy and then publishes the
 * texture under its destination address. The GPU commands are recorded by the hook functions,
 * which receive an encoder and forward to the conversion, blend and depth units. start()
 * initializes those units before installing the hooks, and stop() removes the hooks before
 * shutting the units down, so no callback reaches a unit that is gone.
 */
#include "prism/copy/copy_exec.h"

#include <algorithm>
#include <cmath>

#include "prism/base/log.h"
#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/viewport.h"
#include "prism/copy/depth_peek.h"
#include "prism/copy/efb_blend6.h"
#include "prism/copy/efb_blend6_timing.h"
#include "prism/copy/efb_ram.h"
#include "prism/copy/tex_copy_conv.h"
#include "prism/copy/tex_palette_conv.h"
#include "prism/efb/efb_copy.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/op_execution.h"
#include "prism/gfx/recording.h"
#include "prism/gx/tex_format.h"
#include "prism/texture/texture.h"
#include "prism/webgpu/names.h"

namespace prism::copy {

namespace {

constexpr LogModule kLog{"prism::gfx::tex_copy"};
using namespace ::prism::gx;

bool g_started = false;
// Neither start() nor stop() resets the counters, so they run across restarts.
CopyStats g_stats;
uint32_t g_refusals = 0;

// Each refusal is counted, but just the first 32 are logged, so a bad copy repeated every frame
// cannot flood the log. Returning void lets execute() write `return refuse(...)`.
template <typename... Args>
void refuse(format_string<Args...> text, const Args&... args) {
    ++g_stats.refused;
    if (g_refusals++ < 32) log_report(kLog, kLogWarning, "EFB copy refused: {}", prism::format(text, args...));
}

// The target borrows raw handles, so it is usable only as long as `t` keeps its texture. False
// means there is no texture to copy into.
bool resolve_target(const texture::TextureRef& t, gfx::CopyTarget& out) {
    out.texture = t.texture.get();
    out.view = t.view.get();
    out.width = t.size.width;
    out.height = t.size.height;
    out.format = t.format;
    return out.texture != nullptr;
}

// A source without a pass gets pixel format 0 and an empty uniform range. Linear filtering is
// chosen when source and destination sizes differ.
copy::tex_copy_conv::CopyConversion conversion_of(const gfx::EfbCopySource& s) {
    copy::tex_copy_conv::CopyConversion c;
    c.format = s.copy_format;
    c.pixel_format = s.pass ? s.pass->copy_pixel_format : 0;
    c.source = s.view;
    c.uniforms = s.pass ? gfx::Range::unpack(s.pass->copy_uniform) : gfx::Range{};
    c.target = s.destination.view;
    c.linear = s.size_mismatch;
    c.sample_count = s.sample_count;
    return c;
}

void convert(WGPUCommandEncoder encoder, const gfx::EfbCopySource& s) {
    copy::tex_copy_conv::convert(encoder, conversion_of(s));
}
void blit(WGPUCommandEncoder encoder, const gfx::EfbCopySource& s) {
    copy::tex_copy_conv::blit(encoder, conversion_of(s));
}
void palette(WGPUCommandEncoder encoder, const gfx::PaletteConversion& c) {
    copy::tex_palette_conv::convert(encoder, c);
}

// The blend unit sees each pass, while the depth peek runs just for passes whose first colour
// attachment is the EFB and which have a depth source.
void pass_end(WGPUCommandEncoder encoder, const gfx::RenderPass& pass) {
    copy::efb_blend6::on_pass(encoder, pass);
    if (pass.color_count && pass.colors[0].role == gfx::AttachmentRole::Efb && pass.copy_source_depth)
        copy::depth_peek::run_pass(encoder, pass.copy_source_depth.get(), pass.colors[0].extent[0],
                                   pass.colors[0].extent[1], pass.sample_count);
}

void frame_poll() {
    copy::efb_ram::frame_poll();
    copy::depth_peek::poll();
    copy::efb_blend6_timing::finish_timing();
}

}  // namespace

// Rejects formats with no block size, host-only formats, palette-indexed ones and CMPR.
bool is_copy_format(uint32_t format) {
    const TexBlock b = tex_block(format);
    return b.bytes != 0 && !b.host && !is_color_indexed(format) && format != GX_TF_CMPR;
}

CopyStats stats() { return g_stats; }
bool started() { return g_started; }

void execute(void* dest, bool clear) {
    command_processor::RegisterState& g = command_processor::g_register_state;
    const uint32_t format = g.copy_dst_format;
    const uint32_t left = g.copy_src[0], top = g.copy_src[1], width = g.copy_src[2], height = g.copy_src[3];
    const uint32_t dw = g.copy_dst_width, dh = g.copy_dst_height;
    if (!dest) return refuse("no destination");
    if (!is_copy_format(format)) return refuse("unknown copy format {:#x}", format);
    // The sums are widened to 64 bits so that a huge offset cannot wrap round and pass: left
    // 4294967295 plus width 2 would be 1 in 32 bits. Left 600 with width 40 reaches exactly 640
    // and is accepted; width 41 is refused.
    if (!width || !height || uint64_t(left) + width > kEfbMaxWidth || uint64_t(top) + height > kEfbMaxHeight)
        return refuse("rectangle ({}, {}) {}x{} is not inside the {}x{} EFB", left, top, width, height, kEfbMaxWidth,
                      kEfbMaxHeight);
    if (!dw || !dh || dw > kMaxCopySize || dh > kMaxCopySize)
        return refuse("destination size {}x{} (1 to {} each)", dw, dh, kMaxCopySize);
    if (!gfx::current_pass()) return refuse("no frame is being recorded");

    // The checks above bound all four values, so the casts to int32_t lose nothing.
    const command_processor::RectI scaled = command_processor::scale_scissor(
        command_processor::RectI{int32_t(left), int32_t(top), int32_t(width), int32_t(height)});
    uint32_t w = dw, h = dh;
    if (g.viewport_mode != 2) {
        const command_processor::TargetSize rt = command_processor::render_target_size();
        const gfx::TargetExtent ct = gfx::current_target_size();
        if (rt.width && rt.height && ct.width && ct.height) {
            // Scales the requested size by the ratio of the two targets: dw 320 with ct.width 1280
            // and rt.width 640 gives 640. The lower bound of 1 matters when shrinking: dw 1 at a
            // ratio of 0.25 rounds to 0, which would be an empty texture.
            w = std::max(1l, std::lround(float(dw) * float(ct.width) / float(rt.width)));
            h = std::max(1l, std::lround(float(dh) * float(ct.height) / float(rt.height)));
        }
    }
    // The scaled size is part of the key, so a copy to the same address at another size or format
    // gets its own texture, and repeating a copy reuses the old one.
    const efb::CopyKey key{reinterpret_cast<uint64_t>(dest), w, h, format, g.copy_context};
    efb::EfbCopyRecord& rec = g.copy_pool[key];
    if (!rec.texture) {
        // A format with a conversion pipeline gets a texture made for that format; the others are
        // resolved into RGBA8.
        rec.texture = copy::tex_copy_conv::has_pipeline(format)
                          ? texture::new_dynamic_texture_2d(w, h, format, "Copy Conv Texture")
                          : texture::new_render_texture(w, h, GX_TF_RGBA8, "Resolved Texture");
        rec.copy_count = 0;
        if (!rec.texture) {
            // operator[] has already inserted the record, so a failed one must be taken out again.
            // `rec` dangles from here on, which is why the function returns at once.
            g.copy_pool.erase(key);
            return refuse("no texture of {}x{} could be made", w, h);
        }
        ++g_stats.textures_made;
    }
    const texture::TextureHandle texture = rec.texture;

    const bool clear_color = clear && g.color_update;
    // Alpha has a condition that colour and depth lack: pixel_format must be 1 as well as the
    // update flag being set.
    const bool clear_alpha = clear && g.alpha_update && g.pixel_format == 1;
    const bool clear_depth = clear && g.depth_update;
    const float clear_value[4] = {g.clear_color.r, g.clear_color.g, g.clear_color.b, g.clear_color.a};
    // Maps the low 24 bits to a reversed depth: 0xFFFFFF becomes 0.0 and 0 becomes 1.0.
    const float clear_z = 1.0f - float(g.clear_depth & 0xFFFFFF) / 16777215.0f;

    // The copy-to-RAM unit is given the unscaled dw x dh, although the texture may be larger. An
    // empty operation leaves nothing pending.
    if (copy::efb_ram::Operation op = copy::efb_ram::on_copy(static_cast<uint8_t*>(dest), format, dw, dh, texture))
        gfx::set_pending_copy_op(std::move(op));
    gfx::queue_efb_copy(texture, gfx::CopyRect{scaled.left, scaled.top, scaled.width, scaled.height}, clear_color,
                        clear_alpha, clear_depth, clear_value, clear_z, format, g.pixel_format);

    ++g_stats.executed;
    ++rec.copy_count;
    rec.last_use_frame = gfx::current_frame();
    // Keyed by address alone, unlike the pool: the latest copy to an address replaces the entry of
    // an earlier one, whatever its size or format.
    efb::EfbCopyRecord& at = g.efb_copies[key.dest];
    at.texture = texture;
    at.copy_count = rec.copy_count;
    at.last_use_frame = rec.last_use_frame;
    at.gx_width = dw;
    at.texture_width = w;
    // Comes after the entry is updated, so a lookup prompted by the new generation finds this
    // copy's texture.
    command_processor::consumer().bump_texture_generation();
}

void start() {
    if (g_started) return;
    copy::tex_copy_conv::initialize();
    copy::tex_palette_conv::initialize();
    copy::efb_blend6::initialize();
    copy::depth_peek::initialize();
    copy::efb_ram::initialize();
    gfx::EfbCopyHooks hooks;
    hooks.resolve_target = &resolve_target;
    hooks.has_conversion = &copy::tex_copy_conv::has_pipeline;
    hooks.convert = &convert;
    hooks.blit = &blit;
    hooks.palette_conversion = &palette;
    hooks.depth_snapshot = &copy::tex_copy_conv::record_depth_snapshot;
    hooks.pass_end = &pass_end;
    hooks.frame_end = &copy::efb_blend6::flush_deferred;
    hooks.op_begin = &copy::efb_blend6::before_op;
    gfx::set_efb_copy_hooks(hooks);
    gfx::set_depth_snapshots_supported(copy::tex_copy_conv::depth_snapshot_available());
    efb::set_context_calls({&copy::efb_ram::select_context_locked, &copy::efb_ram::save_context_locked,
                            &copy::efb_ram::restore_context_locked});
    efb::set_tex_copy_executor(&execute);
    gfx::set_frame_poll(&frame_poll);
    g_started = true;
}

// Undoes start() backwards: the callbacks go first, then the units in the reverse of their
// initialization order. A second call does nothing.
void stop() {
    if (!g_started) return;
    g_started = false;
    gfx::set_frame_poll(nullptr);
    efb::set_tex_copy_executor(nullptr);
    efb::set_context_calls({});
    gfx::set_efb_copy_hooks({});
    copy::efb_ram::shutdown();
    copy::depth_peek::shutdown();
    copy::efb_blend6::shutdown();
    copy::tex_palette_conv::shutdown();
    copy::tex_copy_conv::shutdown();
}

}  // namespace prism::copy
