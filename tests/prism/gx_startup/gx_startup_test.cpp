// The GX side's start-up on the real device: a scripted GX program through
// the host GX API, the FIFO and the command processor ends in recorded
// passes whose draws carry pipeline ids from the pipeline runtime, and the
// frame end ages the texture cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "prism/draw/texture_cache.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/present.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "prism/gx/gx_frame.h"
#include "prism/gx/tex_copy.h"
#include "prism/gx_startup/gx_startup.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/texture/texture.h"
#include "tests/prism/gfx/gpu_test_util.h"

namespace prism::gx_startup {
namespace {

constexpr uint32_t kPos = 9, kTex0 = 13, kDirect = 1;
constexpr uint32_t kPosXyz = 1, kTexSt = 1, kF32 = 4;

struct Recorded {
    gfx::DrawParams params;
    gfx::DrawCallback callback;
};

std::vector<Recorded> recorded_draws(const gfx::detail::FramePacket& packet) {
    std::vector<Recorded> out;
    for (const gfx::RenderPass& p : packet.passes)
        for (const gfx::Command& c : p.commands)
            if (c.kind == gfx::CommandKind::Draw) {
                Recorded r;
                std::memcpy(&r.params, c.draw().data, sizeof r.params);
                r.callback = c.draw().callback;
                out.push_back(r);
            }
    return out;
}

void triangle(float z) {
    GXBegin(0x90, 0, 3);
    for (int i = 0; i < 3; ++i) {
        GXWritePosition3F32(float(i), float(i & 1), z);
        GXWriteTexCoord2F32(float(i & 1), float(i >> 1));
    }
    GXEnd();
}

// The steps of prism_end_frame around the frame core.
void end_frame() {
    gx_graphics_end_frame();
    gfx::end_frame({});
    gfx::render_worker::wait_idle();
}

TEST(GxStartup, AScriptedProgramRecordsDrawsWithPipelineIdsAndTheFrameEndAgesTextures) {
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan));
    start_gx_graphics();
    gx::fifo::init();
    ASSERT_TRUE(pipeline::pipeline_cache_running());
    ASSERT_NE(gfx::pipeline_resolver(), nullptr);

    ASSERT_TRUE(gfx::begin_frame());
    gx_graphics_begin_frame();
    GXInit(nullptr, 0);
    GXClearVtxDesc();
    GXSetVtxDesc(kPos, kDirect);
    GXSetVtxDesc(kTex0, kDirect);
    GXSetVtxAttrFmt(0, kPos, kPosXyz, kF32, 0);
    GXSetVtxAttrFmt(0, kTex0, kTexSt, kF32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(0, 1, 4, 60, 0, 125);  // 2x4 matrix of TEX0, identity
    GXSetNumTevStages(1);
    GXSetTevOrder(0, 0, 0, 4);  // coordinate 0, map 0, colour channel 0
    GXSetTevOp(0, 3);           // replace: the texel
    GXSetCullMode(0);
    // RGBA8 4x4: one 64-byte tile.
    static uint8_t texels[64];
    std::memset(texels, 0x7f, sizeof texels);
    GXTexObj_ tex{};
    GXInitTexObj(&tex, texels, 4, 4, 6, 0, 0, 0);
    GXLoadTexObj(&tex, 0);

    GXSetBlendMode(0, 1, 0, 0);
    triangle(0.5f);
    GXSetBlendMode(1, 4, 5, 0);  // source alpha over: another pipeline
    triangle(0.25f);
    GXSetBlendMode(0, 1, 0, 0);  // back to the first state
    triangle(0.75f);
    GXFlush();
    gx::fifo::drain();

    gfx::detail::FramePacket* packet = gfx::current_packet();
    ASSERT_NE(packet, nullptr);
    const std::vector<Recorded> draws = recorded_draws(*packet);
    ASSERT_EQ(draws.size(), 3u);
    for (const Recorded& d : draws) {
        EXPECT_NE(d.params.pipeline, 0u);
        EXPECT_EQ(d.callback, &replay_gx_draw);
        EXPECT_EQ(d.params.vertex_count, 3u);
    }
    EXPECT_NE(draws[0].params.pipeline, draws[1].params.pipeline);
    EXPECT_EQ(draws[0].params.pipeline, draws[2].params.pipeline);
    EXPECT_EQ(draw::texture_cache_stats().id_entries, 1u);
    EXPECT_EQ(draw::texture_cache_stats().created, 1u);
    end_frame();

    // The texture is kept for 600 frames of the cache without use, then goes.
    for (uint64_t f = 1; f < draw::kTextureEntryMaxAge; ++f) gx::texture_cache_end_frame();
    EXPECT_EQ(draw::texture_cache_stats().id_entries, 1u);
    gx::texture_cache_end_frame();
    EXPECT_EQ(draw::texture_cache_stats().id_entries, 0u);

    // EFB clear pipelines are built too, against the EFB's layout.
    gfx::ClearPipelineConfig clear_key;
    clear_key.color = clear_key.depth = 1;
    gfx::RenderTargetLayout efb;
    efb.color_count = 1;
    efb.color_formats[0] = gfx::gpu::color_target().format;
    efb.depth_format = gfx::gpu::depth_target().format;
    gfx::rehash_layout(efb);
    const gfx::PipelineId clear_id = gfx::pipeline_resolver()->resolve_clear_pipeline(clear_key, efb);
    pipeline::CompiledPipeline clear_pipeline;
    EXPECT_TRUE(pipeline::wait_for_pipeline(clear_id, clear_pipeline));
    EXPECT_TRUE(clear_pipeline.ok());

    gx::fifo::shutdown();
    gfx::render_worker::wait_idle();
    stop_gx_graphics();
    EXPECT_EQ(gfx::pipeline_resolver(), nullptr);
    EXPECT_NE(gfx::gx_draw_executor(), &replay_gx_draw);
    EXPECT_FALSE(pipeline::pipeline_cache_running());
    EXPECT_EQ(texture::live_texture_count(), 0u) << "no texture outlives the GX side";
    test::tear_down();
}

// The replay's side: each recorded GX draw, handed to the executor the
// start-up installed, becomes the encoder calls its record asks for.
std::vector<std::string> g_calls;
const auto kMain = reinterpret_cast<WGPURenderPipeline>(0x100);
const pipeline::GxDrawEncoder kRecorder{
    [](WGPURenderPassEncoder, const void*, size_t n) { g_calls.push_back("imm " + std::to_string(n)); },
    [](WGPURenderPassEncoder, uint32_t g, WGPUBindGroup, size_t n, const uint32_t* o) {
        g_calls.push_back("group " + std::to_string(g) + (n ? " @" + std::to_string(o[0]) : std::string()));
    },
    [](WGPURenderPassEncoder, WGPUBuffer, uint64_t o, uint64_t s) {
        g_calls.push_back("index " + std::to_string(o) + " " + (s == UINT64_MAX ? "whole" : std::to_string(s)));
    },
    [](WGPURenderPassEncoder, const WGPUColor* c) { g_calls.push_back("blend " + std::to_string(c->a)); },
    [](WGPURenderPassEncoder, WGPURenderPipeline p) { g_calls.push_back(p == kMain ? "pipeline" : "?"); },
    [](WGPURenderPassEncoder, uint32_t v, uint32_t i, uint32_t, uint32_t) {
        g_calls.push_back("draw " + std::to_string(v) + " " + std::to_string(i));
    },
    [](WGPURenderPassEncoder, uint32_t n, uint32_t i, uint32_t first, int32_t, uint32_t) {
        g_calls.push_back("drawi " + std::to_string(n) + " " + std::to_string(i) + " " + std::to_string(first));
    },
    [](uint64_t) { return static_cast<WGPUBindGroup>(nullptr); },
    [](WGPUBindGroup) {},
    [] { return reinterpret_cast<WGPUBuffer>(0x300); },
    [] { return static_cast<WGPUBindGroup>(nullptr); },
};

TEST(GxStartup, RecordedDrawsReplayThroughTheInstalledExecutor) {
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan));
    pipeline::set_gx_pipeline_factory([](const pipeline::PipelineKey&) {
        return pipeline::CompiledPipeline(pipeline::CompiledPipeline::Handle(kMain, [](WGPURenderPipeline) {}),
                                          nullptr);
    });
    // The render worker replays the passes too: its draws go to the
    // recorder as well, since the factory's pipelines are not real ones.
    pipeline::set_gx_draw_encoder(&kRecorder);
    start_gx_graphics();
    gx::fifo::init();
    ASSERT_TRUE(gfx::begin_frame());
    gx::frame_start();
    GXInit(nullptr, 0);
    GXClearVtxDesc();
    GXSetVtxDesc(kPos, kDirect);
    GXSetVtxAttrFmt(0, kPos, kPosXyz, kF32, 0);
    GXSetPixelFmt(1, 0);
    GXSetAlphaUpdate(1);
    GXSetDstAlpha(1, 51);  // blend constant alpha 0.2
    GXBegin(0x98, 0, 4);   // a strip of two triangles: six indices
    for (int i = 0; i < 4; ++i) GXWritePosition3F32(float(i & 1), float(i >> 1), 0.5f);
    GXEnd();
    GXSetDstAlpha(0, 0);
    GXBegin(0x90, 0, 3);
    for (int i = 0; i < 3; ++i) GXWritePosition3F32(float(i), 0, 0.5f);
    GXEnd();
    GXFlush();
    gx::fifo::drain();

    gfx::render_worker::wait_idle();

    std::vector<Recorded> draws = recorded_draws(*gfx::current_packet());
    ASSERT_EQ(draws.size(), 2u);
    const gfx::RenderPass& pass = gfx::current_packet()->passes.back();
    std::vector<std::vector<std::string>> calls;
    for (const gfx::RenderPass& p : gfx::current_packet()->passes)
        for (const gfx::Command& c : p.commands)
            if (c.kind == gfx::CommandKind::Draw) {
                g_calls.clear();
                c.draw().callback(c.draw().data, nullptr, pass);
                calls.push_back(g_calls);
            }
    const gfx::DrawParams& strip = draws[0].params;
    const gfx::DrawParams& list = draws[1].params;
    // Filtered: the first draw binds everything (the index buffer whole, the
    // strip's indices found by their first index); the second only what
    // changed, and sets no blend constant with destination alpha off.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"imm 64", "group 1 @" + std::to_string(strip.uniform_range.offset),
                                                  "index 0 whole", "blend 0.200000", "pipeline",
                                                  "drawi 6 1 " + std::to_string(strip.index_range.offset / 2)}));
    std::vector<std::string> second = {"imm 64"};
    if (list.uniform_range.offset != strip.uniform_range.offset)
        second.push_back("group 1 @" + std::to_string(list.uniform_range.offset));
    second.insert(second.end(), {"pipeline", "draw 3 1"});
    EXPECT_EQ(calls[1], second);

    end_frame();
    gx::fifo::shutdown();
    gfx::render_worker::wait_idle();
    pipeline::set_gx_draw_encoder(nullptr);
    stop_gx_graphics();
    pipeline::set_gx_pipeline_factory({});
    test::tear_down();
}

// The whole road on the device: GX calls to pixels. A red triangle over the
// top-left half of the EFB, on the GX copy-clear colour.
TEST(GxStartup, AGxTriangleReachesThePicture) {
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan, 320, 240));
    start_gx_graphics();
    gx::fifo::init();
    const std::string shot = test::temp_path("gx_triangle.ppm");
    // Logical GX space is 640 x 480; the EFB here is half that.
    const float ortho[4][4] = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 480, 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(gfx::begin_frame());
        gx_graphics_begin_frame();
        if (frame == 0) {
            GXInit(nullptr, 0);
            GXSetCopyClear(GXColor{0, 0, 255, 255}, 0xFFFFFF);  // the next frame's clear
            GXClearVtxDesc();
            GXSetVtxDesc(kPos, kDirect);
            GXSetVtxDesc(11, kDirect);  // colour 0
            GXSetVtxAttrFmt(0, kPos, kPosXyz, kF32, 0);
            GXSetVtxAttrFmt(0, 11, 1, 5, 0);  // RGBA, RGBA8
            GXSetNumChans(1);
            GXSetChanCtrl(4, 0, 0, 1, 0, 0, 2);  // colour 0 and alpha: vertex colour, no lighting
            GXSetNumTexGens(0);
            GXSetNumTevStages(1);
            GXSetTevOrder(0, 0xFF, 0xFF, 4);
            GXSetTevOp(0, 4);  // pass the colour
            GXSetZMode(0, 7, 0);
            GXSetBlendMode(0, 1, 0, 0);
            GXSetCullMode(0);
            GXSetProjection(ortho, 1);
            GXLoadPosMtxImm(identity, 0);
            GXSetCurrentMtx(0);
            GXSetViewport(0, 0, 640, 480, 0, 1);
            GXSetScissor(0, 0, 640, 480);
        }
        GXBegin(0x90, 0, 3);
        const float xy[3][2] = {{0, 0}, {640, 0}, {0, 480}};
        for (const auto& v : xy) {
            GXWritePosition3F32(v[0], v[1], -0.5f);
            GXWriteColor4U8(255, 0, 0, 255);
        }
        GXEnd();
        gx_graphics_end_frame();
        if (frame == 1) {
            gfx::render_worker::wait_idle();
            gfx::request_screenshot(shot.c_str());
        }
        gfx::FrameCapture cap;
        cap.frame = static_cast<uint64_t>(frame) + 1;
        gfx::end_frame(
            [cap](WGPUCommandEncoder enc, gfx::AfterSubmitList& after) { gfx::render_frame(cap, enc, after); });
        gfx::render_worker::wait_idle();
    }
    ASSERT_TRUE(gfx::wait_frame_completed(2, 10'000'000'000ull));
    test::Ppm ppm;
    ASSERT_TRUE(test::read_ppm(shot, ppm));
    ASSERT_EQ(ppm.width, 320u);
    ASSERT_EQ(ppm.height, 240u);
    auto rgb = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = ppm.at(x, y);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(rgb(20, 20), (std::vector<int>{255, 0, 0})) << "inside the triangle";
    EXPECT_EQ(rgb(150, 10), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(rgb(300, 220), (std::vector<int>{0, 0, 255})) << "the clear colour";
    EXPECT_EQ(rgb(200, 150), (std::vector<int>{0, 0, 255})) << "just past the diagonal";

    gx::fifo::shutdown();
    gfx::render_worker::wait_idle();
    stop_gx_graphics();
    test::tear_down();
}

}  // namespace
}  // namespace prism::gx_startup
