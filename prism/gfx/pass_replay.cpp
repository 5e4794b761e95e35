/*
 * Replays a recorded pass's commands onto an open pass encoder while tracking which encoder state
 * can still be relied on. g_bound avoids setting the same pipeline twice, and g_generation tells
 * the GX executor when its own bindings no longer count. Both are reset at the start of a pass and
 * around code that may bind things itself. Viewports and scissors are made valid for the target,
 * then remembered so that they can be set again after such code.
 */
#include "prism/gfx/pass_replay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "prism/base/log.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/recording.h"

namespace prism::gfx {

namespace {
constexpr LogModule kLog{"prism::gfx"};

// Render worker only.
WGPURenderPipeline g_bound = nullptr;
PipelineLookup g_lookup = nullptr;
// Holds a reference, so the group stays alive between passes even if its creator lets go of it.
webgpu::Ref<WGPUBindGroup> g_default_textures;
// Relaxed order is enough for the increments and loads, as the counter publishes no other data.
std::atomic<uint64_t> g_generation{0};

// Sets groups 0 and 2 only; group 1 is left to the draws. A missing group is simply not set.
void bind_pass_groups(WGPURenderPassEncoder encoder) {
    if (WGPUBindGroup g = shared_resources().static_group) wgpuRenderPassEncoderSetBindGroup(encoder, 0, g, 0, nullptr);
    if (g_default_textures) wgpuRenderPassEncoderSetBindGroup(encoder, 2, g_default_textures, 0, nullptr);
}

// The flags start false, so apply leaves the encoder's own default viewport and scissor in place
// until the pass has recorded one.
struct Remembered {
    bool has_viewport = false;
    ReplayViewport viewport;
    bool has_scissor = false;
    ScissorPayload scissor{};
};

void apply(WGPURenderPassEncoder encoder, const Remembered& r) {
    if (r.has_viewport)
        wgpuRenderPassEncoderSetViewport(encoder, r.viewport.x, r.viewport.y, r.viewport.width, r.viewport.height,
                                         r.viewport.min_depth, r.viewport.max_depth);
    if (r.has_scissor)
        wgpuRenderPassEncoderSetScissorRect(encoder, r.scissor.x, r.scissor.y, r.scissor.width, r.scissor.height);
}

// [lo, lo + size) of a flipped or partly outside range, cut to [0, limit].
void fit_span(float lo, float size, uint32_t limit, float& out_lo, float& out_size) {
    // A negative size means the range runs backwards. Start 100 with size -150 becomes start -50
    // with size 150, and cutting that to a limit of 640 gives 0 to 100.
    if (size < 0) {
        lo += size;
        size = -size;
    }
    const float l = static_cast<float>(limit);
    const float a = std::clamp(lo, 0.0f, l);
    // Using a as the lower bound keeps the size from going negative when the range lies wholly
    // outside.
    const float b = std::clamp(lo + size, a, l);
    out_lo = a;
    out_size = b - a;
}
}  // namespace

bool sanitize_viewport(const ViewportPayload& v, uint32_t width, uint32_t height, ReplayViewport& out) {
    const float values[6] = {v.left, v.top, v.width, v.height, v.znear, v.zfar};
    // Tested before any clamping, since a NaN would pass through the clamps. On failure out is not
    // written.
    for (float f : values)
        if (!std::isfinite(f)) return false;
    ReplayViewport r;
    fit_span(v.left, v.width, width, r.x, r.width);
    fit_span(v.top, v.height, height, r.y, r.height);
    // Depth is reversed: near 0 and far 0.5 give min 0.5 and max 1. If near is larger than far the
    // two come out swapped and are put in order below.
    float lo = std::clamp(1.0f - v.zfar, 0.0f, 1.0f);
    float hi = std::clamp(1.0f - v.znear, 0.0f, 1.0f);
    if (lo > hi) std::swap(lo, hi);
    r.min_depth = lo;
    r.max_depth = hi;
    out = r;
    return true;
}

ScissorPayload clamp_scissor(const ScissorPayload& s, uint32_t width, uint32_t height) {
    ScissorPayload r;
    r.x = std::min(s.x, width);
    r.y = std::min(s.y, height);
    // x was cut to the width first, so the subtraction cannot wrap. In a 640 wide target, x = 600
    // with width 100 leaves 40.
    r.width = std::min(width - r.x, s.width);
    r.height = std::min(height - r.y, s.height);
    return r;
}

void set_pipeline(WGPURenderPassEncoder encoder, WGPURenderPipeline pipeline) {
    if (pipeline == g_bound) return;
    wgpuRenderPassEncoderSetPipeline(encoder, pipeline);
    g_bound = pipeline;
}

void forget_bound_pipeline() { g_bound = nullptr; }

PipelineLookup set_pipeline_lookup(PipelineLookup lookup) { return std::exchange(g_lookup, lookup); }

bool bind_single_pipeline(PipelineId id, WGPURenderPassEncoder encoder) {
    WGPURenderPipeline first = nullptr, second = nullptr;
    if (!g_lookup || !g_lookup(id, first, second) || !first) return false;
    // This entry can bind one pipeline only, so an id that yields a pair is treated as a fatal
    // error, not as a missing pipeline.
    if (second) log_fatal(kLog, "Prepass pipelines require individual binding");
    set_pipeline(encoder, first);
    return true;
}

void set_default_texture_bind_group(WGPUBindGroup group) { g_default_textures = webgpu::share(group); }

uint64_t encoder_state_generation() { return g_generation.load(std::memory_order_relaxed); }

void begin_foreign_gx_pass(WGPURenderPassEncoder encoder) {
    forget_bound_pipeline();
    g_generation.fetch_add(1, std::memory_order_relaxed);
    bind_pass_groups(encoder);
}

void execute_pass_commands(WGPURenderPassEncoder encoder, const RenderPass& pass) {
    // A new pass encoder has no pipeline set. Without this, a handle equal to the last pass's
    // would be taken as bound and the first draw would have none.
    forget_bound_pipeline();
    g_generation.fetch_add(1, std::memory_order_relaxed);
    bind_pass_groups(encoder);
    // The first colour attachment's extent is the limit for every viewport and scissor in the
    // pass.
    const uint32_t W = pass.colors[0].extent[0], H = pass.colors[0].extent[1];
    const DrawCallback gx = gx_draw_executor();
    Remembered remembered;
    for (const Command& c : pass.commands) {
        switch (c.kind) {
            case CommandKind::SetViewport: {
                ReplayViewport v;
                if (!sanitize_viewport(c.viewport(), W, H, v)) break;  // NaN: keep the last one
                remembered.viewport = v;
                remembered.has_viewport = true;
                wgpuRenderPassEncoderSetViewport(encoder, v.x, v.y, v.width, v.height, v.min_depth, v.max_depth);
                break;
            }
            case CommandKind::SetScissor: {
                const ScissorPayload s = clamp_scissor(c.scissor(), W, H);
                remembered.scissor = s;
                remembered.has_scissor = true;
                wgpuRenderPassEncoderSetScissorRect(encoder, s.x, s.y, s.width, s.height);
                break;
            }
            case CommandKind::Draw: {
                const DrawPayload& d = c.draw();
                if (!d.callback) break;
                // GX draws run without a reset, so pipelines and bindings carry over from one to
                // the next.
                if (d.callback == gx) {
                    d.callback(d.data, encoder, pass);
                    break;
                }
                // The GX executor may set pipelines past the bound record:
                // other draws set theirs afresh, and so do GX draws after them.
                forget_bound_pipeline();
                // Moved on before the call, so a callback that compares generations trusts nothing
                // bound earlier, and again after it, so later GX draws do not trust what the
                // callback bound.
                g_generation.fetch_add(1, std::memory_order_relaxed);
                d.callback(d.data, encoder, pass);
                g_generation.fetch_add(1, std::memory_order_relaxed);
                forget_bound_pipeline();
                // Other draws (the EFB clear) set viewport and scissor of
                // their own; the GX draws after them keep the recorded ones.
                apply(encoder, remembered);
                break;
            }
            case CommandKind::CustomDraw: {
                const CustomDrawPayload& p = c.custom();
                DrawTypeInfo info;
                // An unregistered draw type is skipped before anything is touched, so the tracked
                // state stays valid.
                if (!find_draw_type(p.draw_type, &info)) break;
                info.callback(encoder, p.data, info.user);
                g_generation.fetch_add(1, std::memory_order_relaxed);
                forget_bound_pipeline();
                // A custom draw may have replaced groups 0 and 2, so they are bound again before
                // the remembered viewport and scissor are restored.
                bind_pass_groups(encoder);
                apply(encoder, remembered);
                break;
            }
            default:
                break;  // not a command this replay knows
        }
    }
}

}  // namespace prism::gfx
