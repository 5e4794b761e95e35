#include "prism/enhanced/shadow_pass.h"

#include <algorithm>
#include <cmath>

#include "prism/base/log.h"
#include "prism/copy/tex_copy_conv.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/gpu_timing.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/gfx/pass_replay.h"
#include "prism/gfx/recording.h"
#include "prism/webgpu/names.h"

namespace prism::enhanced {
namespace {

using webgpu::sv;
constexpr LogModule kLog{"prism::enhanced"};

// Render worker only.
bool g_last_normals = false;
// The two float depth records alternate as current and previous.
constexpr const char* kDepthR[2] = {"Enhanced light-shadow depth R", "Enhanced light-shadow depth R (previous)"};
int g_depth_current = 0;

constexpr WGPUTextureUsage kDepthUsage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;

// One caster's viewport and scissor at mask size.
void place(WGPURenderPassEncoder pass, const EnhancedDraw& e, const ShadowPassPlan& plan) {
    const float S = 1.0f / std::max(0.001f, plan.target_per_mask);
    const float* v = e.viewport;
    const float W = float(plan.mask_width), H = float(plan.mask_height);
    // WebGPU wants the viewport inside the target and 0 <= min <= max <= 1.
    const float x = std::clamp(v[0] * S, 0.0f, W), y = std::clamp(v[1] * S, 0.0f, H);
    const float w = std::clamp(std::max(1.0f, v[2] * S), 0.0f, W - x),
                h = std::clamp(std::max(1.0f, v[3] * S), 0.0f, H - y);
    const float zmin = std::clamp(1.0f - v[5], 0.0f, 1.0f), zmax = std::clamp(1.0f - v[4], 0.0f, 1.0f);
    if (w <= 0 || h <= 0) return;
    wgpuRenderPassEncoderSetViewport(pass, x, y, w, h, std::min(zmin, zmax), std::max(zmin, zmax));
    const uint32_t* s = e.scissor;
    auto edge = [](double value, uint32_t limit) { return uint32_t(std::clamp(value, 0.0, double(limit))); };
    const uint32_t x0 = edge(std::floor(s[0] * S), plan.mask_width), y0 = edge(std::floor(s[1] * S), plan.mask_height);
    const uint32_t x1 = edge(std::ceil((double(s[0]) + s[2]) * S), plan.mask_width);
    const uint32_t y1 = edge(std::ceil((double(s[1]) + s[3]) * S), plan.mask_height);
    wgpuRenderPassEncoderSetScissorRect(pass, x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0);
}

// The depth pre-pass of the casters from `first`; returns the casters drawn.
uint32_t draw_prepass(WGPUCommandEncoder enc, const ShadowPassPlan& plan, EnhancedTarget& depth, size_t first,
                      bool normals, const WGPUPassTimestampWrites* timed) {
    WGPURenderPassDepthStencilAttachment da{};
    da.view = depth.view;
    da.depthLoadOp = first == 0 ? WGPULoadOp_Clear : WGPULoadOp_Load;
    da.depthStoreOp = WGPUStoreOp_Store;
    da.depthClearValue = 0.0f;
    WGPURenderPassColorAttachment ca[2]{};
    WGPURenderPassDescriptor rp{};
    rp.label = sv("Enhanced light-shadow depth");
    rp.depthStencilAttachment = &da;
    if (normals) {
        EnhancedTarget& holder = named_target("Enhanced pre-pass color placeholder");
        EnhancedTarget& nrm = named_target("Enhanced pre-pass normals");
        for (int k = 0; k < 2; ++k) {
            ca[k].depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
            ca[k].storeOp = k == 0 ? WGPUStoreOp_Discard : WGPUStoreOp_Store;
            ca[k].loadOp = k == 0 || first == 0 ? WGPULoadOp_Clear : WGPULoadOp_Load;
        }
        ca[0].view = holder.view;
        ca[1].view = nrm.view;
        rp.colorAttachmentCount = 2;
        rp.colorAttachments = ca;
    }
    rp.timestampWrites = timed ? timed : gfx::gpu_prof::pass_timestamps("Enhanced light-shadow depth");
    auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
    gfx::begin_foreign_gx_pass(pass);
    const gfx::DrawCallback execute = gfx::gx_draw_executor();
    static const gfx::RenderPass no_pass{};
    uint32_t drawn = 0;
    for (size_t i = first; execute && i < plan.draws.size(); ++i) {
        const EnhancedDraw& e = plan.draws[i];
        if (bool(e.has_normals) != normals || !e.draw.pipeline) continue;
        place(pass, e, plan);
        execute(&e.draw, pass, no_pass);
        ++drawn;
    }
    wgpuRenderPassEncoderEnd(pass);
    gfx::forget_bound_pipeline();
    return drawn;
}

// The casters from `first` into the atlas, one instance per light face;
// counts drawn and skipped (pipeline not ready) casters.
void draw_atlas(WGPUCommandEncoder enc, const ShadowPassPlan& plan, EnhancedTarget& atlas, size_t first,
                uint32_t& drawn, uint32_t& skipped, const WGPUPassTimestampWrites* timed) {
    WGPURenderPassDepthStencilAttachment da{};
    da.view = atlas.view;
    da.depthLoadOp = first == 0 ? WGPULoadOp_Clear : WGPULoadOp_Load;
    da.depthStoreOp = WGPUStoreOp_Store;
    da.depthClearValue = 0.0f;
    WGPURenderPassDescriptor rp{};
    rp.label = sv("Enhanced shadow-map atlas");
    rp.depthStencilAttachment = &da;
    rp.timestampWrites = timed ? timed : gfx::gpu_prof::pass_timestamps("Enhanced shadow-map atlas");
    auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
    gfx::begin_foreign_gx_pass(pass);
    wgpuRenderPassEncoderSetViewport(pass, 0, 0, float(plan.atlas_width), float(plan.atlas_height), 0, 1);
    wgpuRenderPassEncoderSetScissorRect(pass, 0, 0, plan.atlas_width, plan.atlas_height);
    const gfx::DrawCallback execute = gfx::gx_draw_executor();
    static const gfx::RenderPass no_pass{};
    for (size_t i = first; execute && i < plan.draws.size(); ++i) {
        const EnhancedDraw& e = plan.draws[i];
        if (!e.caster_pipeline) continue;
        if (!gfx::bind_single_pipeline(e.caster_pipeline, pass)) {
            ++skipped;
            continue;
        }
        gfx::DrawParams d = e.draw;
        d.pipeline = e.caster_pipeline;
        d.immediates.reserved = plan.face_records_offset / 4;
        d.instance_count = plan.shadow_lights * kCubeFaces;
        d.dst_alpha = 0xFFFFFFFFu;
        execute(&d, pass, no_pass);
        ++drawn;
    }
    wgpuRenderPassEncoderEnd(pass);
    gfx::forget_bound_pipeline();
}

constexpr const char* kMaskNames[4] = {"Enhanced light-shadow mask", "Enhanced light-shadow mask 2",
                                       "Enhanced light-shadow mask 3", "Enhanced light-shadow mask 4"};

}  // namespace

bool copy_to_plane(WGPUCommandEncoder enc, const ShadowPassPlan& plan, WGPUTexture source, uint32_t plane) {
    WGPUBuffer buffer = gfx::shared_resources().shadow_mask;
    if (!buffer || !source || plan.mask_width == 0 || plan.mask_height == 0) return false;
    const uint64_t plane_bytes = uint64_t(plan.mask_bytes_per_row) * plan.mask_height;
    const uint64_t end = plan.mask_buffer_offset + plane_bytes * (uint64_t(plane) + 1);
    if (plan.mask_bytes_per_row < plan.mask_width * 4 || plan.mask_bytes_per_row % 256 != 0 ||
        end > wgpuBufferGetSize(buffer)) {
        log_report(kLog, kLogWarning, "mask plane {} ({}x{}, {} bytes a row) does not fit the mask buffer", plane,
                   plan.mask_width, plan.mask_height, plan.mask_bytes_per_row);
        return false;
    }
    wgpuCommandEncoderPushDebugGroup(enc, sv("Mask copy to buffer"));
    WGPUTexelCopyTextureInfo src{};
    src.texture = source;
    WGPUTexelCopyBufferInfo dst{};
    dst.buffer = buffer;
    dst.layout = {plan.mask_buffer_offset + plane_bytes * plane, plan.mask_bytes_per_row, plan.mask_height};
    const WGPUExtent3D extent{plan.mask_width, plan.mask_height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(enc, &src, &dst, &extent);
    wgpuCommandEncoderPopDebugGroup(enc);
    return true;
}

namespace {
// One full-screen pass into an AO target, loaded or cleared to `clear`.
void ao_pass(WGPUCommandEncoder enc, const char* label, WGPUTextureView target, WGPURenderPipeline pipeline,
             WGPUBindGroup group, bool load, WGPUColor clear) {
    WGPURenderPassColorAttachment ca{};
    ca.view = target;
    ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    ca.loadOp = load ? WGPULoadOp_Load : WGPULoadOp_Clear;
    ca.storeOp = WGPUStoreOp_Store;
    ca.clearValue = clear;
    WGPURenderPassDescriptor rp{};
    rp.label = sv(label);
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &ca;
    rp.timestampWrites = gfx::gpu_prof::pass_timestamps(label);
    auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
}
}  // namespace

Size2 ao_size(uint32_t mask_width, uint32_t mask_height) {
    if (mask_height > 900) return {(mask_width + 1) / 2, (mask_height + 1) / 2};
    return {mask_width, mask_height};
}

bool run_ao_masks(WGPUCommandEncoder enc, const ShadowPassPlan& plan, WGPUTextureView depth, WGPUTextureView normals,
                  WGPUTextureView tile_flags) {
    WGPURenderPipeline mask_p = lazy_fx_pipeline("fs_aomask", WGPUTextureFormat_RGBA16Float);
    WGPURenderPipeline den1 = lazy_fx_pipeline("fs_aodenoise", WGPUTextureFormat_RGBA16Float);
    WGPURenderPipeline den2 = lazy_fx_pipeline("fs_aodenoise2", WGPUTextureFormat_RGBA16Float);
    WGPURenderPipeline up = lazy_fx_pipeline("fs_aoblur4", WGPUTextureFormat_RGBA8Unorm);
    if (!mask_p || !den1 || !den2 || !up) return false;
    const Size2 a = ao_size(plan.mask_width, plan.mask_height);
    EnhancedTarget& mask = named_target("Enhanced ambient occlusion mask");
    ensure_target(mask, plan.mask_width, plan.mask_height, WGPUTextureFormat_RGBA8Unorm, kUsageCopiedTarget,
                  "Enhanced ambient occlusion mask");
    EnhancedTarget& raw = named_target("Enhanced ambient occlusion raw");
    const bool raw_kept = !ensure_target(raw, a.width, a.height, WGPUTextureFormat_RGBA16Float, kUsageSampledTarget,
                                         "Enhanced ambient occlusion raw");
    EnhancedTarget& den = named_target("Enhanced ambient occlusion denoised");
    ensure_target(den, a.width, a.height, WGPUTextureFormat_RGBA16Float, kUsageSampledTarget,
                  "Enhanced ambient occlusion denoised");
    // Texels away from changed tiles keep what they held.
    const bool load = plan.incremental && tile_flags;
    const WGPUColor open{1, 0, 0, 0}, none{0, 0, 0, 0};
    auto g = make_fx_bind_group(plan.uniform_offset, normals, tile_flags, nullptr, depth);
    if (!g) return false;
    ao_pass(enc, "Ambient occlusion mask", raw.view, mask_p, g, load && raw_kept, open);
    g = make_fx_bind_group(plan.uniform_offset, raw.view, tile_flags, nullptr, depth);
    ao_pass(enc, "Ambient occlusion denoise", den.view, den1, g, load, open);
    g = make_fx_bind_group(plan.uniform_offset, den.view, tile_flags, nullptr, depth);
    ao_pass(enc, "Ambient occlusion denoise", raw.view, den2, g, load, open);
    g = make_fx_bind_group(plan.uniform_offset, raw.view, tile_flags, normals, depth);
    ao_pass(enc, "Ambient occlusion blur", mask.view, up, g, load, none);
    return copy_to_plane(enc, plan, mask.texture, kPlaneOcclusion);
}

bool run_light_masks(WGPUCommandEncoder enc, const ShadowPassPlan& plan, WGPUTextureView depth,
                     const WGPUPassTimestampWrites* timed) {
    WGPURenderPipeline pipeline = lazy_fx_pipeline("fs_xlshadow", WGPUTextureFormat_RGBA8Unorm);
    if (!pipeline) return false;
    EnhancedTarget& mask = named_target("Enhanced light-shadow mask");
    ensure_target(mask, plan.mask_width, plan.mask_height, WGPUTextureFormat_RGBA8Unorm, kUsageCopiedTarget,
                  "Enhanced light-shadow mask");
    auto group = make_fx_bind_group(plan.uniform_offset, nullptr, nullptr, nullptr, depth);
    if (!group) return false;
    run_fullscreen_pass(enc, "Light-shadow mask", mask.view, pipeline, group, false, timed);
    return copy_to_plane(enc, plan, mask.texture, kPlaneLights0);
}

WGPUTextureView mark_changed_tiles(WGPUCommandEncoder enc, const ShadowPassPlan& plan, WGPUTextureView depth,
                                   WGPUTextureView previous) {
    EnhancedTarget& flags = named_target("Enhanced mask tile flags");
    ensure_target(flags, (plan.mask_width + 7) / 8, (plan.mask_height + 7) / 8, WGPUTextureFormat_R8Unorm,
                  kUsageSampledTarget, "Enhanced mask tile flags");
    WGPURenderPipeline pipeline = previous ? tile_flag_pipeline() : nullptr;
    webgpu::Ref<WGPUBindGroup> group;
    if (pipeline) group = make_tile_flag_bind_group(depth, previous);
    WGPURenderPassColorAttachment fa{};
    fa.view = flags.view;
    fa.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    fa.loadOp = WGPULoadOp_Clear;
    fa.storeOp = WGPUStoreOp_Store;
    fa.clearValue = {1, 1, 1, 1};
    WGPURenderPassDescriptor fp{};
    fp.label = sv("Enhanced mask tile flags");
    fp.colorAttachmentCount = 1;
    fp.colorAttachments = &fa;
    auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &fp));
    if (pipeline && group) {
        wgpuRenderPassEncoderSetPipeline(pass, pipeline);
        wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    }
    wgpuRenderPassEncoderEnd(pass);
    return flags.view;
}

bool run_atlas_masks(WGPUCommandEncoder enc, const ShadowPassPlan& plan, WGPUTextureView depth, WGPUTextureView atlas,
                     WGPUTextureView tile_flags, bool load_masks, const WGPUPassTimestampWrites* timed) {
    WGPURenderPipeline pipeline = shadow_map_pipeline();
    if (!pipeline) return false;
    EnhancedTarget* masks[4];
    for (int k = 0; k < 4; ++k) {
        masks[k] = &named_target(kMaskNames[k]);
        ensure_target(*masks[k], plan.mask_width, plan.mask_height, WGPUTextureFormat_RGBA8Unorm, kUsageCopiedTarget,
                      kMaskNames[k]);
    }
    // Without flags every tile counts as changed (cleared to 1, no depth
    // comparison narrows them).
    if (!tile_flags) tile_flags = mark_changed_tiles(enc, plan, depth, nullptr);
    auto group = make_shadow_map_bind_group(plan.uniform_offset, depth, atlas, plan.face_records_offset,
                                            plan.face_records_size, tile_flags);
    if (!group) return false;
    WGPURenderPassColorAttachment ca[4]{};
    for (int k = 0; k < 4; ++k) {
        ca[k].view = masks[k]->view;
        ca[k].depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        ca[k].loadOp = load_masks ? WGPULoadOp_Load : WGPULoadOp_Clear;
        ca[k].storeOp = WGPUStoreOp_Store;
    }
    WGPURenderPassDescriptor rp{};
    rp.label = sv("Shadow-map mask");
    rp.colorAttachmentCount = 4;
    rp.colorAttachments = ca;
    rp.timestampWrites = timed ? timed : gfx::gpu_prof::pass_timestamps("Shadow-map mask");
    auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
    bool ok = copy_to_plane(enc, plan, masks[0]->texture, kPlaneLights0);
    for (uint32_t k = 1; k < 4; ++k)
        if (plan.shadow_lights > 4 * k) ok = copy_to_plane(enc, plan, masks[k]->texture, k) && ok;
    return ok;
}

namespace {
void shadow_operation(WGPUCommandEncoder enc, const ShadowPassPlan& plan, TimedRun& run) {
    const WGPUTextureFormat depth_format = gfx::gpu::graphics_config().depth_format;
    EnhancedTarget& depth = named_target("Enhanced light-shadow depth");
    const bool remade = ensure_target(depth, plan.mask_width, plan.mask_height, depth_format, kDepthUsage,
                                      "Enhanced light-shadow depth");
    size_t first = remade ? 0 : size_t(std::min<uint64_t>(plan.first_draw, plan.draws.size()));
    bool normals = plan.ambient_occlusion && !plan.draws.empty();
    for (const EnhancedDraw& e : plan.draws) normals = normals && e.has_normals;
    if (normals) {
        const bool made = ensure_target(named_target("Enhanced pre-pass normals"), plan.mask_width, plan.mask_height,
                                        WGPUTextureFormat_RGBA8Unorm, kUsageSampledTarget, "Enhanced pre-pass normals");
        ensure_target(named_target("Enhanced pre-pass color placeholder"), plan.mask_width, plan.mask_height,
                      WGPUTextureFormat_RGBA8Unorm, kUsageAttachmentOnly, "Enhanced pre-pass color placeholder");
        if (made || !g_last_normals) first = 0;
    }
    draw_prepass(enc, plan, depth, first, normals, run.pass(0));
    g_last_normals = normals;

    // Incremental: the records swap, and the tiles whose depth changed
    // against the previous one are flagged; the masks then keep the rest.
    const bool tiles = plan.incremental && tile_flag_pipeline();
    if (tiles) g_depth_current ^= 1;
    EnhancedTarget& depth_r = named_target(kDepthR[g_depth_current]);
    EnhancedTarget& previous = named_target(kDepthR[g_depth_current ^ 1]);
    const bool comparable = tiles && first != 0 && previous.texture && previous.width == plan.mask_width &&
                            previous.height == plan.mask_height;
    ensure_target(depth_r, plan.mask_width, plan.mask_height, WGPUTextureFormat_R32Float, kUsageCopiedTarget,
                  kDepthR[g_depth_current]);
    copy::tex_copy_conv::record_depth_snapshot(enc, depth.view, 1, depth_r.view);
    WGPUTextureView flags =
        tiles ? mark_changed_tiles(enc, plan, depth_r.view, comparable ? previous.view.get() : nullptr) : nullptr;
    copy_to_plane(enc, plan, depth_r.texture, kPlaneDepth);
    if (plan.ambient_occlusion)
        run_ao_masks(enc, plan, depth_r.view, normals ? named_target("Enhanced pre-pass normals").view.get() : nullptr,
                     flags);
    if (!plan.light_shadows) return;
    if (plan.atlas && plan.face_records_size && shadow_map_pipeline()) {
        EnhancedTarget& atlas = named_target("Enhanced shadow-map atlas");
        const bool atlas_remade = ensure_target(atlas, plan.atlas_width, plan.atlas_height, depth_format, kDepthUsage,
                                                "Enhanced shadow-map atlas");
        const size_t from = atlas_remade ? 0 : size_t(std::min<uint64_t>(plan.first_draw, plan.draws.size()));
        uint32_t drawn = 0, skipped = 0;
        draw_atlas(enc, plan, atlas, from, drawn, skipped, run.pass(1));
        set_shadow_stats(plan.shadow_lights, drawn, skipped);
        WGPUTextureViewDescriptor vd{};
        vd.format = depth_format;
        vd.dimension = WGPUTextureViewDimension_2D;
        vd.mipLevelCount = 1;
        vd.arrayLayerCount = 1;
        vd.aspect = WGPUTextureAspect_DepthOnly;
        auto atlas_view = webgpu::adopt(wgpuTextureCreateView(atlas.texture, &vd));
        if (run_atlas_masks(enc, plan, depth_r.view, atlas_view, flags, tiles, run.pass(2))) return;
    }
    // Screen-space masks, also for an atlas plan whose mask pipeline is
    // missing (its first four slots).
    run_light_masks(enc, plan, depth_r.view, run.pass(2));
}
}  // namespace

void run_shadow_pass(WGPUCommandEncoder enc, const ShadowPassPlan& plan) {
    if (!build_fx_pipelines()) return;
    mark_passes_started();
    TimedRun run(TimingSet::kLightShadows);
    shadow_operation(enc, plan, run);
    run.finish(enc);
}

}  // namespace prism::enhanced
