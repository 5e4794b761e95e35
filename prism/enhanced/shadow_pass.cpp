#include "prism/enhanced/shadow_pass.h"

#include <algorithm>
#include <cmath>

#include "prism/base/log.h"
#include "prism/copy/tex_copy_conv.h"
#include "prism/enhanced/fx_resources.h"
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

constexpr WGPUTextureUsage kDepthUsage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;

// One caster's viewport and scissor at mask size.
void place(WGPURenderPassEncoder pass, const EnhancedDraw& e, const ShadowPassPlan& plan) {
    const float S = 1.0f / std::max(0.001f, plan.target_per_mask);
    const float* v = e.viewport;
    const float W = float(plan.mask_width), H = float(plan.mask_height);
    // WebGPU wants the viewport inside the target and 0 <= min <= max <= 1.
    const float x = std::clamp(v[0] * S, 0.0f, W), y = std::clamp(v[1] * S, 0.0f, H);
    const float w = std::clamp(std::max(1.0f, v[2] * S), 0.0f, W - x), h = std::clamp(std::max(1.0f, v[3] * S), 0.0f, H - y);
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
                      bool normals) {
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
    rp.timestampWrites = gfx::gpu_prof::pass_timestamps("Enhanced light-shadow depth");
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

bool run_light_masks(WGPUCommandEncoder enc, const ShadowPassPlan& plan, WGPUTextureView depth) {
    WGPURenderPipeline pipeline = lazy_fx_pipeline("fs_xlshadow", WGPUTextureFormat_RGBA8Unorm);
    if (!pipeline) return false;
    EnhancedTarget& mask = named_target("Enhanced light-shadow mask");
    ensure_target(mask, plan.mask_width, plan.mask_height, WGPUTextureFormat_RGBA8Unorm, kUsageCopiedTarget,
                  "Enhanced light-shadow mask");
    auto group = make_fx_bind_group(plan.uniform_offset, nullptr, nullptr, nullptr, depth);
    if (!group) return false;
    run_fullscreen_pass(enc, "Light-shadow mask", mask.view, pipeline, group, false);
    return copy_to_plane(enc, plan, mask.texture, kPlaneLights0);
}

void run_shadow_pass(WGPUCommandEncoder enc, const ShadowPassPlan& plan) {
    if (!build_fx_pipelines()) return;
    mark_passes_started();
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
    EnhancedTarget& depth_r = named_target("Enhanced light-shadow depth R");
    ensure_target(depth_r, plan.mask_width, plan.mask_height, WGPUTextureFormat_R32Float, kUsageCopiedTarget,
                  "Enhanced light-shadow depth R");
    draw_prepass(enc, plan, depth, first, normals);
    g_last_normals = normals;

    copy::tex_copy_conv::record_depth_snapshot(enc, depth.view, 1, depth_r.view);
    copy_to_plane(enc, plan, depth_r.texture, kPlaneDepth);
    // The shadow-map atlas is not drawn: atlas plans take the screen-space
    // masks for their first four slots.
    if (plan.light_shadows) run_light_masks(enc, plan, depth_r.view);
}

}  // namespace prism::enhanced
