#include "prism/enhanced/scene_pass.h"

#include <algorithm>
#include <cmath>

#include "prism/copy/tex_copy_conv.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/gpu_timing.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/texture/texture.h"
#include "prism/webgpu/names.h"
#include "support/environment.h"

namespace prism::enhanced {
namespace {

using webgpu::sv;

constexpr const char* kBloomNames[6] = {"Enhanced bloom 0", "Enhanced bloom 1", "Enhanced bloom 2",
                                        "Enhanced bloom 3", "Enhanced bloom 4", "Enhanced bloom 5"};

int32_t glow_debug() {
    static const int32_t v = int32_t(support::envInteger("PRISM_ENH_GLOWDBG").value_or(0));
    return v;
}

WGPUTextureView existing(const char* name) {
    EnhancedTarget& t = named_target(name);
    return t.view ? t.view.get() : nullptr;
}

// The debug texture of bit 8, by PRISM_ENH_GLOWDBG.
WGPUTextureView debug_texture() {
    const int32_t d = glow_debug();
    WGPUTextureView glow = existing("Enhanced glow");
    if (d == 11) {
        if (WGPUTextureView v = existing("Enhanced ambient occlusion mask")) return v;
        if (WGPUTextureView v = existing("Enhanced light-shadow mask")) return v;
        return glow;
    }
    if (d <= 7) return glow;
    if (WGPUTextureView v = existing("Enhanced light-shadow mask")) return v;
    return glow;
}

void composite(WGPUCommandEncoder enc, const gfx::ScenePassTargets& t, const SceneEndPlan& plan, WGPUBindGroup group) {
    WGPURenderPipeline pipeline = composite_pipeline(WGPUTextureFormat(t.color_format), t.sample_count);
    if (!pipeline || !group) return;
    WGPURenderPassColorAttachment ca{};
    ca.view = t.color_view;
    ca.resolveTarget = t.resolve_view;
    ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    ca.loadOp = WGPULoadOp_Load;
    ca.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor rp{};
    rp.label = sv("Enhanced composite");
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &ca;
    rp.timestampWrites = gfx::gpu_prof::pass_timestamps("Enhanced composite");
    auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    const uint32_t* s = plan.scissor;
    if (plan.scissor_valid && s[2] && s[3] && s[0] + s[2] <= t.width && s[1] + s[3] <= t.height)
        wgpuRenderPassEncoderSetScissorRect(pass, s[0], s[1], s[2], s[3]);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
}

}  // namespace

void bloom_level_sizes(uint32_t width, uint32_t height, Size2 out[6]) {
    out[0] = half_res_size(width, height);
    for (int k = 1; k < 6; ++k)
        out[k] = {out[k - 1].width < 3 ? 1 : out[k - 1].width / 2, out[k - 1].height < 3 ? 1 : out[k - 1].height / 2};
}

Size2 volumetric_size(uint32_t width, uint32_t height, uint32_t divisor) {
    divisor = divisor == 4 ? 4 : 2;
    const uint32_t cap = divisor == 2 ? 720 : 540;
    Size2 s{std::max(width / divisor, 1u), std::max(height / divisor, 1u)};
    if (s.height > cap) {
        s.width = std::max(uint32_t(uint64_t(s.width) * cap / s.height), 1u);
        s.height = cap;
    }
    return s;
}

void run_scene_end(WGPUCommandEncoder enc, const gfx::ScenePassTargets& t, const SceneEndPlan& plan,
                   const texture::TextureHandle& beam_shadow_map) {
    if (!build_fx_pipelines()) return;
    mark_passes_started();
    EnhancedTarget& depth = named_target("Enhanced scene depth");
    ensure_target(depth, t.width, t.height, WGPUTextureFormat_R32Float, kUsageSampledTarget, "Enhanced scene depth");
    copy::tex_copy_conv::record_depth_snapshot(enc, t.depth_view, t.sample_count, depth.view);

    WGPUTextureView bloom = nullptr, scatter = nullptr, ao = nullptr;
    if (plan.mask & kEffectBloom) {
        Size2 sizes[6];
        bloom_level_sizes(t.width, t.height, sizes);
        EnhancedTarget* lv[6];
        for (int k = 0; k < 6; ++k) {
            lv[k] = &named_target(kBloomNames[k]);
            ensure_target(*lv[k], sizes[k].width, sizes[k].height, WGPUTextureFormat_RGBA16Float, kUsageSampledTarget,
                          kBloomNames[k]);
        }
        auto scene_view = webgpu::adopt(wgpuTextureCreateView(t.color_texture, nullptr));
        WGPUTextureView glow = plan.glow_present ? existing("Enhanced glow") : nullptr;
        auto g = make_fx_bind_group(plan.uniform_bright, scene_view, glow, nullptr, depth.view);
        run_fullscreen_pass(enc, "Bloom bright", lv[0]->view, fx_pipeline("fs_bright"), g, false);
        for (int k = 1; k < 6; ++k) {
            g = make_fx_bind_group(plan.uniform_down[k - 1], lv[k - 1]->view, nullptr, nullptr, nullptr);
            run_fullscreen_pass(enc, "Bloom down", lv[k]->view, fx_pipeline("fs_down"), g, false);
        }
        for (int k = 5; k >= 1; --k) {
            g = make_fx_bind_group(plan.uniform_up[k - 1], lv[k]->view, nullptr, nullptr, nullptr);
            run_fullscreen_pass(enc, "Bloom up", lv[k - 1]->view, fx_pipeline("fs_up"), g, true);
        }
        bloom = lv[0]->view;
    }
    if ((plan.mask & kEffectRealisticFlashlight) && beam_pipelines_built()) {
        EnhancedTarget& rf = named_target("Realistic flashlight");
        EnhancedTarget& rb = named_target("Realistic flashlight blur");
        const uint32_t w = plan.beam_target_size[0], h = plan.beam_target_size[1];
        ensure_target(rf, w, h, WGPUTextureFormat_RGBA16Float, kUsageSampledTarget, "Realistic flashlight");
        ensure_target(rb, w, h, WGPUTextureFormat_RGBA16Float, kUsageSampledTarget, "Realistic flashlight blur");
        webgpu::Ref<WGPUTextureView> map;
        if (beam_shadow_map && beam_shadow_map->texture)
            map = webgpu::adopt(wgpuTextureCreateView(beam_shadow_map->texture, nullptr));
        // One timed pair from the scattering's start to the last blur's end.
        TimedRun run(TimingSet::kFlashlight);
        auto g = make_fx_bind_group(plan.uniform_main, map, nullptr, nullptr, depth.view);
        run_fullscreen_pass(enc, "Flashlight scattering", rf.view, fx_pipeline("fs_beam"), g, false,
                            run.pass(0, true, false));
        g = make_fx_bind_group(plan.uniform_beam_blur_h, rf.view, nullptr, nullptr, nullptr);
        run_fullscreen_pass(enc, "Flashlight blur H", rb.view, fx_pipeline("fs_beamblur"), g, false);
        g = make_fx_bind_group(plan.uniform_beam_blur_v, rb.view, nullptr, nullptr, nullptr);
        run_fullscreen_pass(enc, "Flashlight blur V", rf.view, fx_pipeline("fs_beamblur"), g, false,
                            run.pass(0, false, true));
        run.finish(enc);
        scatter = rf.view;
    } else if (plan.mask & kEffectVolumetric) {
        EnhancedTarget& v = named_target("Enhanced volumetric");
        const Size2 s = volumetric_size(t.width, t.height, plan.volumetric_divisor);
        ensure_target(v, s.width, s.height, WGPUTextureFormat_RGBA16Float, kUsageSampledTarget, "Enhanced volumetric");
        TimedRun run(TimingSet::kFlashlight);
        auto g = make_fx_bind_group(plan.uniform_main, nullptr, nullptr, nullptr, depth.view);
        run_fullscreen_pass(enc, "Volumetric beam", v.view, fx_pipeline("fs_vol"), g, false, run.pass(0));
        run.finish(enc);
        scatter = v.view;
    }
    if (plan.mask & kEffectPostAo) {
        EnhancedTarget& a = named_target("Enhanced AO");
        EnhancedTarget& b = named_target("Enhanced AO blur");
        const uint32_t w = std::max(t.width / 2, 1u), h = std::max(t.height / 2, 1u);
        ensure_target(a, w, h, WGPUTextureFormat_RGBA16Float, kUsageSampledTarget, "Enhanced AO");
        ensure_target(b, w, h, WGPUTextureFormat_RGBA16Float, kUsageSampledTarget, "Enhanced AO blur");
        auto g = make_fx_bind_group(plan.uniform_main, nullptr, nullptr, nullptr, depth.view);
        run_fullscreen_pass(enc, "Ambient occlusion", a.view, fx_pipeline("fs_ao"), g, false);
        g = make_fx_bind_group(plan.uniform_ao_blur, a.view, nullptr, nullptr, depth.view);
        run_fullscreen_pass(enc, "Ambient occlusion blur", b.view, fx_pipeline("fs_aoblur"), g, false);
        ao = b.view;
    }
    WGPUTextureView t0 = (plan.mask & kEffectDebugTexture) ? debug_texture() : bloom;
    WGPUTextureView td = nullptr;
    if (plan.mask & kEffectDebugGlowDepth) td = existing("Enhanced glow scene depth");
    else if (plan.mask & kEffectRealisticFlashlight) td = depth.view;
    const auto group = make_fx_bind_group(plan.uniform_main, t0, scatter, ao, td);
    composite(enc, t, plan, group);
}

}  // namespace prism::enhanced
