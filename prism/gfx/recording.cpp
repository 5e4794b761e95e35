/*
 * Records a frame into a FramePacket as a series of render passes, each holding commands and copy
 * or clear settings, and hands each closed pass over as an op. All of it works on one shared
 * recording state, whose packet and pass index decide where commands land. A frame runs
 * begin_recording, then state changes, draws and EFB copies, then finish, then end_recording, and
 * the last two raise a fatal log if offscreen rendering is still active. Closing a pass seals it
 * and queues an op, which is posted to the render worker if a handler is installed and posting is
 * not suppressed. An EFB copy or a feature conflict closes the current pass and continues in a new
 * one on the same targets.
 */
#include "prism/gfx/recording.h"

#include "prism/gfx/recording_state.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "prism/base/log.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/viewport.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/render_worker.h"
#include "prism/gfx/staging.h"
#include "prism/gx/accuracy.h"
#include "prism/gx/extension.h"
#include "prism/gx/tex_format.h"

namespace prism::gfx {

namespace detail {
RecordingState g_rec_state;
RecordingState& recording_state() { return g_rec_state; }
}  // namespace detail

namespace {
constexpr LogModule kLog{"prism::gfx"};
// An alias, not a copy: code reaching the state through recording_state() sees the same object.
detail::RecordingState& g_rec = detail::g_rec_state;
constexpr size_t kContinueReserve = 2048;
constexpr uint64_t kUniformTailPad = 3840;

// Null means not installed. The getters for the two executors put a stub in place of null, while
// the other hooks are tested before use.
DrawCallback g_gx_executor = nullptr;
DrawCallback g_clear_executor = nullptr;
PipelineResolver* g_resolver = nullptr;
OpHandler g_op_handler = nullptr;
FrameEndHook g_frame_end = nullptr;
FrameBeginHook g_frame_begin = nullptr;
EfbCopyHook g_efb_copy = nullptr;

// The executors before the replay installs its own: distinct addresses, so
// a GX draw is still told apart from a clear draw.
void unset_gx_executor(const void*, WGPURenderPassEncoder, const RenderPass&) {}
void unset_clear_executor(const void*, WGPURenderPassEncoder, const RenderPass&) {}

// The common guard for recording. It gives null when no packet is being recorded, when the pass
// was ended, or when the index is past the list, so callers can treat all three as "no open pass".
RenderPass* open_pass() {
    if (!g_rec.packet || g_rec.pass == kNoPass || g_rec.pass >= g_rec.packet->passes.size()) return nullptr;
    return &g_rec.packet->passes[g_rec.pass];
}

}  // namespace

namespace detail {
// Points a pass at the current EFB textures without deciding whether they are loaded or cleared.
// It fills the pass from the live targets, so it has to run after anything that changes them, such
// as enabling the normals target in begin_recording.
void attach_efb_targets(RenderPass& p) {
    const gfx::gpu::RenderTexture& color = gfx::gpu::color_target();
    const gfx::gpu::RenderTexture& depth = gfx::gpu::depth_target();
    // The configured sample count is read only once the GPU is initialized; before that, or with a
    // configured 0, the pass counts as single-sampled.
    const uint32_t samples =
        std::max<uint32_t>(1, gfx::gpu::initialized() ? gfx::gpu::graphics_config().msaa_samples : 1);
    p.color_count = 1;
    ColorAttachment& a = p.colors[0];
    a.role = AttachmentRole::Efb;
    a.format = color.format;
    a.extent[0] = color.size.width;
    a.extent[1] = color.size.height;
    a.extent[2] = 1;
    a.view = color.view;
    a.resolve_view.reset();
    p.depth_view = depth.view;
    p.depth_format = depth.format;
    p.sample_count = samples;
    p.copy_source_color = color.texture;
    p.copy_source_view = color.view;
    // A multisampled EFB resolves into its single-sampled twin, which copies
    // and the frame buffer read.
    const gfx::gpu::RenderTexture& resolved = gfx::gpu::resolve_target();
    if (samples > 1 && resolved.texture) {
        a.resolve_view = resolved.view;
        p.copy_source_color = resolved.texture;
        p.copy_source_view = resolved.view;
    }
    p.copy_source_depth = depth.view;
    const gfx::gpu::RenderTexture& normals = gfx::gpu::scene_normals_target();
    if (normals.texture) {
        ColorAttachment& n = p.colors[1];
        n.role = AttachmentRole::SceneTexture;
        n.format = normals.format;
        n.extent[0] = normals.size.width;
        n.extent[1] = normals.size.height;
        n.view = normals.view;
        p.color_count = 2;
        p.scene_normal = normals.texture;
    } else {
        // Without a normals target the pass keeps one color attachment and drops any old
        // reference, so scene_normal is set exactly when attachment 1 is.
        p.scene_normal.reset();
    }
    p.has_depth = 1;
    p.has_stencil = 0;
}

// The targets a following pass of the same EFB shares with `from`.
}  // namespace detail

namespace detail {
// Copies targets only. Commands, copy settings, features and the sealed flag stay behind, so `to`
// should be a fresh pass.
void copy_targets(RenderPass& to, const RenderPass& from) {
    for (size_t i = 0; i < kMaxColorAttachments; ++i) {
        to.colors[i] = from.colors[i];
        // A following pass must keep what the earlier one drew, so an inherited clear is switched
        // off here. queue_efb_copy turns clears on again afterwards where they are wanted.
        to.colors[i].load_op = 0;
        to.colors[i].clear = 0;
    }
    to.color_count = from.color_count;
    to.depth_view = from.depth_view;
    to.depth_format = from.depth_format;
    to.copy_source_color = from.copy_source_color;
    to.copy_source_view = from.copy_source_view;
    to.copy_source_depth = from.copy_source_depth;
    to.scene_normal = from.scene_normal;
    to.sample_count = from.sample_count;
    to.has_depth = from.has_depth;
    to.has_stencil = from.has_stencil;
}

}  // namespace detail

namespace {
// The one encoding of the two state commands, as the replay reads them back
// (Command::viewport, Command::scissor); the rest of the payload is zero.
void push_viewport_command(const ViewportValues& v) {
    uint8_t payload[kCommandPayloadSize] = {};
    const ViewportPayload p{v.left, v.top, v.width, v.height, v.znear, v.zfar};
    std::memcpy(payload, &p, sizeof p);
    push_command(CommandKind::SetViewport, payload);
}
void push_scissor_command(const ScissorValues& s) {
    uint8_t payload[kCommandPayloadSize] = {};
    const ScissorPayload p{s.x, s.y, s.width, s.height};
    std::memcpy(payload, &p, sizeof p);
    push_command(CommandKind::SetScissor, payload);
}
}  // namespace

namespace detail {
// Needed at the start of each pass: a WebGPU render pass begins with default viewport and scissor,
// and set_viewport and set_scissor skip unchanged values, so nothing else would restore them.
void record_viewport_scissor() {
    push_viewport_command(g_rec.viewport);
    push_scissor_command(g_rec.scissor);
}

}  // namespace detail

namespace {
// Packs the seven filter coefficients into three row weights, one byte each. Coefficients 8, 8,
// 10, 12, 10, 8, 8 give top 16, centre 32 and bottom 16, packed as 0x102010. A result of 0 means
// no filtering, and queue_efb_copy tests for that.
uint32_t copy_vertical_filter_weights() {
    if (!(prism_get_accuracy_flags() & gx::kAccuracyCopyFilter)) return 0;
    const uint8_t* c = command_processor::g_register_state.copy_vfilter;
    const uint32_t top = c[0] + c[1], centre = c[2] + c[3] + c[4], bottom = c[5] + c[6];
    // All weight on the centre row (0x40) leaves the image unchanged, so the filter is skipped.
    if (top == 0 && centre == 0x40 && bottom == 0) return 0;
    return top | centre << 8 | bottom << 16;
}

}  // namespace

// Like the hook setters below, returns the previous value so that a caller can put it back later.
OpHandler set_op_handler(OpHandler handler) { return std::exchange(g_op_handler, handler); }
OpHandler op_handler() { return g_op_handler; }
FrameEndHook set_frame_end_hook(FrameEndHook hook) { return std::exchange(g_frame_end, hook); }
FrameEndHook frame_end_hook() { return g_frame_end; }
FrameBeginHook set_frame_begin_hook(FrameBeginHook hook) { return std::exchange(g_frame_begin, hook); }
EfbCopyHook set_efb_copy_hook(EfbCopyHook hook) { return std::exchange(g_efb_copy, hook); }

// --- Pipeline resolver seam ---
PipelineResolver* set_pipeline_resolver(PipelineResolver* resolver) { return std::exchange(g_resolver, resolver); }
PipelineResolver* pipeline_resolver() { return g_resolver; }

DrawCallback gx_draw_executor() { return g_gx_executor ? g_gx_executor : &unset_gx_executor; }
void set_gx_draw_executor(DrawCallback callback) { g_gx_executor = callback; }
DrawCallback efb_clear_executor() { return g_clear_executor ? g_clear_executor : &unset_clear_executor; }
void set_efb_clear_executor(DrawCallback callback) { g_clear_executor = callback; }

detail::FramePacket* current_packet() { return g_rec.packet; }
RenderPass* current_pass() { return open_pass(); }
uint32_t recorded_draws() { return g_rec.draws; }
uint32_t recorded_merged_draws() { return g_rec.merged; }
bool offscreen_active() { return g_rec.offscreen; }
// While suppressed, ops are still added to the packet but enqueue_op does not post them, and
// lifting the suppression does not post them later.
void set_op_posting_suppressed(bool suppressed) { g_rec.posting_suppressed = suppressed; }

void begin_recording(detail::FramePacket* packet, uint32_t slot) {
    // A normal snapshot asked for last frame: this frame's EFB gets the target.
    if (g_rec.normal_target_request && gfx::gpu::initialized() && gfx::gpu::enable_scene_normals())
        g_rec.normal_target_request = false;
    g_rec.packet = packet;
    g_rec.slot = slot;
    detail::begin_snapshot_frame(slot);
    if (g_frame_begin) g_frame_begin();
    g_rec.draws = g_rec.merged = 0;
    // A suspended pass left from an earlier frame is dropped, since it belongs to a packet that is
    // no longer being recorded.
    if (g_rec.has_suspended) {
        g_rec.suspended = RenderPass{};
        g_rec.has_suspended = false;
    }
    detail::age_offscreen_targets();
    packet->passes.emplace_back();
    RenderPass& p = packet->passes.back();
    p.name = "EFB";
    detail::attach_efb_targets(p);
    const command_processor::RegisterState& gs = command_processor::g_register_state;
    p.colors[0].clear_color[0] = gs.clear_color.r;
    p.colors[0].clear_color[1] = gs.clear_color.g;
    p.colors[0].clear_color[2] = gs.clear_color.b;
    p.colors[0].clear_color[3] = gs.clear_color.a;
    // The 24-bit register value is mapped to a reversed float depth: 16777215 becomes 0.0 and 0
    // becomes 1.0.
    p.depth_clear_value = 1.0f - static_cast<float>(gs.clear_depth) / 16777215.0f;
    // Must be set before the viewport and scissor are recorded, because push_command finds its
    // pass through this index.
    g_rec.pass = static_cast<uint32_t>(packet->passes.size() - 1);
    // Assigned directly rather than through set_viewport, which would emit nothing if the values
    // matched those of the last frame.
    g_rec.viewport = viewport_values(command_processor::scale_viewport(gs.viewport));
    g_rec.scissor = scissor_values(command_processor::scale_scissor(gs.scissor));
    detail::record_viewport_scissor();
}

// Appends to the open pass and returns a pointer into its command list, so use it before the next
// append. With no open pass the command is dropped with a warning and null is returned. A sealed
// pass may already be with the worker, so appending to one is fatal.
Command* push_command(CommandKind kind, const uint8_t (&payload)[kCommandPayloadSize]) {
    RenderPass* p = open_pass();
    if (!p) {
        log_report(kLog, kLogWarning, "Dropping command {}", command_kind_name(kind));
        return nullptr;
    }
    if (p->sealed)
        log_fatal(kLog, "Attempted to append command {} to sealed render pass {}", command_kind_name(kind), g_rec.pass);
    if (kind == CommandKind::Draw || kind == CommandKind::CustomDraw) p->has_draws = 1;
    Command& c = p->commands.emplace_back();
    c.kind = kind;
    std::memcpy(c.payload, payload, kCommandPayloadSize);
    return &c;
}

Command* push_draw(const DrawPayload& draw) {
    uint8_t payload[kCommandPayloadSize] = {};  // bytes past the draw stay zero
    std::memcpy(payload, &draw, sizeof draw);
    Command* c = push_command(CommandKind::Draw, payload);
    // Counted only if the command was really recorded. Clear rectangles from queue_efb_copy come
    // through here too and are part of the count.
    if (c) ++g_rec.draws;
    return c;
}

Command* push_gx_draw(const gfx::DrawParams& params) {
    DrawPayload d{};
    d.callback = gx_draw_executor();
    std::memcpy(d.data, &params, sizeof params);
    return push_draw(d);
}

void count_merged_draw() {
    if (g_rec.packet) ++g_rec.merged;
}

ViewportValues viewport_values(const command_processor::Rect4f& px) {
    return {px.left, px.top, px.width, px.height, px.near, px.far};
}

// Negative fields become 0 before the cast; otherwise -1 would turn into 4294967295.
ScissorValues scissor_values(const command_processor::RectI& px) {
    return {static_cast<uint32_t>(std::max(0, px.left)), static_cast<uint32_t>(std::max(0, px.top)),
            static_cast<uint32_t>(std::max(0, px.width)), static_cast<uint32_t>(std::max(0, px.height))};
}

// Exact comparison keeps repeated settings out of the command list. The stored value changes even
// with no open pass: the command is then dropped, but the next pass start records the stored
// value.
void set_viewport(float left, float top, float width, float height, float znear, float zfar) {
    const ViewportValues& c = g_rec.viewport;
    if (left == c.left && top == c.top && width == c.width && height == c.height && znear == c.znear && zfar == c.zfar)
        return;
    g_rec.viewport = {left, top, width, height, znear, zfar};
    push_viewport_command(g_rec.viewport);
}
void set_viewport(const command_processor::Rect4f& px) {
    set_viewport(px.left, px.top, px.width, px.height, px.near, px.far);
}

void set_scissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const ScissorValues& c = g_rec.scissor;
    if (x == c.x && y == c.y && width == c.width && height == c.height) return;
    g_rec.scissor = {x, y, width, height};
    push_scissor_command(g_rec.scissor);
}
void set_scissor(const command_processor::RectI& px) {
    const ScissorValues s = scissor_values(px);
    set_scissor(s.x, s.y, s.width, s.height);
}

ViewportValues get_viewport() { return g_rec.viewport; }
ScissorValues get_scissor() { return g_rec.scissor; }

std::pair<uint32_t, uint32_t> current_pass_position() {
    RenderPass* p = open_pass();
    if (!p) return {kNoPass, 0};
    return {g_rec.pass, static_cast<uint32_t>(p->commands.size())};
}

// Returns the draw's parameters inside the recorded payload, so writing through the pointer
// changes the recorded draw. A draw is recognised by its callback, so draws recorded under a
// different executor are no longer found once the executor is replaced.
gfx::DrawParams* find_gx_draw(uint32_t pass, uint32_t command) {
    if (!g_rec.packet || pass >= g_rec.packet->passes.size()) return nullptr;
    RenderPass& p = g_rec.packet->passes[pass];
    if (command >= p.commands.size()) return nullptr;
    Command& c = p.commands[command];
    if (c.kind != CommandKind::Draw || c.draw().callback != gx_draw_executor()) return nullptr;
    return reinterpret_cast<gfx::DrawParams*>(c.draw().data);
}

gfx::DrawParams* last_gx_draw() {
    RenderPass* p = open_pass();
    if (!p || p->commands.empty()) return nullptr;
    return find_gx_draw(g_rec.pass, static_cast<uint32_t>(p->commands.size() - 1));
}

// Looks at the command just before the last one, not at the last but one draw. For Draw,
// SetScissor, Draw it finds the scissor command and returns null, so a non-null result means
// nothing lies between the two commands.
gfx::DrawParams* previous_gx_draw() {
    RenderPass* p = open_pass();
    if (!p || p->commands.size() < 2) return nullptr;
    return find_gx_draw(g_rec.pass, static_cast<uint32_t>(p->commands.size() - 2));
}

TargetExtent current_target_size() {
    if (RenderPass* p = open_pass()) return {p->colors[0].extent[0], p->colors[0].extent[1]};
    const gfx::gpu::RenderTexture& color = gfx::gpu::color_target();
    return {color.size.width, color.size.height};
}

namespace {
RenderTargetLayout layout_of(const RenderPass* p, bool depth) {
    RenderTargetLayout l;
    if (p) {
        l.color_count = p->color_count;
        for (uint32_t i = 0; i < p->color_count && i < kMaxColorTargets; ++i) {
            l.color_formats[i] = p->colors[i].format;
            l.color_kinds[i] = p->colors[i].role == AttachmentRole::SceneTexture ? 1 : 0;
        }
        l.depth_format = depth ? p->depth_format : 0;
        l.sample_count = p->sample_count;
    }
    // Has to come last, after the fields are filled in. With no pass, the default layout is
    // hashed.
    rehash_layout(l);
    return l;
}
}  // namespace

RenderTargetLayout current_render_target_layout() {
    const RenderPass* p = open_pass();
    return layout_of(p, p && (p->has_depth || p->has_stencil));
}

// Builds a temporary pass from the EFB targets, so the answer does not depend on which pass is
// open, or on whether one is.
RenderTargetLayout efb_render_target_layout() {
    RenderPass p;
    detail::attach_efb_targets(p);
    return layout_of(&p, p.has_depth || p.has_stencil);
}

// The current pass must be closed first, and it must be the last in the packet, because the index
// simply moves on by one. Unlike queue_efb_copy, this neither copies nor clears.
void continue_efb_pass() {
    detail::FramePacket* pk = g_rec.packet;
    const RenderPass& from = pk->passes[g_rec.pass];
    RenderPass next;
    next.name = "EFB";
    detail::copy_targets(next, from);
    next.depth_clear_value = 1.0f;
    next.depth_clear = 0;
    next.commands.reserve(kContinueReserve);
    pk->passes.push_back(std::move(next));
    g_rec.pass += 1;
    detail::record_viewport_scissor();
}

void require_pass_feature(uint32_t feature) {
    const uint8_t bit = static_cast<uint8_t>(feature + 1);  // features 0 and 1: bits 1 and 2
    if (!g_rec.packet || g_rec.pass == kNoPass || g_rec.pass >= g_rec.packet->passes.size()) return;
    RenderPass& p = g_rec.packet->passes[g_rec.pass];
    // A pass that already has one feature is split when the other is asked for. With features 1
    // and a request for feature 1 (bit 2), the pass is closed and the bit goes to its successor. A
    // pass with no feature yet, or an offscreen one, just takes the bit.
    if (p.features && !(p.features & bit) && !g_rec.offscreen && !p.sealed) {
        close_current_pass(g_rec.pass);
        continue_efb_pass();
    }
    // Indexed afresh because continue_efb_pass may have moved on; `p` would still be the closed
    // pass.
    g_rec.packet->passes[g_rec.pass].features |= bit;
}

void mark_pass_blend6(uint8_t bits) {
    if (RenderPass* p = open_pass(); p && !p->sealed) p->blend6 |= bits & 3;
}

bool append_pass_ops(std::vector<std::function<void(WGPUCommandEncoder)>>& ops) {
    RenderPass* p = open_pass();
    const bool ok = p && !p->sealed;
    if (ok)
        for (auto& op : ops) p->pre_ops.push_back(std::move(op));
    // The list is emptied on failure as well, so a false result means the ops were discarded and
    // cannot be retried from it.
    ops.clear();
    return ok;
}

// Held until the next queue_efb_copy, which attaches it to the pass being copied. A second call
// before then replaces the first.
void set_pending_copy_op(std::function<void(WGPUCommandEncoder)> op) { g_rec.pending_copy = std::move(op); }

// Ends the open pass with a copy of `rect` to `dest`, then opens a new pass on the same targets
// with the requested clears. Everything the copy needs is stored before the pass is closed,
// because closing may post it to the worker.
void queue_efb_copy(texture::TextureHandle dest, CopyRect rect, bool clear_color, bool clear_alpha, bool clear_depth,
                    const float (&clear_value)[4], float clear_depth_value, uint32_t copy_format,
                    uint32_t pixel_format) {
    RenderPass* pp = open_pass();
    if (!pp) {
        log_report(kLog, kLogWarning, "queue_efb_copy: called outside an active render pass");
        return;
    }
    RenderPass& P = *pp;
    if (g_efb_copy) {
        const int64_t tw = std::max<int64_t>(1, P.colors[0].extent[0]),
                      th = std::max<int64_t>(1, P.colors[0].extent[1]);
        // Width of the rectangle inside the target, in 64 bits so that left + width cannot
        // overflow. For a 640-wide target, left -10 and width 50 give 40 - 0 = 40.
        const int64_t cw =
            std::clamp<int64_t>(int64_t(rect.left) + rect.width, 0, tw) - std::clamp<int64_t>(rect.left, 0, tw);
        const int64_t ch =
            std::clamp<int64_t>(int64_t(rect.top) + rect.height, 0, th) - std::clamp<int64_t>(rect.top, 0, th);
        const bool any = clear_color || clear_alpha || clear_depth;
        // The share of the target that gets cleared, 0 when nothing is. A 320x528 rectangle on a
        // 640x528 target gives 0.5.
        const float fraction =
            any && cw > 0 && ch > 0 ? float(double(cw) * double(ch) / (double(tw) * double(th))) : 0.0f;
        g_efb_copy(fraction, clear_color || clear_alpha, clear_depth);
    }
    P.copy_dest = std::move(dest);
    P.copy_rect[0] = rect.left;
    P.copy_rect[1] = rect.top;
    P.copy_rect[2] = rect.width;
    P.copy_rect[3] = rect.height;
    P.copy_format = copy_format;
    P.copy_pixel_format = pixel_format;

    const int64_t W = P.colors[0].extent[0], H = P.colors[0].extent[1];
    const float fw = static_cast<float>(std::max<int64_t>(1, W)), fh = static_cast<float>(std::max<int64_t>(1, H));
    const uint32_t flags = prism_get_accuracy_flags();
    const uint32_t weights = gx::is_depth_copy_format(copy_format) ? 0 : copy_vertical_filter_weights();
    const uint8_t clamp = command_processor::g_register_state.copy_clamp;
    struct CopyUniform {
        float rect[4];
        uint32_t no_alpha;
        uint32_t mode;
        float texel_row;
        uint32_t weights;
        float top_limit;
        float bottom_limit;
        uint32_t pad[2];  // zero: uniforms are compared and hashed byte for byte
    } u{};
    static_assert(sizeof(CopyUniform) == 48);
    u.rect[0] = rect.left / fw;
    u.rect[1] = rect.top / fh;
    u.rect[2] = rect.width / fw;
    u.rect[3] = rect.height / fh;
    u.no_alpha = pixel_format != 1 ? 1 : 0;
    u.mode = !(flags & gx::kAccuracyEfbColorDepth) ? 0 : (flags & gx::kAccuracySmoothBanding) ? 2 : 1;
    u.texel_row = 1.0f / fh;
    u.weights = weights;
    // Limits are the centres of the first and last copied rows, so filter taps cannot reach beyond
    // the rectangle. With height 528, top 100 and 200 rows they are 100.5/528 and 299.5/528. The
    // values -1 and 2 lie outside the 0 to 1 range and so impose no limit.
    u.top_limit = (clamp & 1) ? rect.top / fh + 0.5f / fh : -1.0f;
    u.bottom_limit = (clamp & 2) ? (rect.top + rect.height) / fh - 0.5f / fh : 2.0f;
    // Must come before close_current_pass, which notes how many staging bytes belong to the op.
    P.copy_uniform = push_uniform(&u, sizeof u).packed();
    P.copy_vertical_filter = weights != 0;
    if (g_rec.pending_copy) {
        P.post_ops.push_back(std::move(g_rec.pending_copy));
        // A moved-from std::function has an unspecified value, so it is emptied explicitly;
        // otherwise the next copy might attach it again.
        g_rec.pending_copy = nullptr;
    }
    close_current_pass(g_rec.pass);

    const int64_t x0 = std::clamp<int64_t>(rect.left, 0, W), y0 = std::clamp<int64_t>(rect.top, 0, H);
    // The lower bound x0 keeps the width from going negative. For a 640-wide target, left -16 and
    // width 100 give x0 = 0, x1 = 84 and w = 84.
    const int64_t x1 = std::clamp<int64_t>(int64_t(rect.left) + rect.width, x0, W);
    const int64_t y1 = std::clamp<int64_t>(int64_t(rect.top) + rect.height, y0, H);
    const int64_t w = x1 - x0, h = y1 - y0;
    const bool full = x0 == 0 && y0 == 0 && x1 == W && y1 == H;

    RenderPass N;
    N.name = g_rec.offscreen ? "Offscreen" : "EFB";
    const RenderPass& prev = g_rec.packet->passes[g_rec.pass];
    detail::copy_targets(N, prev);
    N.depth_clear_value = clear_depth_value;
    // An attachment clear covers the whole target, so it is used only when the rectangle does too.
    N.depth_clear = clear_depth && full;
    for (size_t i = 0; i < kMaxColorAttachments; ++i)
        N.colors[i].clear = (clear_depth && full && N.colors[i].role == AttachmentRole::SceneTexture) ? 1 : 0;
    // An attachment clear also writes all four channels, so color and alpha must both be
    // requested.
    const bool full_color = clear_color && clear_alpha && full;
    if (full_color) {
        N.colors[0].clear = 1;
        std::copy(clear_value, clear_value + 4, N.colors[0].clear_color);
    }
    N.commands.reserve(kContinueReserve);
    g_rec.packet->passes.push_back(std::move(N));
    g_rec.pass += 1;

    // Whatever the attachment clears cannot do is drawn as a rectangle. A full-size copy clearing
    // color but not alpha has full_color false, so the draw gets key.color true and key.alpha
    // false, while a depth clear is still left to the attachment.
    const bool color_remains = clear_color ? !full_color : clear_alpha;
    const bool depth_remains = clear_depth && !full;
    if (w > 0 && h > 0 && (color_remains || depth_remains)) {
        ClearPipelineConfig key;
        key.color = clear_color != full_color;
        key.alpha = clear_alpha != full_color;
        key.depth = depth_remains;
        EfbClearRecord rec{};
        // The pass index has already moved on, so the layout is that of the new pass. Without a
        // resolver the record carries pipeline 0.
        rec.pipeline = g_resolver ? g_resolver->resolve_clear_pipeline(key, current_render_target_layout()) : 0;
        for (int i = 0; i < 4; ++i) rec.color[i] = clear_value[i];
        rec.depth = clear_depth_value;
        rec.x = static_cast<int32_t>(x0);
        rec.y = static_cast<int32_t>(y0);
        rec.width = static_cast<int32_t>(w);
        rec.height = static_cast<int32_t>(h);
        DrawPayload d{};
        d.callback = efb_clear_executor();
        std::memcpy(d.data, &rec, sizeof rec);
        push_draw(d);
    }
    // Follows the clear draw, so the recorded viewport and scissor are in force for the draws that
    // come next.
    detail::record_viewport_scissor();
}

// Seals the pass and queues its op, but leaves g_rec.pass alone: the caller must then open a
// successor or set kNoPass, or the next command hits the sealed pass.
void close_current_pass(uint32_t index) {
    detail::FramePacket* pk = g_rec.packet;
    if (!pk) return;
    if (index < pk->passes.size()) pk->passes[index].sealed = 1;
    PassOp op;
    op.kind = PassOpKind::RenderPass;
    op.index = index;
    // The op keeps this address, so it relies on passes staying in place while more are added.
    op.pass = index < pk->passes.size() ? &pk->passes[index] : nullptr;
    // Marks how far each staging range had been filled, so data used by the pass has to be written
    // before this point.
    for (uint32_t r = 0; r < 5; ++r) op.staging_sizes[r] = static_cast<uint32_t>(pk->writers[r].used);
    // A count into the packet's upload queue (stable addresses), not a copy
    // of the list: the worker performs uploads [done, count) before the op.
    op.upload_count = pk->uploads.size();
    pk->ops.push_back(std::move(op));
    enqueue_op(static_cast<uint32_t>(pk->ops.size() - 1));
}

// Leaves no pass open, so further commands are dropped until another is opened. Unlike finish, it
// neither pads the uniforms nor marks the pass as final.
void end_pass() {
    if (!open_pass()) return;
    close_current_pass(g_rec.pass);
    g_rec.pass = kNoPass;
}

void enqueue_op(uint32_t index) {
    detail::FramePacket* pk = g_rec.packet;
    if (!pk || index >= pk->ops.size() || g_rec.posting_suppressed) return;
    // The worker that executes recorded ops installs the handler; until then
    // the op stays queued in the packet.
    if (OpHandler handler = op_handler()) {
        // The handler is captured now, so replacing it later does not affect ops already posted.
        // The packet is captured by pointer and must outlive the posted op.
        render_worker::post_op(pk->sequence, index, [pk, index, handler] { handler(*pk, pk->ops[index]); });
    }
}

void finish() {
    if (!g_rec.packet) return;
    if (g_rec.offscreen) log_fatal(kLog, "finish called while offscreen rendering is active");
    RenderPass* p = open_pass();
    if (!p) return;
    // Padding goes in before the close so that the last op's uniform size includes it.
    staging_pad(g_rec.packet->writers[kRangeUniform], kUniformTailPad);
    p->final_pass = 1;
    close_current_pass(g_rec.pass);
    g_rec.pass = kNoPass;
}

detail::FramePacket* end_recording(uint32_t* slot) {
    detail::FramePacket* p = g_rec.packet;
    if (!p) return nullptr;
    if (g_rec.offscreen) log_fatal(kLog, "end_frame called while offscreen rendering is active");
    if (g_rec.pass != kNoPass) log_fatal(kLog, "end_frame called before finish finalized the current render pass");
    p->stats.draws = g_rec.draws;
    p->stats.merged_draws = g_rec.merged;
    for (uint32_t r = 0; r < 5; ++r) p->stats.staging_bytes[r] = static_cast<uint32_t>(p->writers[r].used);
    // Runs while the packet is still current and its stats are filled in, so the hook can read
    // both through current_packet().
    if (FrameEndHook hook = frame_end_hook()) hook();
    if (slot) *slot = static_cast<uint32_t>(g_rec.slot);
    g_rec.packet = nullptr;
    g_rec.slot = 0;
    return p;
}

void reset_recording() {
    // The executors are saved and put back around the resets, so draws recorded afterwards still
    // carry the installed callbacks.
    const DrawCallback keep_gx = g_gx_executor, keep_clear = g_clear_executor;
    g_rec = detail::RecordingState{};
    detail::reset_offscreen();
    detail::reset_snapshots();
    g_gx_executor = keep_gx;
    g_clear_executor = keep_clear;
}

bool pass_has_scene_texture() {
    RenderPass* p = open_pass();
    if (!p) return false;
    for (uint32_t i = 0; i < p->color_count && i < kMaxColorAttachments; ++i)
        if (p->colors[i].role == AttachmentRole::SceneTexture) return true;
    return false;
}

}  // namespace prism::gfx
