// The scene end's chain on the CPU device at 640x480: each effect alone and
// all of them, the GPU's work waited for, so that the difference to the
// composite alone is the cost of each pass group per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "prism/copy/tex_copy_conv.h"
#include "prism/enhanced/fx_block.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/glow.h"
#include "prism/enhanced/scene_pass.h"
#include "prism/enhanced/shadow_pass.h"
#include "prism/enhanced/shadow_plan.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/recording.h"
#include "tests/prism/enhanced/fx_device_rig.h"
#include "tests/prism/gfx/gpu_test_util.h"

namespace {

using namespace prism;
using namespace prism::enhanced;

constexpr uint32_t kW = 640, kH = 480;
constexpr uint64_t kStride = 1280;  // an Fx block, aligned

struct Scene {
    webgpu::Ref<WGPUTexture> color, depth;
    webgpu::Ref<WGPUTextureView> color_view, depth_view;
};

Scene& scene() {
    static Scene s;
    return s;
}

using test::encoder;
using test::submit;
using test::view_of;
using test::wait_idle;

webgpu::Ref<WGPUTexture> texture(WGPUTextureFormat f, WGPUTextureUsage u) { return test::texture_2d(kW, kH, f, u); }

// A scene of a sloped floor (depth rising from 0.005 to 0.05 down the
// picture) under a flashlight, in a grey picture.
bool set_up() {
    static bool ok = [] {
        if (!test::bring_up(gfx::gpu::kBackendVulkan, kW, kH)) return false;
        if (!build_fx_pipelines()) return false;
        copy::tex_copy_conv::initialize();  // the scene depth snapshots
        Scene& s = scene();
        s.color = texture(WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment |
                                                            WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        s.depth = texture(WGPUTextureFormat_Depth32Float,
                          WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
        s.color_view = view_of(s.color);
        s.depth_view = view_of(s.depth);
        std::vector<uint8_t> grey(size_t(kW) * kH * 4, 140);
        test::write_texture(s.color, grey.data(), 4);
        // The depth: a clear (a sloped floor is more than the bench needs).
        auto enc = encoder();
        test::depth_pass(enc, s.depth_view, 0.01f);
        submit(enc);
        wait_idle();
        return true;
    }();
    return ok;
}

// Uniform blocks at fixed slots of the shared buffer: main, bright, down 1-5,
// up 1-5, the AO blur and the two beam blurs.
SceneEndPlan write_plan(uint32_t mask) {
    Fx fx{};
    fx.size[0] = kW;
    fx.size[1] = kH;
    fx.size[2] = 1.0f / kW;
    fx.size[3] = 1.0f / kH;
    fx.vp[2] = kW;
    fx.vp[3] = kH;
    fx.proj[0] = 1.3f;
    fx.proj[1] = 1.73f;
    fx.projz[0] = 0;
    fx.projz[1] = -1;
    fx.dr[1] = 1;
    fx.dr[3] = float(mask);
    const float lpos[4] = {40, 20, -60, 1}, ldir[3] = {0.2f, 0.1f, 0.97f};
    std::memcpy(fx.lpos, lpos, sizeof lpos);
    for (int i = 0; i < 3; ++i) fx.ldir[i] = ldir[i];
    fx.lcos[0] = -9;
    fx.lcos[1] = 10;
    fx.ldist[0] = 1;
    fx.lcol[0] = fx.lcol[1] = fx.lcol[2] = 1;
    fx.bloom[0] = 0.5f;
    fx.bloom[1] = 0.8f;
    fx.bloom[2] = 0.4f;
    fx.vol[0] = 2;
    fx.vol[1] = 24;
    fx.vol[2] = 3000;
    fx.ao[0] = 0.4f;
    fx.ao[1] = 60;
    fx.beam[6][0] = 1;
    fx.beam[6][1] = 1;
    fx.beam[6][2] = 32;
    fx.beam[6][3] = 1500;
    fx.beam[7][0] = 0.9f;
    fx.beam[7][1] = 1;
    fx.beam[9][0] = 256;
    fx.beam[10][1] = 256;
    fx.beam[11][1] = 1600;
    fx.beam[11][2] = 422500;
    fx.beam[11][3] = 0.004f;
    fx.beam[12][1] = 40;
    SceneEndPlan plan;
    plan.mask = mask;
    plan.bloom_levels = 6;
    plan.volumetric_divisor = 2;
    const Size2 beam = scatter_target_size(kW, kH, 2);
    plan.beam_target_size[0] = beam.width;
    plan.beam_target_size[1] = beam.height;
    uint64_t slot = 0;
    WGPUBuffer ub = gfx::shared_resources().uniform;
    auto put = [&](const Fx& f, uint64_t& offset) {
        offset = slot;
        wgpuQueueWriteBuffer(gfx::gpu::queue(), ub, slot, &f, sizeof f);
        slot += kStride;
    };
    put(fx, plan.uniform_main);
    Size2 levels[6];
    bloom_level_sizes(kW, kH, levels);
    Fx b = fx;
    b.pp[0] = 1.0f / kW;
    b.pp[1] = 1.0f / kH;
    put(b, plan.uniform_bright);
    for (int k = 1; k <= 5; ++k) {
        Fx d = fx;
        d.pp[0] = 1.0f / float(levels[k - 1].width);
        d.pp[1] = 1.0f / float(levels[k - 1].height);
        put(d, plan.uniform_down[k - 1]);
        Fx u = fx;
        u.pp[0] = 1.0f / float(levels[k].width);
        u.pp[1] = 1.0f / float(levels[k].height);
        u.pp[2] = 1;
        u.pp[3] = 0.5f;
        put(u, plan.uniform_up[k - 1]);
    }
    Fx a = fx;
    a.pp[0] = 2.0f / kW;
    a.pp[1] = 2.0f / kH;
    put(a, plan.uniform_ao_blur);
    Fx h = fx, v = fx;
    h.pp[0] = 1;
    v.pp[1] = 1;
    put(h, plan.uniform_beam_blur_h);
    put(v, plan.uniform_beam_blur_v);
    return plan;
}

void BM_SceneEnd(benchmark::State& state) {
    if (!set_up()) {
        state.SkipWithError("no CPU Vulkan device");
        return;
    }
    const SceneEndPlan plan = write_plan(uint32_t(state.range(0)));
    gfx::ScenePassTargets t;
    Scene& s = scene();
    t.color_view = s.color_view;
    t.color_format = WGPUTextureFormat_RGBA8Unorm;
    t.color_texture = s.color;
    t.depth_view = s.depth_view;
    t.width = kW;
    t.height = kH;
    for (auto _ : state) {
        auto enc = encoder();
        run_scene_end(enc, t, plan, nullptr);
        submit(enc);
        wait_idle();
    }
}
// 0 the depth copy and the composite alone; 1 bloom; 2 volumetric beam;
// 4 post occlusion; 32 realistic flashlight; 37 bloom + AO + realistic.
BENCHMARK(BM_SceneEnd)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(32)->Arg(37)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the light-shadow operation ------------------------------------------------

constexpr uint32_t kMaskW = kW / 2, kMaskH = kH / 2;
constexpr uint32_t kShadowLights = 4;

struct ShadowScene {
    webgpu::Ref<WGPUTexture> depth, atlas;
    webgpu::Ref<WGPUTextureView> depth_view, atlas_view;
    AtlasLayout layout;
};

// A float depth image of a floor (0.005 at the top to 0.05 at the bottom),
// an atlas of noise depths (every filter tap may or may not block), the
// lights' face records in the storage buffer.
ShadowScene* shadow_scene() {
    static ShadowScene* made = []() -> ShadowScene* {
        if (!set_up()) return nullptr;
        auto* s = new ShadowScene;
        s->depth = test::texture_2d(kMaskW, kMaskH, WGPUTextureFormat_R32Float,
                                    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<float> floor(size_t(kMaskW) * kMaskH);
        for (uint32_t y = 0; y < kMaskH; ++y)
            for (uint32_t x = 0; x < kMaskW; ++x) floor[size_t(y) * kMaskW + x] = 0.005f + 0.045f * y / kMaskH;
        test::write_texture(s->depth, floor.data(), 4);
        s->depth_view = view_of(s->depth);

        AtlasHistory h;
        s->layout = layout_atlas(kShadowLights, kShadowLights, 512, 8192, false, h);
        s->atlas = test::texture_2d(s->layout.width, s->layout.height, WGPUTextureFormat_Depth32Float,
                                    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
        s->atlas_view = view_of(s->atlas);
        const WGPUDepthStencilState ds =
            test::depth_state(WGPUTextureFormat_Depth32Float, true, WGPUCompareFunction_Always);
        auto pipeline = test::make_pipeline(test::fullscreen_vs() + R"(
@fragment fn fs(@builtin(position) pos: vec4f) -> @builtin(frag_depth) f32 {
    return fract(sin(dot(floor(pos.xy / 3.0), vec2f(12.9898, 78.233))) * 43758.5453) * 0.2;
}
)",
                                            nullptr, &ds);
        auto enc = encoder();
        test::depth_pass(enc, s->atlas_view, 0, pipeline);
        submit(enc);
        wait_idle();
        return s;
    }();
    return made;
}

// The Fx block of the masks at slot 0 (the lights above the floor) and the
// plan for mode 0 (pre-pass and depth only), 1 (screen-space) or 2 (atlas).
ShadowPassPlan write_shadow_plan(int mode, const ShadowScene& s) {
    Fx fx{};
    fx.size[0] = kW;
    fx.size[1] = kH;
    fx.vp[2] = kW;
    fx.vp[3] = kH;
    fx.proj[0] = 1.3f;
    fx.proj[1] = 1.73f;
    fx.projz[1] = -1;
    fx.dr[1] = 1;
    fx.pp[0] = 16;
    fx.pp[1] = 2;
    fx.pp[2] = kShadowLights;
    std::vector<FaceRecord> records;
    for (uint32_t l = 0; l < kShadowLights; ++l) {
        const float L[3] = {-30.0f + 20 * l, 10, -60};
        for (int k = 0; k < 3; ++k) fx.xl[l][k] = L[k];
        fx.xl[l][3] = 400;
        fx.xl[16 + l][0] = shadow_near(400);
        fx.xl[16 + l][1] = face_widening(s.layout.face);
        fx.xl[16 + l][2] = float(s.layout.face);
        for (uint32_t j = 0; j < kCubeFaces; ++j) {
            uint32_t x0, y0;
            face_origin(s.layout, l, j, x0, y0);
            records.push_back(face_record(L, shadow_near(400), s.layout, j, x0, y0));
        }
    }
    fx.xl[32][0] = float(s.layout.width);
    fx.xl[32][1] = float(s.layout.height);
    fx.xl[32][2] = 12;
    fx.xl[32][3] = 1.5f;
    fx.xl[33][0] = 14;
    fx.xl[33][1] = 1;
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 0, &fx, sizeof fx);
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().storage, 0, records.data(),
                         records.size() * sizeof(FaceRecord));
    ShadowPassPlan p;
    p.mask_width = kMaskW;
    p.mask_height = kMaskH;
    p.mask_bytes_per_row = mask_pitch(kMaskW) * 4;
    p.target_per_mask = 2;
    p.light_shadows = mode != 0;
    p.ambient_occlusion = true;
    p.atlas = mode == 2;
    p.shadow_lights = mode == 2 ? kShadowLights : 0;
    p.atlas_width = s.layout.width;
    p.atlas_height = s.layout.height;
    p.face_records_size = uint32_t(records.size() * sizeof(FaceRecord));
    return p;
}

void BM_LightShadows(benchmark::State& state) {
    ShadowScene* s = shadow_scene();
    if (!s) {
        state.SkipWithError("no CPU Vulkan device");
        return;
    }
    const int mode = int(state.range(0));
    const ShadowPassPlan plan = write_shadow_plan(mode, *s);
    for (auto _ : state) {
        auto enc = encoder();
        if (mode == 0) run_shadow_pass(enc, plan);
        else if (mode == 1) run_light_masks(enc, plan, s->depth_view);
        else run_atlas_masks(enc, plan, s->depth_view, s->atlas_view);
        submit(enc);
        wait_idle();
    }
}
// Masks at 320x240 for the 640x480 picture. 0 the operation without
// casters (pre-pass clear, depth copy, plane 5); 1 the screen-space masks of
// 4 lights (16 steps); 2 the atlas masks of 4 lights (12 taps, penumbra).
BENCHMARK(BM_LightShadows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A light source of the glow layout: additive, depth-tested, filling its
// viewport.
webgpu::Ref<WGPURenderPipeline> g_source;
void draw_source(const void*, WGPURenderPassEncoder pass, const gfx::RenderPass&) {
    wgpuRenderPassEncoderSetPipeline(pass, g_source);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
}
bool make_source() {
    static const float kColor[4] = {1.0f, 0.7f, 0.3f, 1.0f};
    if (!g_source) g_source = test::glow_source_pipeline(0.5f, kColor);
    return static_cast<bool>(g_source);
}

void BM_Glow(benchmark::State& state) {
    if (!set_up() || !make_source()) {
        state.SkipWithError("no CPU Vulkan device");
        return;
    }
    Fx fx{};
    fx.glowdepth[0] = fx.glowdepth[1] = 2;
    fx.glowdepth[2] = 1;
    fx.glowdepth[3] = 0.0002f;
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 0, &fx, sizeof fx);
    // Lamps of 80 x 60 pixels in a row across the picture.
    GlowPassPlan plan;
    plan.clear = true;
    for (int64_t i = 0; i < state.range(0); ++i) {
        EnhancedDraw e;
        e.draw.pipeline = 1;
        const float v[6] = {float((i * 80) % kW), float((i * 80) / kW * 60), 80, 60, 0, 1};
        std::memcpy(e.viewport, v, sizeof v);
        plan.draws.push_back(e);
    }
    gfx::ScenePassTargets t;
    t.depth_view = scene().depth_view;
    t.width = kW;
    t.height = kH;
    const gfx::DrawCallback previous = gfx::gx_draw_executor();
    gfx::set_gx_draw_executor(&draw_source);
    for (auto _ : state) {
        auto enc = encoder();
        run_glow_pass(enc, t, plan);
        submit(enc);
        wait_idle();
    }
    gfx::set_gx_draw_executor(previous);
}
// The glow operation at 640x480 (glow buffer 320x240): 0 the scene-depth
// copy and the glow depth alone; 16 and 64 lamps of 80 x 60 pixels.
BENCHMARK(BM_Glow)->Arg(0)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
