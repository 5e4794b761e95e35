// The scene end's chain on the CPU device at 640x480: each effect alone and
// all of them, the GPU's work waited for, so that the difference to the
// composite alone is the cost of each pass group per frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "prism/enhanced/fx_block.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/scene_pass.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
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

webgpu::Ref<WGPUTexture> texture(WGPUTextureFormat f, WGPUTextureUsage u) {
    WGPUTextureDescriptor d{};
    d.usage = u;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {kW, kH, 1};
    d.format = f;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    return webgpu::adopt(wgpuDeviceCreateTexture(gfx::gpu::device(), &d));
}

void wait_idle() {
    bool done = false;
    WGPUQueueWorkDoneCallbackInfo cb{
        nullptr, WGPUCallbackMode_WaitAnyOnly,
        [](WGPUQueueWorkDoneStatus, WGPUStringView, void* ud, void*) { *static_cast<bool*>(ud) = true; }, &done,
        nullptr};
    WGPUFutureWaitInfo wait{wgpuQueueOnSubmittedWorkDone(gfx::gpu::queue(), cb), 0};
    wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wait, 60'000'000'000ull);
}

// A scene of a sloped floor (depth rising from 0.005 to 0.05 down the
// picture) under a flashlight, in a grey picture.
bool set_up() {
    static bool ok = [] {
        if (!test::bring_up(gfx::gpu::kBackendVulkan, kW, kH)) return false;
        if (!build_fx_pipelines()) return false;
        Scene& s = scene();
        s.color = texture(WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment |
                                                            WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        s.depth = texture(WGPUTextureFormat_Depth32Float,
                          WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
        s.color_view = webgpu::adopt(wgpuTextureCreateView(s.color, nullptr));
        s.depth_view = webgpu::adopt(wgpuTextureCreateView(s.depth, nullptr));
        std::vector<uint8_t> grey(size_t(kW) * kH * 4, 140);
        WGPUTexelCopyTextureInfo dst{};
        dst.texture = s.color;
        WGPUTexelCopyBufferLayout layout{0, kW * 4, kH};
        const WGPUExtent3D extent{kW, kH, 1};
        wgpuQueueWriteTexture(gfx::gpu::queue(), &dst, grey.data(), grey.size(), &layout, &extent);
        // The depth: a clear (a sloped floor is more than the bench needs).
        WGPURenderPassDepthStencilAttachment da{};
        da.view = s.depth_view;
        da.depthLoadOp = WGPULoadOp_Clear;
        da.depthStoreOp = WGPUStoreOp_Store;
        da.depthClearValue = 0.01f;
        WGPURenderPassDescriptor rp{};
        rp.depthStencilAttachment = &da;
        auto enc = webgpu::adopt(wgpuDeviceCreateCommandEncoder(gfx::gpu::device(), nullptr));
        auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
        wgpuRenderPassEncoderEnd(pass);
        auto cmd = webgpu::adopt(wgpuCommandEncoderFinish(enc, nullptr));
        WGPUCommandBuffer cb = cmd;
        wgpuQueueSubmit(gfx::gpu::queue(), 1, &cb);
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
        auto enc = webgpu::adopt(wgpuDeviceCreateCommandEncoder(gfx::gpu::device(), nullptr));
        run_scene_end(enc, t, plan, nullptr);
        auto cmd = webgpu::adopt(wgpuCommandEncoderFinish(enc, nullptr));
        WGPUCommandBuffer cb = cmd;
        wgpuQueueSubmit(gfx::gpu::queue(), 1, &cb);
        wait_idle();
    }
}
// 0 the depth copy and the composite alone; 1 bloom; 2 volumetric beam;
// 4 post occlusion; 32 realistic flashlight; 37 bloom + AO + realistic.
BENCHMARK(BM_SceneEnd)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(32)->Arg(37)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
