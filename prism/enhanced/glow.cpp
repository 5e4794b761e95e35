/*
 * Draws the kept light sources a second time into a half-size colour buffer, tested against a
 * depth buffer made from the scene's own depth. flush_glow takes the collected draws, packs them
 * with one uniform block into a shared plan and queues an operation on the current scene pass.
 * When that operation executes, run_glow_pass snapshots the scene depth, resamples it to the small
 * size and replays the plan's draws, with place_glow fitting each viewport to the smaller target.
 * The first accepted operation clears the colour buffer and later ones draw on top, so operations
 * have to run in the order they were queued.
 */
#include "prism/enhanced/glow.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "prism/base/log.h"
#include "prism/copy/tex_copy_conv.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/fx_block.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/gfx/pass_replay.h"
#include "prism/gfx/staging.h"
#include "prism/webgpu/names.h"
#include "support/environment.h"

namespace prism::enhanced {
namespace {

using webgpu::sv;
constexpr LogModule kLog{"prism::enhanced"};

// FIFO thread only.
struct GlowState {
    // Negative means no override, and glow_debug then falls back to the environment value.
    int64_t debug_override = -1;
    // Advances once per debug flush, not per frame; its remainder by the draw count picks the draw
    // to keep.
    uint32_t debug_counter = 0;
    uint32_t planned = 0, queued = 0;
    GlowPassPlan last;
};
// Allocated on first use and never deleted, so no destructor runs at exit.
GlowState& glow_state() {
    static GlowState* s = new GlowState;
    return *s;
}

// An override of zero or more wins at each call. The environment is read only once, so changing
// the variable later has no effect.
int64_t glow_debug() {
    const GlowState& s = glow_state();
    if (s.debug_override >= 0) return s.debug_override;
    static const int64_t v = support::envInteger("PRISM_ENH_GLOWDBG").value_or(0);
    return v;
}

}  // namespace

// Scales by the ratio of the two sizes: viewport 100, 50, 200, 100 on a 640x480 target becomes 50,
// 25, 100, 50 in a 320x240 buffer. An origin that is not finite returns the default placement,
// whose visible is false, so the caller skips the draw.
GlowPlacement place_glow(const float v[6], uint32_t tw, uint32_t th, uint32_t gw, uint32_t gh) {
    GlowPlacement p;
    const double sx = double(gw) / double(tw ? tw : 1), sy = double(gh) / double(th ? th : 1);
    const double W = gw, H = gh;
    // WebGPU wants the viewport inside the target and 0 <= min <= max <= 1.
    const double x = v[0] * sx, y = v[1] * sy;
    // A source one target pixel wide would shrink to half a glow pixel; the minimum of 1 keeps it
    // from vanishing.
    const double w = std::max(1.0, v[2] * sx), h = std::max(1.0, v[3] * sy);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return p;
    // Both edges are clamped before the size is taken, which keeps the sum of origin and size
    // within the buffer: x -20 with width 50 gives x 0 and width 30.
    const double x0 = std::clamp(x, 0.0, W), y0 = std::clamp(y, 0.0, H);
    const double x1 = std::clamp(x + w, 0.0, W), y1 = std::clamp(y + h, 0.0, H);
    p.x = float(x0);
    p.y = float(y0);
    p.width = float(x1 - x0);
    p.height = float(y1 - y0);
    // Reversing swaps the ends of the range: 0.2 to 0.6 becomes 0.4 to 0.8. Taking min and max
    // afterwards keeps the order WebGPU demands even if the source range ran backwards.
    const float a = std::clamp(1.0f - v[5], 0.0f, 1.0f), b = std::clamp(1.0f - v[4], 0.0f, 1.0f);
    p.min_depth = std::min(a, b);
    p.max_depth = std::max(a, b);
    auto edge = [](double value, uint32_t limit) { return uint32_t(std::clamp(value, 0.0, double(limit))); };
    // The scissor starts from the viewport before widening and rounds outwards, so partly covered
    // pixels stay in: 10.5 to 20.5 becomes 10 to 21, a width of 11.
    const uint32_t sx0 = edge(std::floor(v[0] * sx), gw), sy0 = edge(std::floor(v[1] * sy), gh);
    const uint32_t sx1 = edge(std::ceil((double(v[0]) + v[2]) * sx), gw);
    const uint32_t sy1 = edge(std::ceil((double(v[1]) + v[3]) * sy), gh);
    p.scissor[0] = sx0;
    p.scissor[1] = sy0;
    // The comparison stops the unsigned subtraction from wrapping when the edges meet or are
    // inverted.
    p.scissor[2] = sx1 > sx0 ? sx1 - sx0 : 0;
    p.scissor[3] = sy1 > sy0 ? sy1 - sy0 : 0;
    // Only the viewport decides. A visible draw may still carry an empty scissor, which WebGPU
    // accepts and which lets no pixel through.
    p.visible = p.width > 0 && p.height > 0;
    return p;
}

void flush_glow() {
    GlowState& st = glow_state();
    // Shared ownership, because the queued lambda needs the plan after this function has returned.
    auto plan = std::make_shared<GlowPassPlan>();
    plan->draws = take_glow_draws();
    if (plan->draws.empty()) return;
    // The started flag is set only once the pass has accepted the operation, so a refused first
    // operation leaves the clear to the next flush.
    plan->clear = !glow_started();
    for (EnhancedDraw& e : plan->draws) refresh_kept_draw(e);
    const int64_t dbg = glow_debug();
    if (dbg == 2 || dbg == 4) {
        // Steps through the sources one per flush: with three draws, successive flushes keep 0, 1,
        // 2 and then 0 again.
        const size_t i = st.debug_counter++ % plan->draws.size();
        const EnhancedDraw& e = plan->draws[i];
        log_report(kLog, kLogInfo, "glow dbg scene {}: draw {} of {} vtx {} tev {} lit {} vp {} {} {} {} z {} {}",
                   scene_count(), i, plan->draws.size(), e.vertex_count, e.stage_count, e.lighting0, e.viewport[0],
                   e.viewport[1], e.viewport[2], e.viewport[3], e.viewport[4], e.viewport[5]);
        // Copied out first, since assign replaces the very elements that e refers to.
        EnhancedDraw keep = e;
        plan->draws.assign(1, keep);
    }
    const gfx::TargetExtent target = gfx::current_target_size();
    const Size2 g = half_res_size(target.width, target.height);
    Fx fx{};
    // Target pixels per glow pixel on each axis: a target 1280 wide over a buffer 640 wide gives
    // 2.
    fx.glowdepth[0] = float(target.width) / float(std::max(g.width, 1u));
    fx.glowdepth[1] = float(target.height) / float(std::max(g.height, 1u));
    fx.glowdepth[2] = 1.0f;
    fx.glowdepth[3] = 0.0002f;
    const gfx::Range u = gfx::push_uniform(&fx, sizeof fx);
    if (u.size == 0) return;
    plan->uniform_offset = u.offset;
    // Recorded before queueing, so the last plan and the planned count also cover an operation the
    // pass refuses; queued counts accepted ones.
    st.last = *plan;
    ++st.planned;
    const bool queued = gfx::push_scene_op(
        [plan](WGPUCommandEncoder enc, const gfx::ScenePassTargets& t) { run_glow_pass(enc, t, *plan); });
    if (!queued) return;
    set_glow_started(true);
    ++st.queued;
}

void run_glow_pass(WGPUCommandEncoder enc, const gfx::ScenePassTargets& t, const GlowPassPlan& plan) {
    if (!build_fx_pipelines()) return;
    mark_passes_started();
    const Size2 g = half_res_size(t.width, t.height);
    EnhancedTarget& glow = named_target("Enhanced glow");
    ensure_target(glow, g.width, g.height, WGPUTextureFormat_RGBA16Float, kUsageSampledTarget, "Enhanced glow");
    EnhancedTarget& scene_depth = named_target("Enhanced glow scene depth");
    ensure_target(scene_depth, t.width, t.height, WGPUTextureFormat_R32Float, kUsageSampledTarget,
                  "Enhanced glow scene depth");
    if (!t.depth_view || !glow.view || !scene_depth.view) return;
    // The snapshot goes into an R32Float texture that the bind group below can offer to the depth
    // pipeline for sampling.
    copy::tex_copy_conv::record_depth_snapshot(enc, t.depth_view, t.sample_count, scene_depth.view);
    const WGPUTextureFormat depth_format = gfx::gpu::graphics_config().depth_format;
    EnhancedTarget& depth = named_target("Enhanced glow depth");
    ensure_target(depth, g.width, g.height, depth_format, kUsageAttachmentOnly, "Enhanced glow depth");
    WGPURenderPipeline depth_pipeline = glow_depth_pipeline(depth_format);
    auto group = make_fx_bind_group(plan.uniform_offset, nullptr, nullptr, nullptr, scene_depth.view);
    // Without the scene's depth every source would glow, hidden or not.
    if (!depth_pipeline || !group || !depth.view) return;

    WGPURenderPassDepthStencilAttachment da{};
    da.view = depth.view;
    da.depthLoadOp = WGPULoadOp_Clear;
    da.depthStoreOp = WGPUStoreOp_Store;
    // With the depth range reversed, 0 is the farthest value.
    da.depthClearValue = 0.0f;
    WGPURenderPassDescriptor dp{};
    dp.label = sv("Enhanced glow depth");
    dp.depthStencilAttachment = &da;
    dp.timestampWrites = gfx::gpu_prof::pass_timestamps("Enhanced glow depth");
    {
        auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &dp));
        wgpuRenderPassEncoderSetPipeline(pass, depth_pipeline);
        wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass);
    }

    WGPURenderPassColorAttachment ca{};
    ca.view = glow.view;
    ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    ca.loadOp = plan.clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    ca.storeOp = WGPUStoreOp_Store;
    ca.clearValue = {0, 0, 0, 0};
    WGPURenderPassDepthStencilAttachment ga{};
    ga.view = depth.view;
    // Loads what the pass above has just stored and discards it at the end, because each operation
    // rebuilds the depth from a new snapshot.
    ga.depthLoadOp = WGPULoadOp_Load;
    ga.depthStoreOp = WGPUStoreOp_Discard;
    WGPURenderPassDescriptor rp{};
    rp.label = sv("Enhanced glow");
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &ca;
    rp.depthStencilAttachment = &ga;
    rp.timestampWrites = gfx::gpu_prof::pass_timestamps("Enhanced glow");
    auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
    gfx::begin_foreign_gx_pass(pass);
    const gfx::DrawCallback execute = gfx::gx_draw_executor();
    static const gfx::RenderPass no_pass{};
    // Without an executor the loop ends at once, but the pass is still begun and ended, so a
    // requested clear takes effect.
    for (size_t i = 0; execute && i < plan.draws.size(); ++i) {
        const EnhancedDraw& e = plan.draws[i];
        if (!e.draw.pipeline) continue;
        const GlowPlacement p = place_glow(e.viewport, t.width, t.height, g.width, g.height);
        if (!p.visible) continue;
        // Viewport and scissor persist within a pass, so both are set anew for each draw that is
        // replayed.
        wgpuRenderPassEncoderSetViewport(pass, p.x, p.y, p.width, p.height, p.min_depth, p.max_depth);
        wgpuRenderPassEncoderSetScissorRect(pass, p.scissor[0], p.scissor[1], p.scissor[2], p.scissor[3]);
        execute(&e.draw, pass, no_pass);
    }
    wgpuRenderPassEncoderEnd(pass);
    gfx::forget_bound_pipeline();
}

namespace detail {
void set_glow_debug_for_test(int64_t value) { glow_state().debug_override = value; }
// Counters, last plan and debug position start again; the override survives, so a test may set it
// before the reset.
void reset_glow_for_test() {
    const int64_t dbg = glow_state().debug_override;
    glow_state() = GlowState{};
    glow_state().debug_override = dbg;
}
uint32_t glow_plans_made() { return glow_state().planned; }
uint32_t glow_ops_queued() { return glow_state().queued; }
const GlowPassPlan& last_glow_plan() { return glow_state().last; }
}  // namespace detail

}  // namespace prism::enhanced
