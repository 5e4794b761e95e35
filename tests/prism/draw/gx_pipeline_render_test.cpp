// The GX pipeline runtime end to end on the real device: configurations
// resolved at record time, built on the pipeline workers with the generated
// shaders and the GX render state, and drawn with execute_gx_draw (plain and
// filtered) into an offscreen target whose pixels and depths are read back.
// Also: every GX render state creates a pipeline that validates, and the
// texture bind groups of the GX pipeline layout.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "prism/command_processor/uniform_layout.h"
#include "prism/draw/pipeline_runtime.h"
#include "prism/draw/pipeline_variants.h"
#include "prism/draw/render_pipeline.h"
#include "prism/draw/texture_bindings.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/pass_replay.h"
#include "prism/gfx/render_worker.h"
#include "prism/pipeline/draw_immediates.h"
#include "prism/pipeline/gx_draw.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/shader/shader_module.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/shader/config_corpus.h"
#include "tests/prism/shader/render_rig.h"

namespace prism::draw {
namespace {

constexpr uint32_t kW = 16, kH = 8;
using Rgba = std::array<uint8_t, 4>;

// Position and one packed RGBA8 colour; one stage passing COLOR0A0 through.
command_processor::ShaderConfig colour_shader() {
    command_processor::ShaderConfig c;
    c.vertex_size = 16;
    c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
    c.attrs[11] = {1, 4, 5, 12, 0, 0, 0, 0};
    for (command_processor::ChannelConfig& ch : c.channels) ch.mat_src = 1;
    c.stage_count = 1;
    c.stages[0].color_d = 10;
    c.stages[0].alpha_d = 5;
    c.stages[0].channel = 4;
    return c;
}

// Position and a direct S,T in floats; one stage showing texture map 0.
command_processor::ShaderConfig texture_shader() {
    command_processor::ShaderConfig c;
    c.vertex_size = 20;
    c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
    c.attrs[13] = {1, 2, 4, 12, 0, 0, 0, 0};
    c.stage_count = 1;
    c.stages[0].color_d = 8;  // texture colour
    c.stages[0].alpha_d = 4;  // texture alpha
    c.stages[0].tex_map = 0;
    c.stages[0].tex_coord = 0;
    c.texgens[0] = {1, 4, 60, 125, 0, 0, {}};
    return c;
}

command_processor::PipelineConfig pipeline(const command_processor::ShaderConfig& shader) {
    command_processor::PipelineConfig p;
    p.shader = shader;
    p.cull_mode = 0;
    return p;
}

gfx::RenderTargetLayout target_layout(bool depth = true) {
    gfx::RenderTargetLayout l;
    l.color_count = 1;
    l.color_formats[0] = WGPUTextureFormat_RGBA8Unorm;
    l.depth_format = depth ? uint32_t{WGPUTextureFormat_Depth32Float} : 0u;
    gfx::rehash_layout(l);
    return l;
}

float clip_x(uint32_t px) { return -1.0f + 2.0f * px / kW; }

// Four corners of columns [x0, x1) over the whole height, at depth z.
void quad(test::GuestBytes& g, uint32_t x0, uint32_t x1, float z,
          const std::function<void(test::GuestBytes&, int corner)>& tail) {
    const float xs[2] = {clip_x(x0), clip_x(x1)}, ys[2] = {1.0f, -1.0f};
    for (int i = 0; i < 4; ++i) {
        g.f32(xs[i & 1]), g.f32(ys[i >> 1]), g.f32(z);
        tail(g, i);
    }
}

void colour_quad(test::GuestBytes& g, uint32_t x0, uint32_t x1, float z, Rgba c) {
    quad(g, x0, x1, z, [&](test::GuestBytes& v, int) {
        for (uint8_t b : c) v.u8(b);
    });
}

void wait(WGPUFuture f) {
    WGPUFutureWaitInfo wi{f, 0};
    wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wi, UINT64_MAX);
}

std::vector<uint8_t> read_buffer(WGPUBuffer buffer, uint64_t size) {
    bool mapped = false;
    wait(wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, size,
                            {nullptr, WGPUCallbackMode_WaitAnyOnly,
                             [](WGPUMapAsyncStatus st, WGPUStringView, void* ud, void*) {
                                 *static_cast<bool*>(ud) = st == WGPUMapAsyncStatus_Success;
                             },
                             &mapped, nullptr}));
    std::vector<uint8_t> out;
    if (!mapped) return out;
    const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, size));
    out.assign(p, p + size);
    wgpuBufferUnmap(buffer);
    return out;
}

struct Frame {
    std::vector<Rgba> pixels;
    std::vector<float> depth;
    bool ok = false;
    Rgba at(uint32_t x, uint32_t y) const { return pixels[y * kW + x]; }
};

// One render pass over a kW x kH RGBA8 + Depth32Float target (with a second
// RGBA8 target when `second_target`), bound as the pass replay binds it
// (groups 0 and 2), with `draws` encoding the draws. The first target is
// read back.
Frame render(const Rgba& clear, const std::function<void(WGPURenderPassEncoder)>& draws, bool second_target = false) {
    WGPUDevice dev = gfx::gpu::device();
    WGPUTextureDescriptor td{};
    td.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {kW, kH, 1};
    td.format = WGPUTextureFormat_RGBA8Unorm;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    WGPUTexture colour = wgpuDeviceCreateTexture(dev, &td);
    WGPUTexture colour2 = wgpuDeviceCreateTexture(dev, &td);
    WGPUTextureView cv2 = wgpuTextureCreateView(colour2, nullptr);
    td.format = WGPUTextureFormat_Depth32Float;
    WGPUTexture depth = wgpuDeviceCreateTexture(dev, &td);
    WGPUTextureView cv = wgpuTextureCreateView(colour, nullptr), dv = wgpuTextureCreateView(depth, nullptr);
    constexpr uint32_t kRow = 256;
    WGPUBufferDescriptor rd{};
    rd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    rd.size = kRow * kH;
    WGPUBuffer cread = wgpuDeviceCreateBuffer(dev, &rd), dread = wgpuDeviceCreateBuffer(dev, &rd);

    pipeline::begin_draw_immediates_frame();
    pipeline::push_validation_scope();
    WGPUCommandEncoder enc = wgpuDeviceCreateCommandEncoder(dev, nullptr);
    WGPURenderPassColorAttachment ca{};
    ca.view = cv;
    ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    ca.loadOp = WGPULoadOp_Clear;
    ca.storeOp = WGPUStoreOp_Store;
    ca.clearValue = {clear[0] / 255.0, clear[1] / 255.0, clear[2] / 255.0, clear[3] / 255.0};
    WGPURenderPassDepthStencilAttachment da{};
    da.view = dv;
    da.depthLoadOp = WGPULoadOp_Clear;
    da.depthStoreOp = WGPUStoreOp_Store;
    da.depthClearValue = 0.0f;  // GX far plane, reversed
    WGPURenderPassColorAttachment cas[2] = {ca, ca};
    cas[1].view = cv2;
    WGPURenderPassDescriptor rp{};
    rp.colorAttachmentCount = second_target ? 2 : 1;
    rp.colorAttachments = cas;
    rp.depthStencilAttachment = &da;
    WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(enc, &rp);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, gfx::shared_resources().static_group, 0, nullptr);
    wgpuRenderPassEncoderSetBindGroup(pass, 2, empty_texture_bind_group(), 0, nullptr);
    draws(pass);
    wgpuRenderPassEncoderEnd(pass);
    wgpuRenderPassEncoderRelease(pass);
    const WGPUExtent3D size{kW, kH, 1};
    WGPUTexelCopyTextureInfo cfrom{colour, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUTexelCopyBufferInfo cto{{0, kRow, kH}, cread};
    wgpuCommandEncoderCopyTextureToBuffer(enc, &cfrom, &cto, &size);
    WGPUTexelCopyTextureInfo dfrom{depth, 0, {0, 0, 0}, WGPUTextureAspect_DepthOnly};
    WGPUTexelCopyBufferInfo dto{{0, kRow, kH}, dread};
    wgpuCommandEncoderCopyTextureToBuffer(enc, &dfrom, &dto, &size);
    WGPUCommandBuffer cmd = wgpuCommandEncoderFinish(enc, nullptr);
    wgpuQueueSubmit(gfx::gpu::queue(), 1, &cmd);
    wgpuCommandBufferRelease(cmd);
    wgpuCommandEncoderRelease(enc);
    Frame f;
    const bool valid = pipeline::pop_validation_scope("GX test pass");
    const std::vector<uint8_t> c = read_buffer(cread, rd.size), d = read_buffer(dread, rd.size);
    f.ok = valid && !c.empty() && !d.empty();
    if (f.ok) {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                Rgba px;
                std::memcpy(px.data(), &c[y * kRow + x * 4], 4);
                f.pixels.push_back(px);
                float z;
                std::memcpy(&z, &d[y * kRow + x * 4], 4);
                f.depth.push_back(z);
            }
    }
    wgpuBufferRelease(cread), wgpuBufferRelease(dread);
    wgpuTextureViewRelease(cv), wgpuTextureViewRelease(dv);
    wgpuTextureRelease(colour), wgpuTextureRelease(depth);
    wgpuTextureViewRelease(cv2), wgpuTextureRelease(colour2);
    return f;
}

void write(WGPUBuffer buffer, uint64_t offset, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> padded = bytes;
    padded.resize((padded.size() + 3) / 4 * 4, 0);
    wgpuQueueWriteBuffer(gfx::gpu::queue(), buffer, offset, padded.data(), padded.size());
}

// Writes a uniform block with identity transforms at a slot of the shared
// uniform buffer; returns its offset.
uint32_t put_uniforms(uint32_t slot, const std::function<void(test::UniformBlock&)>& more = nullptr) {
    test::UniformBlock u;
    u.identity_transforms(kW, kH);
    if (more) more(u);
    u.bytes.resize(gfx::kUniformBindingSize);
    const uint32_t offset =
        slot * ((gfx::kUniformBindingSize + gfx::shared_resources().uniform_alignment - 1) /
                gfx::shared_resources().uniform_alignment * gfx::shared_resources().uniform_alignment);
    write(gfx::shared_resources().uniform, offset, u.bytes);
    return offset;
}

// Index data at a 4-byte aligned offset of the shared index buffer: the two
// triangles of the quad whose first vertex is `base`.
uint32_t put_quad_indices(uint32_t offset, uint8_t base = 0) {
    EXPECT_EQ(offset % pipeline::kIndexAlignment, 0u);
    std::vector<uint8_t> b;
    for (uint8_t i : {0, 1, 2, 2, 1, 3}) b.push_back(static_cast<uint8_t>(base + i)), b.push_back(0);
    write(gfx::shared_resources().index, offset, b);
    return offset;
}

pipeline::GxDraw quad_draw(gfx::PipelineId id, uint32_t vertex_offset, uint32_t index_offset, uint32_t uniform_offset) {
    pipeline::GxDraw d;
    d.pipeline = id;
    d.index_offset = index_offset;
    d.index_size = 12;
    d.uniform_offset = uniform_offset;
    std::memcpy(d.immediates, &vertex_offset, 4);
    d.vertex_count = 4;
    d.index_count = 6;
    return d;
}

// On the CPU Vulkan driver, and on OpenGL ES (compatibility features,
// pipelines built on the thread that draws) where it comes up.
class GxPipelineRender : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        const bool up = test::bring_up(GetParam());
        if (!up && GetParam() != gfx::gpu::kBackendVulkan) GTEST_SKIP() << "no " << test::backend_label(GetParam());
        ASSERT_TRUE(up);
        pipeline::set_gx_pipeline_factory(nullptr);  // the device build
        pipeline::set_pipeline_wait(true);
        ASSERT_TRUE(install_pipeline_runtime());
    }
    void TearDown() override {
        if (!gfx::gpu::initialized()) return;
        uninstall_pipeline_runtime();
        test::tear_down();
    }
};

bool near(const Rgba& a, const Rgba& b) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 1) return false;
    return true;
}

std::string str(const Rgba& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]);
}

// Three pipelines differing in the GX depth function, resolved while
// "recording", built by the workers, drawn with the plain form: a far quad
// over everything, then on the left a nearer quad that must pass only
// GREATER (it does not), on the right one that passes LESS.
TEST_P(GxPipelineRender, ResolvedPipelinesDrawWithReversedDepth) {
    const gfx::RenderTargetLayout layout = target_layout();
    command_processor::PipelineConfig far = pipeline(colour_shader());
    far.depth_func = 7;  // ALWAYS
    command_processor::PipelineConfig greater = far, less = far;
    greater.depth_func = 4;
    less.depth_func = 1;
    const gfx::PipelineId ids[3] = {draw::resolve_gx_draw(far, layout), draw::resolve_gx_draw(greater, layout),
                                    draw::resolve_gx_draw(less, layout)};
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    // On GL only the thread that draws may make pipelines: they wait for the
    // draws, and the variants the cache queued for the EFB layout (three
    // more) for the frame step.
    const bool gl = GetParam() == gfx::gpu::kBackendOpenGLES;
    if (gl) {
        EXPECT_EQ(pipeline::pipelines_pending(), 6u);
    }

    // Vertex ranges of their own, found through each draw's immediates.
    const Rgba red{220, 30, 40, 255}, green{20, 200, 60, 255}, blue{10, 20, 230, 255};
    test::GuestBytes v;
    colour_quad(v, 0, kW, 0.25f, red);        // bytes 0-63
    colour_quad(v, 0, kW / 2, 0.75f, green);  // 64-127
    colour_quad(v, kW / 2, kW, 0.75f, blue);  // 128-191
    const uint32_t vbase = 512;
    write(gfx::shared_resources().vertex, vbase, v.bytes);
    const uint32_t uniforms = put_uniforms(1);
    put_quad_indices(8);
    const Frame f = render({0, 0, 0, 0}, [&](WGPURenderPassEncoder pass) {
        // The replay's single-pipeline binding finds them too (the draws set their own).
        EXPECT_TRUE(gfx::bind_single_pipeline(ids[2], pass));
        EXPECT_FALSE(gfx::bind_single_pipeline(ids[0] ^ 1, pass));
        gfx::forget_bound_pipeline();
        for (uint32_t i = 0; i < 3; ++i)
            pipeline::execute_gx_draw(quad_draw(ids[i], vbase + 64 * i, 8, uniforms), pass);
    });
    ASSERT_TRUE(f.ok);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const bool left = x < kW / 2;
            EXPECT_TRUE(near(f.at(x, y), left ? red : blue)) << x << "," << y << " " << str(f.at(x, y));
            EXPECT_FLOAT_EQ(f.depth[y * kW + x], left ? 0.25f : 0.75f) << x << "," << y;
        }
    // The workers finish the variants meanwhile; on GL they stay for the frame step.
    for (int i = 0; i < 1000 && !gl && pipeline::pipelines_pending() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pipeline::pipelines_pending(), gl ? 3u : 0u);
}

// A frame whose words fill a whole chunk of slots draws on with a new chunk;
// slots are spaced by the device's uniform offset alignment.
TEST_P(GxPipelineRender, ImmediatesPastOneChunk) {
    const uint32_t alignment = gfx::gpu::device_limits().minUniformBufferOffsetAlignment;
    command_processor::PipelineConfig c = pipeline(colour_shader());
    c.depth_test = 0;
    const gfx::PipelineId id = draw::resolve_gx_draw(c, target_layout());
    const Rgba colour{90, 160, 250, 255};
    test::GuestBytes v;
    colour_quad(v, 0, kW, 0.5f, colour);
    write(gfx::shared_resources().vertex, 1024, v.bytes);
    const uint32_t uniforms = put_uniforms(0);
    put_quad_indices(0);
    uint32_t chunks = 0, stride = 0;
    const Frame f = render({0, 0, 0, 0}, [&](WGPURenderPassEncoder pass) {
        stride = pipeline::draw_immediate_stats().stride;
        const uint32_t per_chunk = (1u << 20) / stride;
        const uint8_t junk[64] = {0xFF, 0xFF, 0xFF, 0x7F};
        for (uint32_t i = 0; i < per_chunk; ++i) ASSERT_TRUE(pipeline::bind_draw_immediates(pass, junk, sizeof junk));
        pipeline::execute_gx_draw(quad_draw(id, 1024, 0, uniforms), pass);
        chunks = pipeline::draw_immediate_stats().chunks;
    });
    EXPECT_EQ(stride, pipeline::immediate_slot_stride(alignment));
    EXPECT_EQ(stride % alignment, 0u);
    EXPECT_EQ(chunks, 2u);
    ASSERT_TRUE(f.ok);
    for (uint32_t x = 0; x < kW; ++x) EXPECT_TRUE(near(f.at(x, kH / 2), colour)) << x << " " << str(f.at(x, kH / 2));

    // A frame through the frame core starts the slots over on the render worker.
    EXPECT_GT(pipeline::draw_immediate_stats().used_this_frame, 0u);
    ASSERT_TRUE(gfx::begin_frame());
    pipeline_runtime_begin_frame();
    gfx::finish();
    gfx::end_frame([](WGPUCommandEncoder, gfx::AfterSubmitList&) {});
    gfx::render_worker::wait_idle();
    pipeline_runtime_end_frame();
    EXPECT_EQ(pipeline::draw_immediate_stats().used_this_frame, 0u);
    EXPECT_EQ(pipeline::draw_immediate_stats().chunks, 2u) << "chunks stay for the next large frame";
}

// Filtered draws: the first two share their words and the uniform offset
// and differ in the index range (found through the first index of the whole
// index buffer); the third has words of its own. Blending is checked against
// the blend equation computed here; the last quarter stays clear.
TEST_P(GxPipelineRender, FilteredDrawsBlendWithTheirOwnWords) {
    const gfx::RenderTargetLayout layout = target_layout();
    command_processor::PipelineConfig blend = pipeline(colour_shader());
    blend.depth_test = 0;
    blend.blend_mode = 1;
    blend.blend_src = 4;  // source alpha
    blend.blend_dst = 5;  // one minus source alpha
    const gfx::PipelineId id = draw::resolve_gx_draw(blend, layout);
    const Rgba clear{0, 0, 255, 255};
    const Rgba colours[3] = {{255, 0, 0, 128}, {0, 255, 0, 64}, {255, 255, 0, 200}};
    test::GuestBytes v;
    for (uint32_t q = 0; q < 3; ++q) colour_quad(v, q * kW / 4, (q + 1) * kW / 4, 0.5f, colours[q]);
    write(gfx::shared_resources().vertex, 0, v.bytes);
    const uint32_t uniforms = put_uniforms(2);
    put_quad_indices(0);
    put_quad_indices(12, 4);
    pipeline::GxDrawState state;
    const Frame f = render(clear, [&](WGPURenderPassEncoder pass) {
        pipeline::execute_gx_draw_filtered(quad_draw(id, 0, 0, uniforms), pass, state);
        pipeline::execute_gx_draw_filtered(quad_draw(id, 0, 12, uniforms), pass, state);
        pipeline::execute_gx_draw_filtered(quad_draw(id, 128, 0, uniforms), pass, state);
    });
    ASSERT_TRUE(f.ok);
    auto over = [&](const Rgba& s) {
        const double a = s[3] / 255.0;
        Rgba r;
        for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(std::lround(s[i] * a + clear[i] * (1.0 - a)));
        return r;
    };
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t q = x / (kW / 4);
            const Rgba want = q < 3 ? over(colours[q]) : clear;
            EXPECT_TRUE(near(f.at(x, y), want)) << x << "," << y << " " << str(f.at(x, y)) << " want " << str(want);
        }
    EXPECT_EQ(pipeline::draw_immediate_stats().used_this_frame, 2u) << "equal words are bound once";
}

// A constant destination alpha while blending with source alpha: with one
// target the device's dual-source blending gives one pipeline, with two
// targets an alpha pipeline runs before the main one. Either way the colour
// blends with the vertex alpha and the stored alpha is the constant.
TEST_P(GxPipelineRender, ConstantDestinationAlphaWithOneOrTwoPipelines) {
    command_processor::PipelineConfig c = pipeline(colour_shader());
    c.depth_test = 0;
    c.blend_mode = 1;
    c.blend_src = 4;
    c.blend_dst = 5;
    c.dst_alpha = 0x40;
    gfx::RenderTargetLayout two = target_layout();
    two.color_count = 2;
    two.color_formats[1] = WGPUTextureFormat_RGBA8Unorm;
    two.color_kinds[1] = 1;  // the normals the shader writes
    gfx::rehash_layout(two);
    const Rgba clear{0, 0, 200, 255}, colour{250, 100, 0, 96};
    test::GuestBytes v;
    colour_quad(v, 0, kW / 2, 0.5f, colour);
    write(gfx::shared_resources().vertex, 0, v.bytes);
    const uint32_t uniforms = put_uniforms(0);
    put_quad_indices(0);
    const double a = colour[3] / 255.0;
    Rgba blended;
    for (int i = 0; i < 3; ++i) blended[i] = static_cast<uint8_t>(std::lround(colour[i] * a + clear[i] * (1 - a)));
    blended[3] = 0x40;
    for (const gfx::RenderTargetLayout& layout : {target_layout(), two}) {
        const bool second = layout.color_count == 2;
        const gfx::PipelineId id = draw::resolve_gx_draw(c, layout);
        pipeline::CompiledPipeline built;
        ASSERT_TRUE(pipeline::lookup_pipeline(id, built, "test"));
        const bool dual = gfx::gpu::features().dual_source_blending && !second;
        EXPECT_EQ(built.alpha() != nullptr, !dual) << "targets " << layout.color_count;
        pipeline::GxDraw d = quad_draw(id, 0, 0, uniforms);
        d.dst_alpha = c.dst_alpha;
        const Frame f = render(
            clear, [&](WGPURenderPassEncoder pass) { pipeline::execute_gx_draw(d, pass); }, second);
        ASSERT_TRUE(f.ok);
        for (uint32_t x = 0; x < kW; ++x) {
            const Rgba want = x < kW / 2 ? blended : clear;
            EXPECT_TRUE(near(f.at(x, 3), want))
                << "targets " << layout.color_count << " x " << x << " " << str(f.at(x, 3)) << " want " << str(want);
        }
    }
}

// A draw that samples texture map 0 through the bind group built for its
// uniform layout: the left half shows texel 0, the right half texel 1.
TEST_P(GxPipelineRender, TexturedDrawSamplesTheBoundMap) {
    const gfx::RenderTargetLayout layout = target_layout();
    command_processor::PipelineConfig tex = pipeline(texture_shader());
    tex.depth_test = 0;
    const gfx::PipelineId id = draw::resolve_gx_draw(tex, layout);

    WGPUTextureDescriptor td{};
    td.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {2, 1, 1};
    td.format = WGPUTextureFormat_RGBA8Unorm;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    WGPUTexture texture = wgpuDeviceCreateTexture(gfx::gpu::device(), &td);
    const uint8_t texels[8] = {10, 20, 30, 255, 200, 150, 100, 255};
    WGPUTexelCopyTextureInfo dst{texture, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUTexelCopyBufferLayout src{0, 8, 1};
    const WGPUExtent3D extent{2, 1, 1};
    wgpuQueueWriteTexture(gfx::gpu::queue(), &dst, texels, sizeof texels, &src, &extent);
    auto ref = std::make_shared<texture::TextureRef>(texture, wgpuTextureCreateView(texture, nullptr), nullptr,
                                                     WGPUExtent3D{2, 1, 1}, WGPUTextureFormat_RGBA8Unorm, 1, 0);
    WGPUSamplerDescriptor sd{};
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    sd.magFilter = sd.minFilter = WGPUFilterMode_Nearest;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMaxClamp = 32.0f;
    sd.maxAnisotropy = 1;
    set_texture_binding(0, ref, sd);
    command_processor::UniformLayout ul;
    ASSERT_TRUE(command_processor::compute_uniform_layout(tex.shader, 256, ul));
    ASSERT_EQ(ul.tex_maps, 1u);
    pipeline::GxDraw d = quad_draw(id, 0, 0, 0);
    d.bind_group_key = texture_bind_group(ul);
    ASSERT_NE(d.bind_group_key, 0u);

    test::GuestBytes v;
    quad(v, 0, kW, 0.5f, [](test::GuestBytes& g, int corner) { g.f32(corner & 1 ? 1.0f : 0.0f), g.f32(0.5f); });
    write(gfx::shared_resources().vertex, 0, v.bytes);
    d.uniform_offset = put_uniforms(3, [](test::UniformBlock& u) {
        u.vec4(test::kUniformConditional, 1, 1, 0, 0);        // texcoord scale of coordinate 0
        u.vec4(test::kUniformConditional + 128, 1, 1, 0, 0);  // map 0 size and bias: sample at uv
    });
    put_quad_indices(0);
    const Frame f = render({0, 0, 0, 0}, [&](WGPURenderPassEncoder pass) { pipeline::execute_gx_draw(d, pass); });
    ASSERT_TRUE(f.ok);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const Rgba want = x < kW / 2 ? Rgba{10, 20, 30, 255} : Rgba{200, 150, 100, 255};
            EXPECT_TRUE(near(f.at(x, y), want)) << x << "," << y << " " << str(f.at(x, y));
        }
    reset_texture_bindings();
}

// Keys of the texture bind groups: none for draws without maps; a used map
// without a texture reads the placeholder, so the group does not depend on
// which unused map has a texture bound.
TEST_P(GxPipelineRender, TextureBindGroupKeys) {
    command_processor::UniformLayout none, map0, map1, ind1;
    map0.tex_maps = 1;
    map1.tex_maps = 2;
    ind1.ind_tex_maps = 2;
    EXPECT_EQ(texture_bind_group(none), 0u);
    const uint64_t placeholders = texture_bind_group(map0);
    EXPECT_NE(placeholders, 0u);
    EXPECT_EQ(texture_bind_group(map1), placeholders);

    WGPUTextureDescriptor td{};
    td.usage = WGPUTextureUsage_TextureBinding;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {4, 4, 1};
    td.format = WGPUTextureFormat_RGBA8Unorm;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    WGPUTexture texture = wgpuDeviceCreateTexture(gfx::gpu::device(), &td);
    auto ref = std::make_shared<texture::TextureRef>(texture, wgpuTextureCreateView(texture, nullptr), nullptr,
                                                     WGPUExtent3D{4, 4, 1}, WGPUTextureFormat_RGBA8Unorm, 1, 0);
    WGPUSamplerDescriptor sd{};
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_Repeat;
    sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMaxClamp = 32.0f;
    sd.maxAnisotropy = 1;
    set_texture_binding(1, ref, sd);
    EXPECT_EQ(texture_bind_group(map0), placeholders) << "map 1 is not used";
    const uint64_t with_texture = texture_bind_group(map1);
    EXPECT_NE(with_texture, placeholders);
    EXPECT_EQ(texture_bind_group(ind1), with_texture) << "maps of indirect stages count as used";
    EXPECT_EQ(texture_bind_group(map1), with_texture) << "the same bindings give the cached group";
    WGPUBindGroup group = gfx::find_bind_group(with_texture);
    EXPECT_NE(group, nullptr);
    if (group) wgpuBindGroupRelease(group);
    set_texture_binding(1, nullptr, sd);
    EXPECT_EQ(texture_bind_group(map1), placeholders);
    set_texture_binding(8, ref, sd);  // no such map: ignored
    EXPECT_EQ(texture_bind_group(map0), placeholders);
}

// Every GX depth function, blend factor pair, blend mode, logic op, cull
// mode, write mask and bias, on layouts with and without depth and with a
// normals target: each pipeline validates with no error.
TEST_P(GxPipelineRender, EveryGxRenderStateValidates) {
    struct Case {
        std::string name;
        command_processor::PipelineConfig config;
        pipeline::GxPipelineVariant variant;
        gfx::RenderTargetLayout layout;
    };
    std::vector<Case> cases;
    const command_processor::PipelineConfig base = pipeline(colour_shader());
    const pipeline::GxPipelineVariant all{0, 1, 1, 1};
    auto add = [&](std::string name, const std::function<void(command_processor::PipelineConfig&)>& change,
                   pipeline::GxPipelineVariant v = {0, 1, 1, 1}, gfx::RenderTargetLayout l = target_layout()) {
        command_processor::PipelineConfig c = base;
        change(c);
        cases.push_back({std::move(name), c, v, l});
    };
    for (uint32_t f = 0; f < 8; ++f)
        for (uint8_t test : {0, 1})
            add("depth fn " + std::to_string(f) + " test " + std::to_string(test),
                [&](command_processor::PipelineConfig& c) {
                    c.depth_func = f;
                    c.depth_test = test;
                });
    for (uint32_t s = 0; s < 8; ++s)
        for (uint32_t d = 0; d < 8; ++d)
            add("blend " + std::to_string(s) + "/" + std::to_string(d), [&](command_processor::PipelineConfig& c) {
                c.blend_mode = 1;
                c.blend_src = s;
                c.blend_dst = d;
            });
    for (uint32_t op = 0; op < 16; ++op)
        add("logic " + std::to_string(op), [&](command_processor::PipelineConfig& c) {
            c.blend_mode = 2;
            c.logic_op = op;
        });
    add("no blend", [](command_processor::PipelineConfig& c) { c.blend_mode = 0; });
    add("subtract", [](command_processor::PipelineConfig& c) { c.blend_mode = 3; });
    add("constant alpha", [](command_processor::PipelineConfig& c) {
        c.blend_mode = 1;
        c.dst_alpha = 0x80;
    });
    for (uint32_t cull = 0; cull < 4; ++cull)
        add("cull " + std::to_string(cull), [&](command_processor::PipelineConfig& c) { c.cull_mode = cull; });
    for (uint8_t m = 0; m < 8; ++m)
        add("mask " + std::to_string(m), [](command_processor::PipelineConfig&) {},
            {static_cast<uint8_t>(m & 4 ? 1 : 0), static_cast<uint8_t>(m & 1), static_cast<uint8_t>((m >> 1) & 1),
             static_cast<uint8_t>((m >> 2) & 1)});
    add("bias", [](command_processor::PipelineConfig& c) {
        c.depth_bias = 3.5f;
        c.depth_bias_slope = 1.5f;
        c.depth_bias_clamp = 0.25f;
    });
    add("wireframe lines", [](command_processor::PipelineConfig& c) { c.shader.flags2 |= 0x40; });
    add(
        "no depth target", [](command_processor::PipelineConfig&) {}, all, target_layout(false));
    gfx::RenderTargetLayout normals = target_layout();
    normals.color_count = 2;
    normals.color_formats[1] = WGPUTextureFormat_RGBA8Unorm;
    normals.color_kinds[1] = 1;
    gfx::rehash_layout(normals);
    add(
        "normals target", [](command_processor::PipelineConfig&) {}, all, normals);
    add(
        "normals target without depth write", [](command_processor::PipelineConfig&) {}, {0, 1, 1, 0}, normals);
    if (gfx::gpu::features().dual_source_blending)
        add("dual source",
            [](command_processor::PipelineConfig& c) {
                c.blend_mode = 1;
                c.dst_alpha = 0x80;
            },
            {2, 1, 0, 1});

    for (const Case& k : cases) {
        shader::OutputTarget targets[gfx::kMaxColorTargets];
        for (uint32_t i = 0; i < k.layout.color_count; ++i) targets[i].kind = k.layout.color_kinds[i];
        const shader::OutputLayout outputs{targets, k.layout.color_count};
        pipeline::push_validation_scope();
        WGPUShaderModule module =
            shader::create_shader_module(gfx::gpu::device(), k.config.shader, outputs, k.variant.alpha_mode, false);
        WGPURenderPipeline p =
            create_render_pipeline(k.config, k.layout, k.variant, nullptr, 0, module, k.name.c_str());
        EXPECT_TRUE(pipeline::pop_validation_scope(k.name.c_str())) << k.name;
        EXPECT_NE(p, nullptr) << k.name;
        if (p) wgpuRenderPipelineRelease(p);
        if (module) wgpuShaderModuleRelease(module);
    }
}

// Generated shaders of every kind (textures, indirect stages, fog, lines and
// points, lighting, enhanced lighting with its mask buffer) against the GX
// pipeline layout: each pipeline validates. Configurations whose uniform
// block is larger than the shared uniform binding are left out.
TEST_P(GxPipelineRender, GeneratedShadersFitTheGxPipelineLayout) {
    const gfx::RenderTargetLayout layout = target_layout();
    shader::OutputTarget target;
    const shader::OutputLayout outputs{&target, 1};
    uint32_t built = 0;
    for (command_processor::PipelineConfig c : test::valid_corpus(60, 4242)) {
        c.canonicalize();
        if (build_uniform_layout(c.shader).total_size > gfx::kUniformBindingSize) continue;
        const pipeline::GxPipelineVariant v{0, 1, 1, 1};
        pipeline::push_validation_scope();
        WGPUShaderModule module = shader::create_shader_module(gfx::gpu::device(), c.shader, outputs, 0, false);
        WGPURenderPipeline p = create_render_pipeline(c, layout, v, nullptr, 0, module, "corpus");
        EXPECT_TRUE(pipeline::pop_validation_scope("corpus pipeline")) << "config " << built;
        if (p) wgpuRenderPipelineRelease(p);
        if (module) wgpuShaderModuleRelease(module);
        ++built;
    }
    EXPECT_GE(built, 40u);
}

INSTANTIATE_TEST_SUITE_P(Backends, GxPipelineRender,
                         ::testing::Values(gfx::gpu::kBackendVulkan, gfx::gpu::kBackendOpenGLES),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(test::backend_label(info.param));
                         });

}  // namespace
}  // namespace prism::draw
