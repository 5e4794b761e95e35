// The glow pass on the real device (Dawn on Mesa's CPU Vulkan driver): a
// scene depth with an occluder, light sources drawn through the GX draw
// executor's seam by a plain pipeline of the glow layout, and the glow
// buffer read back against the values worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "prism/copy/tex_copy_conv.h"
#include "prism/enhanced/fx_block.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/glow.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/recording.h"
#include "tests/prism/enhanced/fx_device_rig.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"

// The leak suppressions come with fx_device_test.cpp (one binary).

using namespace prism;
using namespace prism::enhanced;

namespace {

constexpr uint32_t kW = 160, kH = 120, kGW = kW / 2, kGH = kH / 2;
// The scene's reversed depth: an occluder (near) over the left half; on the
// right half the far floor on even columns and thin near bars on odd ones.
constexpr float kNearDepth = 0.8f, kFarDepth = 0.1f, kSourceDepth = 0.5f;
constexpr float kSource[4] = {0.25f, 0.5f, 1.0f, 1.0f};

float scene_depth_at(uint32_t x) { return x < kW / 2 || (x & 1) ? kNearDepth : kFarDepth; }

// The scene depth, drawn through frag_depth (a depth texture takes no copy).
webgpu::Ref<WGPUTexture> scene_depth() {
    auto tex = prism::test::texture_2d(kW, kH, WGPUTextureFormat_Depth32Float,
                                       WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
    const WGPUDepthStencilState ds =
        prism::test::depth_state(WGPUTextureFormat_Depth32Float, true, WGPUCompareFunction_Always);
    auto pipeline = prism::test::make_pipeline(prism::test::fullscreen_vs() + R"(
@fragment fn fs(@builtin(position) pos: vec4f) -> @builtin(frag_depth) f32 {
    let x = u32(pos.x);
    if (x < )" + std::to_string(kW / 2) + R"(u || (x & 1u) == 1u) { return )" +
                                                   std::to_string(kNearDepth) + R"(; }
    return )" + std::to_string(kFarDepth) +
                                                   R"(;
})",
                                               nullptr, &ds);
    auto view = prism::test::view_of(tex);
    auto enc = prism::test::encoder();
    prism::test::depth_pass(enc, view, 0.0f, pipeline);
    prism::test::submit(enc);
    return tex;
}

// The light source as the glow layout draws it, at kSourceDepth.
webgpu::Ref<WGPURenderPipeline> g_source;
uint32_t g_executed = 0;
void execute_source(const void*, WGPURenderPassEncoder pass, const gfx::RenderPass&) {
    wgpuRenderPassEncoderSetPipeline(pass, g_source);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    ++g_executed;
}

EnhancedDraw source(float x, float y, float w, float h) {
    EnhancedDraw e;
    e.draw.pipeline = 1;
    const float v[6] = {x, y, w, h, 0, 1};
    std::memcpy(e.viewport, v, sizeof v);
    return e;
}

// The glow buffer's texels (RGBA), drawn into a copyable target by a load
// (the buffer itself is only sampled and drawn into).
std::vector<float> read_glow() {
    WGPUTextureView glow = named_target("Enhanced glow").view;
    auto out = prism::test::texture_2d(kGW, kGH, WGPUTextureFormat_RGBA16Float,
                                       WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    auto out_view = prism::test::view_of(out);
    WGPUColorTargetState target{};
    target.format = WGPUTextureFormat_RGBA16Float;
    target.writeMask = WGPUColorWriteMask_All;
    webgpu::Ref<WGPUBindGroupLayout> bgl;
    auto pipeline = prism::test::make_pipeline(prism::test::fullscreen_vs() + R"(
@group(0) @binding(0) var src: texture_2d<f32>;
@fragment fn fs(@builtin(position) pos: vec4f) -> @location(0) vec4f {
    return textureLoad(src, vec2i(pos.xy), 0);
})",
                                               &target, nullptr, &bgl);
    auto group = prism::test::texture_group(bgl, glow);
    auto enc = prism::test::encoder();
    run_fullscreen_pass(enc, "Glow read-back", out_view, pipeline, group, false);
    const std::vector<uint8_t> bytes = prism::test::read_texture(enc, out, 8);
    std::vector<float> texels(bytes.size() / 2);
    for (size_t i = 0; i < texels.size(); ++i) {
        uint16_t h;
        std::memcpy(&h, &bytes[i * 2], 2);
        texels[i] = prism::test::half_to_float(h);
    }
    return texels;
}

class GlowDevice : public prism::test::FxDeviceSuite<kW, kH> {
protected:
    static void SetUpTestSuite() {
        FxDeviceSuite::SetUpTestSuite();
        if (up_) copy::tex_copy_conv::initialize();  // the depth snapshot's pipeline
    }
    static void TearDownTestSuite() {
        g_source.reset();
        if (up_) copy::tex_copy_conv::shutdown();
        FxDeviceSuite::TearDownTestSuite();
    }
    void SetUp() override {
        FxDeviceSuite::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(build_fx_pipelines());
        if (!g_source) g_source = prism::test::glow_source_pipeline(kSourceDepth, kSource);
        ASSERT_TRUE(g_source);
        previous_ = gfx::gx_draw_executor();
        gfx::set_gx_draw_executor(&execute_source);
    }
    void TearDown() override { gfx::set_gx_draw_executor(previous_); }
    gfx::DrawCallback previous_ = nullptr;
};

// Two glow operations of one frame: the first clears the buffer, the second
// adds to it. A source hidden by the occluder glows nowhere; where the
// far floor shows in any of a glow texel's scene pixels it glows (the
// farthest depth of the block counts); the viewport scales to the buffer.
TEST_F(GlowDevice, HiddenSourcesDoNotGlowAndTheFrameAccumulates) {
    wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
    auto depth = scene_depth();
    const auto made = prism::test::pop_error_scope();
    ASSERT_FALSE(made.error) << made.message;
    auto depth_view = prism::test::view_of(depth);
    Fx fx{};
    fx.glowdepth[0] = float(kW) / kGW;
    fx.glowdepth[1] = float(kH) / kGH;
    fx.glowdepth[2] = 1.0f;
    fx.glowdepth[3] = 0.0002f;
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 0, &fx, sizeof fx);
    gfx::ScenePassTargets t;
    t.depth_view = depth_view;
    t.sample_count = 1;
    t.width = kW;
    t.height = kH;

    // The first operation: one source over the whole picture; the second
    // (loading) a source over the right quarter only.
    GlowPassPlan first;
    first.draws = {source(0, 0, kW, kH)};
    first.clear = true;
    GlowPassPlan second;
    second.draws = {source(3 * kW / 4, 0, kW / 4, kH)};
    // A stale glow buffer: the first operation must clear it.
    for (int round = 0; round < 2; ++round) {
        g_executed = 0;
        wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
        auto enc = prism::test::encoder();
        run_glow_pass(enc, t, first);
        run_glow_pass(enc, t, second);
        prism::test::submit(enc);
        const auto answer = prism::test::pop_error_scope();
        ASSERT_FALSE(answer.error) << answer.message;
        EXPECT_EQ(g_executed, 2u);
        const std::vector<float> glow = read_glow();
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kGH; ++y)
            for (uint32_t x = 0; x < kGW; ++x) {
                // The farthest of the block's scene pixels against the source.
                float farthest = 1;
                for (uint32_t k = 0; k < 2; ++k) farthest = std::min(farthest, scene_depth_at(2 * x + k));
                const bool seen = kSourceDepth >= farthest * (1 - 0.0002f);
                const float times = !seen ? 0.0f : x >= 3 * kGW / 4 ? 2.0f : 1.0f;
                for (int c = 0; c < 4; ++c) {
                    const float got = glow[(size_t(y) * kGW + x) * 4 + c];
                    if (std::fabs(got - kSource[c] * times) > 1e-3f) {
                        if (wrong++ < 5)
                            ADD_FAILURE() << "round " << round << " texel " << x << "," << y << " ch " << c << ": "
                                          << got << " want " << kSource[c] * times;
                    }
                }
            }
        EXPECT_EQ(wrong, 0u) << "round " << round;
    }
    EXPECT_TRUE(named_target("Enhanced glow depth").texture);
    EXPECT_EQ(named_target("Enhanced glow scene depth").width, kW);
    EXPECT_FALSE(prism::test::log_contains("failed to build"));
}

// The placement in the glow buffer: scaled, at least a texel, inside the
// buffer, the depth range reversed; the scissor rounds outwards.
TEST(GlowPlacement, ScalesClampsAndReverses) {
    struct Case {
        const char* what;
        float vp[6];
        GlowPlacement want;
    };
    const Case cases[] = {
        {"the whole picture", {0, 0, 160, 120, 0, 1}, {0, 0, 80, 60, 0, 1, {0, 0, 80, 60}, true}},
        {"a depth range reversed",
         {10, 20, 40, 30, 0.25f, 0.75f},
         {5, 10, 20, 15, 0.25f, 0.75f, {5, 10, 20, 15}, true}},
        {"odd edges round outwards", {3, 5, 7, 9, 0, 1}, {1.5f, 2.5f, 3.5f, 4.5f, 0, 1, {1, 2, 4, 5}, true}},
        {"a tiny viewport keeps one texel", {40, 40, 0.5f, 0.5f, 0, 1}, {20, 20, 1, 1, 0, 1, {20, 20, 1, 1}, true}},
        {"reaching past the edge is cut", {100, 100, 200, 200, 0, 1}, {50, 50, 30, 10, 0, 1, {50, 50, 30, 10}, true}},
        {"wholly outside", {200, 0, 10, 10, 0, 1}, {80, 0, 0, 10, 0, 1, {80, 0, 0, 5}, false}},
    };
    for (const Case& c : cases) {
        const GlowPlacement p = place_glow(c.vp, 160, 120, 80, 60);
        EXPECT_EQ(p.visible, c.want.visible) << c.what;
        if (!c.want.visible) continue;
        EXPECT_FLOAT_EQ(p.x, c.want.x) << c.what;
        EXPECT_FLOAT_EQ(p.y, c.want.y) << c.what;
        EXPECT_FLOAT_EQ(p.width, c.want.width) << c.what;
        EXPECT_FLOAT_EQ(p.height, c.want.height) << c.what;
        EXPECT_FLOAT_EQ(p.min_depth, c.want.min_depth) << c.what;
        EXPECT_FLOAT_EQ(p.max_depth, c.want.max_depth) << c.what;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(p.scissor[k], c.want.scissor[k]) << c.what << " scissor " << k;
    }
}

}  // namespace
