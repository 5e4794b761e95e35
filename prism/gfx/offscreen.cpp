// Offscreen passes and the suspension of the EFB pass around them.
#include <cstdlib>
#include <map>
#include <utility>

#include "prism/base/log.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/recording_state.h"
#include "prism/gx/fifo.h"
#include "prism/webgpu/names.h"
#include "support/environment.h"

namespace prism::gfx {

namespace {
constexpr LogModule kLog{"prism::gfx"};

struct CachedTargets {
    OffscreenTargets targets;
    // Frame number of the latest request for this size, from which age_offscreen_targets works out
    // its age.
    uint32_t last_used = 0;
};
// By (width, height). Sizes not used for kOffscreenTargetMaxAge frames are
// released, so a run that passes through many sizes does not keep them all.
std::map<std::pair<uint32_t, uint32_t>, CachedTargets> g_cache;
// Targets of the offscreen pass being recorded; start_offscreen fills it and
// finish_current_offscreen empties it.
OffscreenTargets g_active;

detail::RecordingState& rec() { return detail::recording_state(); }

bool tex_log() {
    // The variable is read on the first call only, so changing it later has no effect.
    static const bool on = support::envFlag("PRISM_TEX_LOG");
    return on;
}

}  // namespace

// Without a device the result still carries its size and format, but texture and view stay empty.
// The view is made only when texture creation gave a texture.
gfx::gpu::RenderTexture detail::make_render_target(const char* label, uint32_t w, uint32_t h, WGPUTextureFormat format,
                                                   WGPUTextureUsage usage) {
    gfx::gpu::RenderTexture t;
    t.size = {w, h, 1};
    t.format = format;
    if (WGPUDevice device = gfx::gpu::device()) {
        WGPUTextureDescriptor d{};
        d.label = webgpu::sv(label);
        d.usage = usage;
        d.dimension = WGPUTextureDimension_2D;
        d.size = {w, h, 1};
        d.format = format;
        d.mipLevelCount = 1;
        d.sampleCount = 1;
        t.texture = webgpu::adopt(wgpuDeviceCreateTexture(device, &d));
        if (t.texture) t.view = webgpu::adopt(wgpuTextureCreateView(t.texture, nullptr));
    }
    if (tex_log()) log_report(kLog, kLogInfo, "texture '{}' {}x{} created", label, w, h);
    return t;
}

namespace {

// Returns null when there is no packet, no current pass or an index past the end. The pointer
// leads into the passes vector, so adding or removing a pass can leave it dangling.
RenderPass* open_pass() {
    detail::RecordingState& r = rec();
    if (!r.packet || r.pass == kNoPass || r.pass >= r.packet->passes.size()) return nullptr;
    return &r.packet->passes[r.pass];
}

bool has_snapshot(const RenderPass& p) { return p.snapshot_color || p.snapshot_depth || p.snapshot_normal; }
}  // namespace

namespace detail {
void age_offscreen_targets() {
    const uint32_t now = current_frame();
    for (auto it = g_cache.begin(); it != g_cache.end();) {
        // Unsigned subtraction stays right when the frame counter wraps: last_used 0xFFFFFFFE and
        // now 3 give an age of 5. An entry whose age equals the limit is still kept.
        if (now - it->second.last_used > kOffscreenTargetMaxAge) {
            it = g_cache.erase(it);
        } else {
            ++it;
        }
    }
}

void reset_offscreen() {
    g_cache.clear();
    g_active = {};
}
}  // namespace detail

size_t offscreen_cache_size() { return g_cache.size(); }

// The size alone is the key, so repeated requests for one size share the same textures, also
// within a frame, and keep the formats chosen when the entry was made.
OffscreenTargets get_offscreen_targets(uint32_t w, uint32_t h) {
    auto [it, inserted] = g_cache.try_emplace({w, h});
    if (inserted) {
        const WGPUTextureFormat color_format = gfx::gpu::color_target().format;
        const WGPUTextureFormat depth_format =
            gfx::gpu::device() ? gfx::gpu::graphics_config().depth_format : WGPUTextureFormat_Undefined;
        it->second.targets.color =
            detail::make_render_target("Offscreen Color", w, h, color_format,
                                       WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                           WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
        it->second.targets.depth = detail::make_render_target(
            "Offscreen Depth", w, h, depth_format, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
    }
    // Updated on hits as well as on creation, otherwise a size in steady use would age out.
    it->second.last_used = current_frame();
    return it->second.targets;
}

// Takes the open EFB pass out of the packet so that offscreen passes are recorded ahead of it and
// it can go on whole afterwards. With passes [A, EFB] and pass 1, this leaves [A] and pass 0;
// start_offscreen makes it [A, Offscreen], and restore_efb ends with [A, Offscreen, EFB] and pass
// 2.
void suspend_efb() {
    detail::RecordingState& r = rec();
    RenderPass* p = open_pass();
    if (!p) log_fatal(kLog, "suspend_efb called outside of an active recording frame");
    if (r.offscreen) log_fatal(kLog, "suspend_efb called while offscreen rendering is active");
    if (r.has_suspended) log_fatal(kLog, "suspend_efb called with an EFB pass already suspended");
    if (p->copy_dest || has_snapshot(*p)) {
        // Its copy must run where it is: close it in place.
        close_current_pass(r.pass);
    } else {
        r.suspended = std::move(*p);
        r.has_suspended = true;
        // Relies on the open pass being the last in the packet. p is dangling from here on.
        r.packet->passes.pop_back();
        r.pass = r.packet->passes.empty() ? kNoPass : r.pass - 1;
    }
    // start_offscreen overwrites both with the offscreen size; restore_efb puts these back.
    r.saved_viewport = r.viewport;
    r.saved_scissor = r.scissor;
}

// Adds a pass on the cached targets for this size and makes it current. It does not deal with the
// pass that was open before: begin_offscreen does that first.
void start_offscreen(uint32_t w, uint32_t h) {
    detail::RecordingState& r = rec();
    if (!w || !h) log_fatal(kLog, "start_offscreen requires nonzero dimensions ({}x{})", w, h);
    if (!r.packet) log_fatal(kLog, "start_offscreen called outside of an active recording frame");
    g_active = get_offscreen_targets(w, h);
    RenderPass p;
    p.name = "Offscreen";
    p.color_count = 1;
    ColorAttachment& a = p.colors[0];
    a.role = AttachmentRole::Efb;
    a.format = g_active.color.format;
    a.extent[0] = w;
    a.extent[1] = h;
    a.extent[2] = 1;
    a.view = g_active.color.view;
    // The cached textures may still hold an earlier pass's image, so colour and depth both start
    // with a clear.
    a.clear = 1;
    p.depth_view = g_active.depth.view;
    p.depth_format = g_active.depth.format;
    p.depth_clear_value = 1.0f;
    p.depth_clear = 1;
    // Points copies out of this pass at the offscreen textures.
    p.copy_source_color = g_active.color.texture;
    p.copy_source_view = g_active.color.view;
    p.copy_source_depth = g_active.depth.view;
    p.sample_count = 1;
    r.packet->passes.push_back(std::move(p));
    r.pass = static_cast<uint32_t>(r.packet->passes.size() - 1);
    r.offscreen = true;
    r.viewport = {0, 0, float(w), float(h), 0.0f, 1.0f};
    r.scissor = {0, 0, w, h};
    // Takes its values from the recording state, so it comes after the new pass, viewport and
    // scissor are set.
    detail::record_viewport_scissor();
}

void begin_offscreen(uint32_t w, uint32_t h) {
    if (!w || !h) log_fatal(kLog, "begin_offscreen requires nonzero dimensions ({}x{})", w, h);
    if (!open_pass()) log_fatal(kLog, "begin_offscreen called outside of an active recording frame");
    // When offscreen passes follow each other, only the open one is finished. The EFB pass and its
    // saved viewport are left from the first call, and suspend_efb would abort here.
    if (rec().offscreen) {
        finish_current_offscreen();
    } else {
        suspend_efb();
    }
    start_offscreen(w, h);
}

// Leaves r.offscreen set, so the caller has to go on with start_offscreen or restore_efb.
void finish_current_offscreen() {
    detail::RecordingState& r = rec();
    RenderPass* p = open_pass();
    if (!p) log_fatal(kLog, "finish_current_offscreen called outside of an active recording frame");
    if (!r.offscreen) log_fatal(kLog, "finish_current_offscreen called without an active offscreen pass");
    // Nothing reads its output: the worker need not encode it.
    if (!p->copy_dest && !has_snapshot(*p)) p->skip = 1;
    close_current_pass(r.pass);
    g_active = {};
}

// Makes an EFB pass current again: the suspended one if suspend_efb moved it out, or a new one if
// that pass was closed in place.
void restore_efb() {
    detail::RecordingState& r = rec();
    if (!r.packet) log_fatal(kLog, "restore_efb called outside of an active recording frame");
    if (!r.offscreen) log_fatal(kLog, "restore_efb called without an active offscreen pass");
    r.offscreen = false;
    if (r.has_suspended) {
        r.packet->passes.push_back(std::move(r.suspended));
        r.suspended = RenderPass{};
        r.has_suspended = false;
    } else {
        RenderPass p;
        p.name = "EFB";
        // The new pass continues an EFB that has already been drawn to, so clearing is turned off
        // for colour and depth.
        for (ColorAttachment& a : p.colors) {
            a.load_op = 0;
            a.clear = 0;
        }
        p.depth_clear = 0;
        r.packet->passes.push_back(std::move(p));
    }
    r.pass = static_cast<uint32_t>(r.packet->passes.size() - 1);
    RenderPass& p = r.packet->passes.back();
    // Keep the load/clear choices the pass already has.
    uint8_t clears[kMaxColorAttachments];
    for (size_t i = 0; i < kMaxColorAttachments; ++i) clears[i] = p.colors[i].clear;
    const float clear_color[4] = {p.colors[0].clear_color[0], p.colors[0].clear_color[1], p.colors[0].clear_color[2],
                                  p.colors[0].clear_color[3]};
    // The clear flags and the first attachment's clear colour are saved before this call and
    // written back after it, so whatever it sets in those fields does not last.
    detail::attach_efb_targets(p);
    for (size_t i = 0; i < kMaxColorAttachments; ++i) p.colors[i].clear = clears[i];
    std::copy(clear_color, clear_color + 4, p.colors[0].clear_color);
    // The viewport and scissor recorded last were those of the offscreen pass, so the EFB's have
    // to be recorded again.
    r.viewport = r.saved_viewport;
    r.scissor = r.saved_scissor;
    detail::record_viewport_scissor();
}

// The order matters: finish_current_offscreen aborts unless r.offscreen is set, and restore_efb
// clears it.
void end_offscreen() {
    finish_current_offscreen();
    restore_efb();
}

// Checks the size, the open pass and nesting up front and returns false with a warning, where
// begin_offscreen would abort or, for nesting, replace the active pass.
bool create_pass(uint32_t w, uint32_t h) {
    if (!w || !h) {
        log_report(kLog, kLogWarning, "create_pass: invalid size {}x{}", w, h);
        return false;
    }
    // Earlier GX draws are recorded first (a no-op on the processor thread).
    gx::fifo::drain();
    if (!detail::recording_thread_ok("create_pass")) return false;
    if (!open_pass()) {
        log_report(kLog, kLogWarning, "create_pass: called outside an active render pass");
        return false;
    }
    if (rec().offscreen) {
        log_report(kLog, kLogWarning, "create_pass: an offscreen pass is already active (nesting is unsupported)");
        return false;
    }
    begin_offscreen(w, h);
    return true;
}

}  // namespace prism::gfx
