// The enhanced effect passes' shared resources on the real device (Dawn on
// Mesa's CPU Vulkan driver): the module and every pipeline built inside
// validation scopes, the named targets, the composite's blend and the
// flashlight scattering read back against values worked out here, and the
// prewarm thread with its target table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "prism/enhanced/config.h"
#include "prism/enhanced/fx_block.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/gpu_timing.h"
#include "prism/enhanced/prewarm.h"
#include "prism/enhanced/scene_pass.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/enhanced/variants.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "tests/prism/enhanced/enhanced_fixture.h"
#include "tests/prism/enhanced/fx_device_rig.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"

// LeakSanitizer finds this hook by its unmangled name, hence extern "C" outside the namespaces.
// Leaks whose stack passes through one of these libraries are left out of the report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

using namespace prism;
using namespace prism::enhanced;
// Spelled in full because prism::test and prism::enhanced::test both exist: with the two
// using-directives above, a bare `test::` would be ambiguous.
inline prism::enhanced::EnhancedConfig efix_defaults() { return prism::enhanced::test::defaults(); }

namespace {

constexpr uint32_t kW = 160, kH = 120;

class FxDevice : public prism::test::FxDeviceSuite<kW, kH> {
protected:
    // Hides the base's static function, so the base has to be called by hand. The join comes first
    // because a prewarm thread may still be using the device and the resources that the base then
    // releases.
    static void TearDownTestSuite() {
        join_prewarm();
        FxDeviceSuite::TearDownTestSuite();
    }
};

using prism::test::encoder;
using prism::test::half_to_float;
using prism::test::read_texture;
using prism::test::view_of;

// The usages cover both ends of a test: CopyDst for fill(), CopySrc for read_texture(), and
// binding or rendering in between.
webgpu::Ref<WGPUTexture> texture(uint32_t w, uint32_t h, WGPUTextureFormat f, WGPUTextureUsage extra = 0) {
    return prism::test::texture_2d(w, h, f,
                                   WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst |
                                       WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment | extra);
}

// Repeats one texel over the whole texture; `texel` must point to texel_bytes bytes. It goes
// through a queue write, which WebGPU does not allow for Depth32Float, so such textures are
// cleared by a depth pass instead.
void fill(WGPUTexture t, const void* texel, uint32_t texel_bytes) {
    const uint32_t w = wgpuTextureGetWidth(t), h = wgpuTextureGetHeight(t);
    std::vector<uint8_t> bytes(size_t(w) * h * texel_bytes);
    for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(&bytes[i * texel_bytes], texel, texel_bytes);
    prism::test::write_texture(t, bytes.data(), texel_bytes);
}

webgpu::Ref<WGPUBuffer> fx_buffer(const Fx& fx) {
    WGPUBufferDescriptor d{};
    d.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    d.size = sizeof(Fx);
    auto b = webgpu::adopt(wgpuDeviceCreateBuffer(gfx::gpu::device(), &d));
    wgpuQueueWriteBuffer(gfx::gpu::queue(), b, 0, &fx, sizeof(Fx));
    return b;
}

// ---- the core set ---------------------------------------------------------------

TEST_F(FxDevice, TheModuleAndEveryPipelineValidate) {
    // Invalid WebGPU calls do not fail at the call site, and a broken pipeline still has a
    // non-null handle. The scope therefore stays open over the builds below, and its answer is
    // checked beside the pointers.
    wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
    ASSERT_TRUE(build_fx_pipelines());
    for (const char* e : {"fs_bright", "fs_down", "fs_up", "fs_vol", "fs_ao", "fs_aoblur", "fs_beam", "fs_beamblur"})
        EXPECT_NE(fx_pipeline(e), nullptr) << e;
    EXPECT_TRUE(beam_pipelines_built());
    EXPECT_NE(lazy_fx_pipeline("fs_xlshadow", WGPUTextureFormat_RGBA8Unorm), nullptr);
    for (const char* e : {"fs_aomask", "fs_aodenoise", "fs_aodenoise2"})
        EXPECT_NE(lazy_fx_pipeline(e, WGPUTextureFormat_RGBA16Float), nullptr) << e;
    EXPECT_NE(lazy_fx_pipeline("fs_aoblur4", WGPUTextureFormat_RGBA8Unorm), nullptr);
    EXPECT_NE(shadow_map_pipeline(), nullptr) << "the atlas mask's own layout";
    EXPECT_NE(tile_flag_pipeline(), nullptr) << "the tile flags' own layout";
    WGPURenderPipeline glow = glow_depth_pipeline(WGPUTextureFormat_Depth32Float);
    EXPECT_NE(glow, nullptr) << "the glow pass's depth";
    // Comparing the handles shows that the second request returned the kept pipeline and not an
    // equal new one.
    EXPECT_EQ(glow_depth_pipeline(WGPUTextureFormat_Depth32Float), glow) << "same format: kept";
    WGPURenderPipeline one = composite_pipeline(WGPUTextureFormat_RGBA8Unorm, 1);
    EXPECT_NE(one, nullptr);
    EXPECT_EQ(composite_pipeline(WGPUTextureFormat_RGBA8Unorm, 1), one) << "same format: kept";
    EXPECT_NE(composite_pipeline(WGPUTextureFormat_BGRA8Unorm, 4), nullptr) << "multisampled scene target";
    const auto answer = prism::test::pop_error_scope();
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.error) << answer.message;
    EXPECT_FALSE(prism::test::log_contains("failed to build"));
    EXPECT_TRUE(build_fx_pipelines()) << "a second call finds it built";
}

// The timing switch on a device without timestamp queries (lavapipe):
// nothing is timed, the passes keep the profiler's timestamps, no line.
TEST_F(FxDevice, TimingWithoutTimestampQueriesTimesNothing) {
    if (gfx::gpu::features().timestamp_query) GTEST_SKIP() << "this device has timestamp queries";
    // Set before the release, so that the decision made afresh sees the variable. The end of the
    // test undoes it in the same order, which keeps the setting out of later tests.
    setenv("PRISM_ENH_GPU_TIMING", "1", 1);
    release_gpu_timing();  // decided again
    EXPECT_FALSE(detail::gpu_timing_enabled());
    TimedRun run(TimingSet::kLightShadows);
    EXPECT_FALSE(run.active());
    EXPECT_EQ(run.pass(0), nullptr);
    auto enc = encoder();
    run.finish(enc);
    for (int i = 0; i < 300; ++i) read_gpu_timings();
    EXPECT_FALSE(prism::test::log_contains("GPU ("));
    unsetenv("PRISM_ENH_GPU_TIMING");
    release_gpu_timing();
}

TEST_F(FxDevice, NamedTargetsAreMadeOnceAndRemadeOnChange) {
    EnhancedTarget& t = named_target("test target");
    EXPECT_EQ(&t, &named_target("test target"));
    struct Step {
        uint32_t w, h;
        WGPUTextureFormat f;
        bool created;
        uint32_t want_w, want_h;
    };
    // The order matters, since a row's `created` depends on the target the row before it left. The
    // first row makes a 1x1 texture, so the request for 1x1 then finds it fitting; the last row
    // changes the format alone and must still remake it.
    const Step steps[] = {
        {0, 0, WGPUTextureFormat_RGBA16Float, true, 1, 1},  // 0x0 gives 1x1
        {1, 1, WGPUTextureFormat_RGBA16Float, false, 1, 1},   {16, 8, WGPUTextureFormat_RGBA16Float, true, 16, 8},
        {16, 8, WGPUTextureFormat_RGBA16Float, false, 16, 8}, {16, 8, WGPUTextureFormat_R32Float, true, 16, 8},
    };
    for (const Step& s : steps) {
        WGPUTexture before = t.texture.get();
        EXPECT_EQ(ensure_target(t, s.w, s.h, s.f, kUsageSampledTarget, "test target"), s.created) << s.w << "x" << s.h;
        EXPECT_EQ(t.texture.get() != before, s.created);
        EXPECT_EQ(wgpuTextureGetWidth(t.texture), s.want_w);
        EXPECT_EQ(wgpuTextureGetHeight(t.texture), s.want_h);
        EXPECT_EQ(wgpuTextureGetFormat(t.texture), s.f);
    }
}

// ---- the composite --------------------------------------------------------------

TEST_F(FxDevice, TheCompositeBlendKeepsTheDestinationAlpha) {
    ASSERT_TRUE(build_fx_pipelines());
    // The alpha of 128 is neither 0 nor 255, so a composite that wrote its own alpha would show
    // up.
    const uint8_t scene_px[4] = {200, 100, 50, 128};
    const uint8_t bloom_px[4] = {51, 102, 0, 255};  // 0.2, 0.4, 0
    const uint8_t ao_px[4] = {128, 0, 0, 255};      // 0.502
    struct Case {
        const char* what;
        uint32_t mask;
        float want[3];
    };
    const float ao = 128.0f / 255.0f;
    // Red of the first case: 200 x 128/255 = 100.4 from the darkened picture, plus bloom 51 x 0.5
    // = 25.5, gives about 125.9 of 255. The debug case expects the bloom texture's colour
    // unscaled, although the intensity is still 0.5.
    const Case cases[] = {
        {"bloom and occlusion: picture x ao + bloom x intensity",
         kEffectBloom | kEffectPostAo,
         {200 / 255.f * ao + 0.1f, 100 / 255.f * ao + 0.2f, 50 / 255.f * ao}},
        {"bloom alone", kEffectBloom, {200 / 255.f + 0.1f, 100 / 255.f + 0.2f, 50 / 255.f}},
        {"the debug texture replaces the picture", kEffectDebugTexture, {0.2f, 0.4f, 0.0f}},
        {"nothing asked: the picture as it was", 0, {200 / 255.f, 100 / 255.f, 50 / 255.f}},
    };
    auto bloom = texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    auto aot = texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    fill(bloom, bloom_px, 4);
    fill(aot, ao_px, 4);
    for (const Case& c : cases) {
        // A fresh scene for every case, because the composite draws into it and the next case must
        // start from the same picture.
        auto scene = texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
        fill(scene, scene_px, 4);
        Fx fx{};
        fx.size[0] = fx.size[1] = 4;
        fx.size[2] = fx.size[3] = 0.25f;
        fx.dr[3] = float(c.mask);
        fx.bloom[0] = 0.5f;
        auto ub = fx_buffer(fx);
        // Bloom goes in the first view slot, occlusion in the third. The scene itself is not
        // bound, so its colour can reach the result only through the blend state. The temporary
        // views may go after this statement, as the bind group keeps its own references.
        auto group = make_fx_bind_group_on(ub, 0, view_of(bloom).get(), nullptr, view_of(aot).get(), nullptr);
        ASSERT_TRUE(group);
        auto enc = encoder();
        run_fullscreen_pass(enc, "Enhanced composite", view_of(scene).get(),
                            composite_pipeline(WGPUTextureFormat_RGBA8Unorm, 1), group, true);
        const std::vector<uint8_t> px = read_texture(enc, scene, 4);
        // Pixel 5 is x 1, y 1 of the 4x4 picture. The tolerance allows one step of 8-bit rounding.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(px[5 * 4 + ch], std::min(c.want[ch], 1.0f) * 255.0f, 1.01) << c.what << " channel " << ch;
        EXPECT_EQ(px[5 * 4 + 3], 128) << c.what;
    }
}

// ---- flashlight scattering ------------------------------------------------------

// A 90-degree camera over an 8x8 target; stored depth 1 / -z (so 0.01 is 100
// units away, 0 nothing drawn); a flashlight at `lens` shining along `axis`.
Fx beam_fx(const float lens[3], const float axis[3], float range) {
    // The scattering passes read these values as one consistent camera, so size, its reciprocals
    // and the viewport change together; a caller with another target size must overwrite all of
    // them.
    Fx fx{};
    fx.size[0] = fx.size[1] = 8;
    fx.size[2] = fx.size[3] = 0.125f;
    fx.vp[2] = fx.vp[3] = 8;
    fx.proj[0] = fx.proj[1] = 1;
    fx.projz[0] = 0;
    fx.projz[1] = -1;
    fx.dr[0] = 0;
    fx.dr[1] = 1;
    for (int i = 0; i < 3; ++i) {
        fx.lpos[i] = lens[i];
        // The block holds the direction back towards the lamp, the opposite of where it shines: an
        // axis of (0, 0, -1) is stored as (0, 0, 1).
        fx.ldir[i] = -axis[i];
    }
    fx.lpos[3] = 1;
    fx.lcol[0] = fx.lcol[1] = fx.lcol[2] = 1;
    fx.beam[6][0] = 1;      // density
    fx.beam[6][2] = 16;     // steps
    fx.beam[6][3] = range;  // march range from the lens
    fx.beam[7][0] = 0.9f;   // cone edge cosine
    fx.beam[11][1] = 1;     // lens radius squared
    fx.beam[11][2] = 100;   // reference distance squared
    fx.beam[12][1] = 8;
    return fx;  // beam[5].x 0: no shadow map
}

TEST_F(FxDevice, ScatteringFollowsTheConeAndKeepsTheDepth) {
    ASSERT_TRUE(build_fx_pipelines());
    struct Case {
        const char* what;
        float lens[3], axis[3], range, depth;
        bool lit;
        float zout;
    };
    // The centre ray runs down -z. In the first two rows the lens sits 200 units above it with a
    // range of 10, so no step can be lit. In the third the lens is at z 20, behind the camera, and
    // shines towards +z, away from the ray, so even a range of 500 does not help. In the last the
    // ray lies within the cone from z -20 to the surface at -100. `zout` is 1 / depth, or 60000
    // for depth 0, which still fits a half float.
    const Case cases[] = {
        {"a lens far outside the view: the ray misses", {0, 200, -50}, {0, 1, 0}, 10, 0.01f, false, 100},
        {"nothing drawn carries the far distance", {0, 200, -50}, {0, 1, 0}, 10, 0.0f, false, 60000},
        {"a cone pointing back at the camera from behind it", {0, 0, 20}, {0, 0, 1}, 500, 0.01f, false, 100},
        {"looking down the cone without a shadow map: lit", {0, 0, -20}, {0, 0, -1}, 500, 0.01f, true, 100},
    };
    for (const Case& c : cases) {
        // R32Float stands in for the scene's depth because fill() can write it.
        auto depth = texture(8, 8, WGPUTextureFormat_R32Float);
        fill(depth, &c.depth, 4);
        auto out = texture(8, 8, WGPUTextureFormat_RGBA16Float);
        auto ub = fx_buffer(beam_fx(c.lens, c.axis, c.range));
        auto group = make_fx_bind_group_on(ub, 0, nullptr, nullptr, nullptr, view_of(depth).get());
        auto enc = encoder();
        run_fullscreen_pass(enc, "Flashlight scattering", view_of(out).get(), fx_pipeline("fs_beam"), group, false);
        const std::vector<uint8_t> px = read_texture(enc, out, 8);
        // The output has four half floats per pixel, 8 bytes, so pixel (4, 4) starts at byte (4 *
        // 8 + 4) * 8 = 288.
        uint16_t h[4];
        std::memcpy(h, &px[(4 * 8 + 4) * 8], 8);  // the centre pixel
        if (c.lit) EXPECT_GT(half_to_float(h[0]), 0.0f) << c.what;
        else EXPECT_EQ(half_to_float(h[0]), 0.0f) << c.what;
        EXPECT_EQ(half_to_float(h[1]), 0.0f) << c.what << ": no motes without an anchor";
        // The tolerance is relative because half floats get coarser with size: the step is 0.0625
        // near 100 and 32 near 60000, against allowances of 0.1 and 60.
        EXPECT_NEAR(half_to_float(h[2]), c.zout, c.zout * 1e-3f) << c.what;
        EXPECT_EQ(half_to_float(h[3]), 1.0f) << c.what;
    }
}

// The whole scene end on a grey picture with a floor 100 units away: every
// pass group validates, and the composite only adds light and keeps alpha.
TEST_F(FxDevice, TheSceneEndChainValidatesAndOnlyAddsLight) {
    ASSERT_TRUE(build_fx_pipelines());
    const uint8_t grey[4] = {120, 120, 120, 77};
    const float lens[3] = {0, 0, -20}, axis[3] = {0, 0, -1};
    // The first mask joins bloom, occlusion and the realistic flashlight, the second runs the
    // volumetric beam by itself, and 0 leaves the chain without an effect.
    for (uint32_t mask : {uint32_t(kEffectBloom | kEffectPostAo | kEffectRealisticFlashlight),
                          uint32_t(kEffectVolumetric), uint32_t(0)}) {
        auto color = texture(kW, kH, WGPUTextureFormat_RGBA8Unorm);
        fill(color, grey, 4);
        auto depth = texture(kW, kH, WGPUTextureFormat_Depth32Float);
        {
            // The clear is submitted before the scene end is recorded, so the chain finds the
            // floor's depth in place.
            auto dv = view_of(depth);
            auto enc = encoder();
            prism::test::depth_pass(enc, dv, 0.01f);
            prism::test::submit(enc);
        }
        // beam_fx describes an 8x8 target, so its size, reciprocals and viewport are replaced here
        // by those of the picture.
        Fx fx = beam_fx(lens, axis, 500);
        fx.size[0] = kW;
        fx.size[1] = kH;
        fx.size[2] = 1.0f / kW;
        fx.size[3] = 1.0f / kH;
        fx.vp[2] = kW;
        fx.vp[3] = kH;
        fx.dr[3] = float(mask);
        fx.bloom[0] = 1;
        fx.bloom[2] = 0.05f;
        fx.bloom2[0] = 1;
        fx.vol[0] = 2;
        fx.vol[1] = 16;
        fx.vol[2] = 3000;
        fx.ao[1] = 60;
        // All passes share this one block, so the `pp` values have to serve every pass that reads
        // them; they are rough settings, enough for validation and for the direction of the
        // change, not for exact colours.
        fx.pp[0] = fx.pp[1] = 0.01f;
        fx.pp[3] = 0.5f;
        WGPUBuffer ub = gfx::shared_resources().uniform;
        // A queue write takes effect before work submitted after it, and read_texture below
        // submits the chain, so the passes see this mask's block. The read-back also waits, which
        // finishes one mask before the next overwrites the block.
        wgpuQueueWriteBuffer(gfx::gpu::queue(), ub, 0, &fx, sizeof fx);
        SceneEndPlan plan;  // every block at offset 0
        plan.mask = mask;
        plan.bloom_levels = 6;
        plan.beam_target_size[0] = kW / 2;
        plan.beam_target_size[1] = kH / 2;
        gfx::ScenePassTargets t;
        auto cv = view_of(color), dv = view_of(depth);
        t.color_view = cv;
        t.color_format = WGPUTextureFormat_RGBA8Unorm;
        t.color_texture = color;
        t.depth_view = dv;
        t.width = kW;
        t.height = kH;
        // Errors can arise while recording, at finish or at submit. read_texture does the last
        // two, so the scope is popped only after it.
        wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
        auto enc = encoder();
        run_scene_end(enc, t, plan, nullptr);
        const std::vector<uint8_t> px = read_texture(enc, color, 4);
        const auto answer = prism::test::pop_error_scope();
        EXPECT_FALSE(answer.error) << "mask " << mask << ": " << answer.message;
        size_t darker = 0, brighter = 0, alpha = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            for (int c = 0; c < 3; ++c) {
                // For grey 120, a channel counts as darker from 118 down and as brighter from 125
                // up, which leaves room for rounding. A failed read-back gives zeros and so counts
                // as darker.
                darker += px[i + c] + 1 < grey[c];
                brighter += px[i + c] > grey[c] + 4;
            }
            alpha += px[i + 3] != grey[3];
        }
        EXPECT_EQ(darker, 0u) << "mask " << mask;
        EXPECT_EQ(alpha, 0u) << "mask " << mask;
        // The volumetric beam alone is not required to brighten the picture here, only to
        // validate, not to darken it and to keep its alpha.
        if (mask & (kEffectBloom | kEffectRealisticFlashlight)) {
            EXPECT_GT(brighter, 0u) << "mask " << mask;
        }
        if (mask == 0) {
            EXPECT_EQ(brighter, 0u);
        }
    }
}

// ---- the prewarm ----------------------------------------------------------------

TEST(PrewarmTargets, BloomLevelsHalveFromTheHalfSize) {
    // Works on the target list alone, so it is a plain TEST and runs without the device.
    PrewarmJob job;
    job.config = efix_defaults();
    job.config.bloom = 1;
    job.config.bloom_intensity = 0.5f;
    job.width = 1280;
    job.height = 720;
    std::vector<std::pair<uint32_t, uint32_t>> levels;
    for (const PrewarmTarget& t : prewarm_targets(job))
        if (t.name.rfind("Enhanced bloom ", 0) == 0) levels.emplace_back(t.width, t.height);
    // Sizes halve with integer division, so the odd height 45 becomes 22.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{640, 360}, {320, 180}, {160, 90},
                                                             {80, 45},   {40, 22},   {20, 11}};
    EXPECT_EQ(levels, want);
}

TEST(PrewarmTargets, WhatTheSettingsAskFor) {
    auto names = [](const EnhancedConfig& c) {
        PrewarmJob job;
        job.config = c;
        job.width = 640;
        job.height = 480;
        std::vector<std::string> out;
        for (const PrewarmTarget& t : prewarm_targets(job)) out.push_back(t.name);
        return out;
    };
    auto has = [](const std::vector<std::string>& v, const char* n) {
        return std::find(v.begin(), v.end(), n) != v.end();
    };
    // Emissive glow without bloom intensity: the glow targets are wanted, the bloom levels are
    // not.
    EnhancedConfig glow_only = efix_defaults();
    glow_only.bloom = 1;
    glow_only.bloom_intensity = 0;
    glow_only.bloom_emissive = 0.6f;
    const auto g = names(glow_only);
    EXPECT_TRUE(has(g, "Enhanced glow"));
    EXPECT_TRUE(has(g, "Enhanced glow depth"));
    EXPECT_FALSE(has(g, "Enhanced bloom 0")) << "no bloom levels at intensity 0";

    // Compared as a whole list, so an extra target fails the test as well as a missing one.
    EnhancedConfig plain{};
    plain.enabled = 1;
    EXPECT_EQ(names(plain), std::vector<std::string>{"Enhanced scene depth"});

    EnhancedConfig screen = efix_defaults();
    screen.extra_shadow_mode = 0;
    EXPECT_TRUE(has(names(screen), "Enhanced light-shadow mask"));
    EXPECT_FALSE(has(names(screen), "Enhanced light-shadow mask 2")) << "extra masks only for the atlas";
    EXPECT_TRUE(has(names(efix_defaults()), "Enhanced light-shadow mask 4"));
}

TEST_F(FxDevice, PrewarmStartsOnlyWithLightingOnAndRequestsSerialise) {
    // Earlier tests may have made these targets. Releasing them first means that the textures
    // found at the end come from the prewarm.
    release_fx_resources();  // as at start: no pass has run yet
    enhanced::detail::reset_config_for_test();
    std::atomic<int> ran{0};
    EXPECT_FALSE(start_prewarm([&] { ran++; })) << "lighting off";
    // Joined before the counter is read, so that a thread started by mistake would have had its
    // turn.
    join_prewarm();
    EXPECT_EQ(ran.load(), 0);

    EnhancedConfig c = efix_defaults();
    set_config(&c);
    std::atomic<int> order{0};
    int first = 0, second = 0;
    ASSERT_TRUE(start_prewarm([&] {
        // Keeps the first job running while the second request comes in. Without the pause the
        // first could finish early and the order would come out right even without any waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first = ++order;
    }));
    ASSERT_TRUE(start_prewarm([&] { second = ++order; }));
    // Read before join_prewarm, so start_prewarm itself must have waited for the first job.
    // `second` belongs to a thread that may still be running and is read only after the join.
    EXPECT_EQ(first, 1) << "the second request waited for the first";
    join_prewarm();
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(prism::test::log_contains("prewarm: enhanced lighting passes ready in"));
    EnhancedTarget& depth = named_target("Enhanced scene depth");
    ASSERT_TRUE(depth.texture);
    EXPECT_EQ(depth.width, kW);
    EXPECT_EQ(depth.height, kH);
    EXPECT_TRUE(named_target("Enhanced light-shadow mask 4").texture);
    EXPECT_TRUE(named_target("Enhanced bloom 5").texture);
    // The configuration is shared by the whole process, so it is put back for the tests that
    // follow.
    enhanced::detail::reset_config_for_test();
}

TEST_F(FxDevice, AThreadThatDoesNotStartIsAnsweredFalse) {
    EnhancedConfig c = efix_defaults();
    set_config(&c);
    // Makes the thread start fail on request. It is switched off again right after the call, since
    // it would otherwise make later prewarms fail too.
    enhanced::detail::fail_prewarm_thread_start_for_test(true);
    bool ran = false;
    EXPECT_FALSE(start_prewarm([&] { ran = true; }));
    enhanced::detail::fail_prewarm_thread_start_for_test(false);
    // Joining must also return when no thread was started.
    join_prewarm();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(prism::test::log_contains("prewarm: the thread did not start"));
    enhanced::detail::reset_config_for_test();
}

// Run in a process of its own with PRISM_ENH_PREWARM=0 (read once).
TEST_F(FxDevice, TheSwitchKeepsThePrewarmOff) {
    // Checks only that the variable is present, not its value, so the run must set it to 0.
    if (!std::getenv("PRISM_ENH_PREWARM")) GTEST_SKIP() << "needs PRISM_ENH_PREWARM=0";
    // Lighting is switched on, so a false answer below comes from the environment switch and not
    // from disabled lighting.
    EnhancedConfig c = efix_defaults();
    set_config(&c);
    bool ran = false;
    EXPECT_FALSE(start_prewarm([&] { ran = true; }));
    join_prewarm();
    EXPECT_FALSE(ran);
    enhanced::detail::reset_config_for_test();
}

}  // namespace
