// Textures on the real device (Dawn on the CPU Vulkan driver): every GX
// format uploaded through the frame's staging range, sampled level by level
// by a draw and read back, equals the CPU decode; the overflow and direct
// upload paths, refills, refused data and the texture counters.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "prism/base/log.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/render_worker.h"
#include "prism/texture/texture.h"
#include "prism/texture/upload.h"
#include "prism/webgpu/names.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/texture/gx_encoder.h"

// The CPU driver keeps small allocations after the device goes; kept
// loaded, the leak check can name and skip them.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook for its suppressions: one pattern per line, each hiding leaks
    // whose allocation stack has a matching module or function name.
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\nleak:"
           "libEGL_mesa.so\n";
}
namespace {
// Runs before main, while the statics are set up. RTLD_NODELETE keeps the library mapped even when
// its last user closes it, so stacks that pass through it can still be given a module name at
// exit.
const bool kDriverPinned = [] {
    dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
    return true;
}();
}  // namespace

using namespace prism;
using namespace prism::gfx;
using namespace prism::texture;
using Bytes = std::vector<uint8_t>;

namespace {

// One triangle reaching to 3 in x and y covers the whole target, so three vertices without a
// buffer are enough. textureLoad takes integer texel coordinates and no sampler, so nothing is
// filtered: the pixel centre 2.5 becomes texel 2. The level is an override constant, fixed when
// the pipeline is made.
const char* const kFloatShader = R"(
@group(0) @binding(0) var t : texture_2d<f32>;
override level : u32 = 0;
@vertex fn vs(@builtin(vertex_index) i : u32) -> @builtin(position) vec4f {
  var p = array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
  return vec4f(p[i], 0.0, 1.0);
}
@fragment fn fs(@builtin(position) p : vec4f) -> @location(0) vec4f {
  return textureLoad(t, vec2u(p.xy), level);
}
)";

// Palette indices come out as their low and high bytes in red and green.
const char* const kSintShader = R"(
@group(0) @binding(0) var t : texture_2d<i32>;
override level : u32 = 0;
@vertex fn vs(@builtin(vertex_index) i : u32) -> @builtin(position) vec4f {
  var p = array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
  return vec4f(p[i], 0.0, 1.0);
}
@fragment fn fs(@builtin(position) p : vec4f) -> @location(0) vec4f {
  let v = textureLoad(t, vec2u(p.xy), level).r;
  return vec4f(f32(v & 255) / 255.0, f32((v >> 8u) & 255) / 255.0, 0.0, 1.0);
}
)";

// Made by sample_level and released by read. pitch is the byte length of a buffer row with its
// padding, longer than width * 4 unless that is a multiple of 256.
struct Readback {
    WGPUBuffer buffer = nullptr;
    WGPUTexture target = nullptr;
    uint32_t width = 0, height = 0, pitch = 0;
};

class TextureDevice : public ::testing::Test {
protected:
    void SetUp() override {
        test::clear_log();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can take the
        // device as present; TearDown still runs.
        ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan, 64, 64)) << "no Vulkan device";
    }
    void TearDown() override {
        // The pipelines and layouts go first, while the device they were made from is still up.
        for (auto& [key, p] : pipelines_) wgpuRenderPipelineRelease(p);
        for (WGPUBindGroupLayout l : layouts_) wgpuBindGroupLayoutRelease(l);
        pipelines_.clear();
        layouts_.clear();
        test::tear_down();
    }

    // Returns a cached pipeline for one shader and level, building it on first use. It also fills
    // layout_of_, which sample_level reads for its bind group. The fixture owns the pipeline, so
    // callers do not release it.
    WGPURenderPipeline pipeline(bool sint, uint32_t level) {
        // The sint bit sits below the level, so level 2 gives key 4 for the float shader and 5 for
        // the integer one; sample_level computes the same key.
        const uint32_t key = level * 2 + (sint ? 1 : 0);
        if (auto it = pipelines_.find(key); it != pipelines_.end()) return it->second;
        WGPUBindGroupLayoutEntry e{};
        e.binding = 0;
        e.visibility = WGPUShaderStage_Fragment;
        // The sample type in the layout has to match the texture's format, which is why R16Sint
        // needs its own shader and pipeline. UnfilterableFloat is enough for textureLoad, which
        // uses no sampler.
        e.texture.sampleType = sint ? WGPUTextureSampleType_Sint : WGPUTextureSampleType_UnfilterableFloat;
        e.texture.viewDimension = WGPUTextureViewDimension_2D;
        WGPUBindGroupLayoutDescriptor ld{};
        ld.entryCount = 1;
        ld.entries = &e;
        WGPUBindGroupLayout layout = wgpuDeviceCreateBindGroupLayout(gfx::gpu::device(), &ld);
        layouts_.push_back(layout);
        layout_of_[key] = layout;
        WGPUPipelineLayoutDescriptor pld{};
        pld.bindGroupLayoutCount = 1;
        pld.bindGroupLayouts = &layout;
        WGPUPipelineLayout pl = wgpuDeviceCreatePipelineLayout(gfx::gpu::device(), &pld);
        WGPUShaderSourceWGSL src{};
        src.chain.sType = WGPUSType_ShaderSourceWGSL;
        src.code = webgpu::sv(sint ? kSintShader : kFloatShader);
        WGPUShaderModuleDescriptor md{};
        md.nextInChain = &src.chain;
        WGPUShaderModule m = wgpuDeviceCreateShaderModule(gfx::gpu::device(), &md);
        WGPUColorTargetState target{};
        target.format = WGPUTextureFormat_RGBA8Unorm;
        target.writeMask = WGPUColorWriteMask_All;
        // Gives the shader's level override its value, which is part of the pipeline; hence one
        // pipeline per level.
        WGPUConstantEntry level_constant{nullptr, webgpu::sv("level"), double(level)};
        WGPUFragmentState fs{};
        fs.module = m;
        fs.entryPoint = webgpu::sv("fs");
        fs.constantCount = 1;
        fs.constants = &level_constant;
        fs.targetCount = 1;
        fs.targets = &target;
        WGPURenderPipelineDescriptor pd{};
        pd.layout = pl;
        pd.vertex.module = m;
        pd.vertex.entryPoint = webgpu::sv("vs");
        pd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
        pd.primitive.frontFace = WGPUFrontFace_CCW;
        pd.primitive.cullMode = WGPUCullMode_None;
        pd.multisample.count = 1;
        pd.multisample.mask = 0xFFFFFFFFu;
        pd.fragment = &fs;
        WGPURenderPipeline p = wgpuDeviceCreateRenderPipeline(gfx::gpu::device(), &pd);
        // The pipeline holds what it needs from the module and layout, so the local references can
        // go.
        wgpuShaderModuleRelease(m);
        wgpuPipelineLayoutRelease(pl);
        pipelines_[key] = p;
        return p;
    }

    // Records a draw that copies level `level` of the texture, texel for
    // texel, into an RGBA8 target, and the target's copy into a buffer.
    Readback sample_level(const TextureHandle& tex, uint32_t level, bool sint) {
        // Nothing is drawn in this call: the work is queued for the frame's encoder, and the
        // buffer has its pixels after end_frame. The tests therefore open a frame before they call
        // it.
        Readback rb;
        rb.width = std::max<uint32_t>(tex->size.width >> level, 1);
        rb.height = std::max<uint32_t>(tex->size.height >> level, 1);
        // WebGPU wants the row pitch of a buffer copy to be a multiple of 256 bytes. A 13-texel
        // row of 52 bytes gets a pitch of 256, and 1024 texels need 4096 with no padding.
        rb.pitch = (rb.width * 4 + 255) / 256 * 256;
        WGPUTextureDescriptor td{};
        td.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
        td.dimension = WGPUTextureDimension_2D;
        td.size = WGPUExtent3D{rb.width, rb.height, 1};
        td.format = WGPUTextureFormat_RGBA8Unorm;
        td.mipLevelCount = 1;
        td.sampleCount = 1;
        rb.target = wgpuDeviceCreateTexture(gfx::gpu::device(), &td);
        WGPUBufferDescriptor bd{};
        bd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
        bd.size = uint64_t(rb.pitch) * rb.height;
        rb.buffer = wgpuDeviceCreateBuffer(gfx::gpu::device(), &bd);
        // Has to come before layout_of_ is read below, since the first call for a key puts the
        // layout there.
        WGPURenderPipeline pipe = pipeline(sint, level);
        WGPUBindGroupEntry be{};
        be.binding = 0;
        be.textureView = tex->view;
        WGPUBindGroupDescriptor bgd{};
        bgd.layout = layout_of_[level * 2 + (sint ? 1 : 0)];
        bgd.entryCount = 1;
        bgd.entries = &be;
        WGPUBindGroup group = wgpuDeviceCreateBindGroup(gfx::gpu::device(), &bgd);
        const Readback r = rb;
        // The copy goes into the lambda and keeps the texture alive until the queued work is done
        // with it, even if the caller drops its handle first.
        TextureHandle keep = tex;
        gfx::enqueue_encoder_work([r, pipe, group, keep](WGPUCommandEncoder enc) {
            WGPUTextureView view = wgpuTextureCreateView(r.target, nullptr);
            WGPURenderPassColorAttachment ca{};
            ca.view = view;
            ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
            ca.loadOp = WGPULoadOp_Clear;
            ca.storeOp = WGPUStoreOp_Store;
            WGPURenderPassDescriptor rp{};
            rp.colorAttachmentCount = 1;
            rp.colorAttachments = &ca;
            WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(enc, &rp);
            wgpuRenderPassEncoderSetPipeline(pass, pipe);
            wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
            wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
            // The pass must end before the copy, which a command encoder takes only outside a
            // pass; the target's pixels are stored at that point.
            wgpuRenderPassEncoderEnd(pass);
            wgpuRenderPassEncoderRelease(pass);
            wgpuTextureViewRelease(view);
            WGPUTexelCopyTextureInfo src{};
            src.texture = r.target;
            src.aspect = WGPUTextureAspect_All;
            WGPUTexelCopyBufferInfo dst{};
            dst.buffer = r.buffer;
            dst.layout = WGPUTexelCopyBufferLayout{0, r.pitch, r.height};
            const WGPUExtent3D size{r.width, r.height, 1};
            wgpuCommandEncoderCopyTextureToBuffer(enc, &src, &dst, &size);
            // Drops the reference from wgpuDeviceCreateBindGroup once the draw is recorded, so the
            // queued work may run only once.
            wgpuBindGroupRelease(group);
        });
        return rb;
    }

    // Closes the frame: the callback finishes the encoder and submits it, and the wait lets that
    // happen before going on. read comes after this, because the copies into its buffer have to be
    // submitted first.
    static void end_frame() {
        gfx::finish();
        gfx::end_frame([](WGPUCommandEncoder enc, gfx::AfterSubmitList&) {
            WGPUCommandBuffer cb = wgpuCommandEncoderFinish(enc, nullptr);
            wgpuQueueSubmit(gfx::gpu::queue(), 1, &cb);
            wgpuCommandBufferRelease(cb);
        });
        gfx::render_worker::wait_idle();
    }

    // The target's pixels, rows without padding; releases the readback.
    static Bytes read(Readback& rb) {
        // Atomic because AllowSpontaneous lets the callback run on another thread. 0 means
        // pending, 1 mapped and 2 failed.
        std::atomic<int> state{0};
        WGPUBufferMapCallbackInfo cb{
            nullptr, WGPUCallbackMode_AllowSpontaneous,
            [](WGPUMapAsyncStatus s, WGPUStringView, void* u, void*) {
                static_cast<std::atomic<int>*>(u)->store(s == WGPUMapAsyncStatus_Success ? 1 : 2);
            },
            &state, nullptr};
        const size_t size = size_t(rb.pitch) * rb.height;
        wgpuBufferMapAsync(rb.buffer, WGPUMapMode_Read, 0, size, cb);
        // The wait is bounded: 20000 rounds of 500 microseconds make about 10 seconds. If the map
        // fails or does not finish, the result stays empty and the comparison with real pixels
        // fails instead of hanging.
        for (int spin = 0; spin < 20000 && state.load() == 0; ++spin) {
            gfx::gpu::process_events();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        Bytes out;
        if (state.load() == 1) {
            const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(rb.buffer, 0, size));
            // Copies width * 4 bytes from each pitch-long row, 52 of 256 for 13 texels. This comes
            // before the unmap, after which p is no longer valid.
            for (uint32_t y = 0; y < rb.height; ++y)
                out.insert(out.end(), p + size_t(y) * rb.pitch, p + size_t(y) * rb.pitch + rb.width * 4);
            wgpuBufferUnmap(rb.buffer);
        }
        wgpuBufferRelease(rb.buffer);
        wgpuTextureRelease(rb.target);
        rb = Readback{};
        return out;
    }

    std::map<uint32_t, WGPURenderPipeline> pipelines_;
    std::map<uint32_t, WGPUBindGroupLayout> layout_of_;
    std::vector<WGPUBindGroupLayout> layouts_;
};

// The CPU decode of level `level` as the readback shows it.
Bytes expected_level(const ConvertedTexture& c, uint32_t level) {
    // Levels lie one after another without row padding. For 13x9 in RGBA8, level 2 starts after 13
    // * 9 + 6 * 4 = 141 texels, at byte 564.
    size_t offset = 0;
    const size_t bpp = c.format == texture::wgpu_format::kR16Sint ? 2 : 4;
    for (uint32_t i = 0; i < level; ++i)
        offset += size_t(std::max<uint32_t>(c.width >> i, 1)) * std::max<uint32_t>(c.height >> i, 1) * bpp;
    const size_t texels = size_t(std::max<uint32_t>(c.width >> level, 1)) * std::max<uint32_t>(c.height >> level, 1);
    Bytes out;
    for (size_t t = 0; t < texels; ++t) {
        const uint8_t* p = &c.data[offset + t * bpp];
        // Matches what kSintShader writes: low byte in red, high byte in green, blue 0 and alpha
        // 1.0, read back as 255.
        if (bpp == 2) out.insert(out.end(), {p[0], p[1], 0, 255});
        else out.insert(out.end(), p, p + 4);
    }
    return out;
}

}  // namespace

TEST_F(TextureDevice, EveryGxFormatSampledBackEqualsTheCpuDecode) {
    const uint32_t formats[] = {GX_TF_I4,     GX_TF_I8,    GX_TF_IA4,    GX_TF_IA8,     GX_TF_RGB565,
                                GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_C4,     GX_TF_C8,      GX_TF_C14X2,
                                GX_TF_CMPR,   GX_TF_R8_PC, GX_TF_RG8_PC, GX_TF_RGBA8_PC};
    const uint32_t w = 13, h = 9, mips = 3;
    std::mt19937 rng(8);
    for (uint32_t format : formats) {
        Bytes data;
        // Relies on the _PC formats being numbered from GX_TF_R8_PC up. They are not tiled, so
        // random bytes of the right length serve as their data.
        if (format >= GX_TF_R8_PC) {
            data.resize(prism::gx::tex_buffer_size(format, w, h, mips));
            for (auto& b : data) b = uint8_t(rng());
        } else {
            data = tex_test::encode_random(format, w, h, mips, rng).bytes;
        }
        const ConvertedTexture cpu = convert_texture(format, w, h, mips, ByteSpan{data.data(), uint32_t(data.size())});
        ASSERT_TRUE(gfx::begin_frame());
        // Read inside the open frame just before the upload, so the check below counts this
        // texture's levels alone, one staged write each.
        const uint64_t staged = upload_stats().staged;
        TextureHandle tex =
            new_static_texture_2d(w, h, mips, format, ByteSpan{data.data(), uint32_t(data.size())}, false, "gx");
        ASSERT_TRUE(tex);
        EXPECT_EQ(upload_stats().staged, staged + mips) << "format " << format;
        EXPECT_EQ(tex->mip_count, mips);
        EXPECT_EQ(tex->view2, nullptr);
        const bool sint = tex->format == texture::wgpu_format::kR16Sint;
        std::vector<Readback> rbs;
        for (uint32_t l = 0; l < mips; ++l) rbs.push_back(sample_level(tex, l, sint));
        end_frame();
        ConvertedTexture ref = cpu;  // 0x46 goes up unconverted: its own bytes
        if (cpu.data.empty()) ref.data.assign(data.begin(), data.end());
        for (uint32_t l = 0; l < mips; ++l)
            EXPECT_EQ(read(rbs[l]), expected_level(ref, l)) << "format " << format << " level " << l;
    }
    // The warning about more data given than used did not appear, so the sizes agree for each
    // format.
    EXPECT_FALSE(test::log_contains("texture used"));
}

TEST_F(TextureDevice, PalettesAndBc1OnTheDevice) {
    // A palette texture: entries as a one-row RGBA8 texture.
    std::mt19937 rng(4);
    Bytes pal(40 * 2);
    for (auto& b : pal) b = uint8_t(rng());
    ASSERT_TRUE(gfx::begin_frame());
    TextureHandle tlut =
        new_static_texture_2d(40, 1, 1, GX_TF_RGB5A3, ByteSpan{pal.data(), uint32_t(pal.size())}, true, "tlut");
    ASSERT_TRUE(tlut);
    EXPECT_EQ(tlut->format, texture::wgpu_format::kRGBA8Unorm);
    Readback rb = sample_level(tlut, 0, false);
    // BC1 blocks: sampled by the device itself when it has BC, else decoded here.
    Bytes blocks(4 * 2 * 8 + 2 * 1 * 8);
    // Level 0 is 4x2 blocks and level 1, 8x4 texels, is 2x1 blocks; at 8 bytes each that makes 64
    // + 16 = 80 bytes.
    for (auto& b : blocks) b = uint8_t(rng());
    TextureHandle bc1 =
        new_static_texture_2d(16, 8, 2, GX_TF_BC1_PC, ByteSpan{blocks.data(), uint32_t(blocks.size())}, false, "bc1");
    ASSERT_TRUE(bc1);
    EXPECT_EQ(bc1->format,
              gfx::gpu::features().bc ? texture::wgpu_format::kBC1RGBAUnorm : texture::wgpu_format::kRGBA8Unorm);
    Readback b0 = sample_level(bc1, 0, false), b1 = sample_level(bc1, 1, false);
    // 6x6 is not whole blocks: decoded here instead of a device error.
    TextureHandle odd = new_static_texture_2d(6, 6, 1, GX_TF_BC1_PC, ByteSpan{blocks.data(), 32}, false, "bc1 6x6");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->format, texture::wgpu_format::kRGBA8Unorm);
    Readback bo = sample_level(odd, 0, false);
    end_frame();
    EXPECT_EQ(read(bo), tex_test::bytes_of(
                            convert_texture(GX_TF_BC1_PC, 6, 6, 1, ByteSpan{blocks.data(), 32}, TextureCaps{}).data));
    EXPECT_EQ(read(rb),
              tex_test::bytes_of(convert_tlut(GX_TF_RGB5A3, 40, ByteSpan{pal.data(), uint32_t(pal.size())}).data));
    // The CPU fallback against the device's own BC1 decoder: the end colours
    // and the transparent entry exactly, the in-between ones to a rounding step.
    const ConvertedTexture cpu =
        convert_texture(GX_TF_BC1_PC, 16, 8, 2, ByteSpan{blocks.data(), uint32_t(blocks.size())}, TextureCaps{});
    const Bytes got0 = read(b0), got1 = read(b1);
    const Bytes want0 = expected_level(cpu, 0), want1 = expected_level(cpu, 1);
    ASSERT_EQ(got0.size(), want0.size());
    ASSERT_EQ(got1.size(), want1.size());
    for (size_t i = 0; i < want0.size(); ++i)
        EXPECT_LE(std::abs(int(got0[i]) - int(want0[i])), 1) << "level 0 byte " << i;
    for (size_t i = 0; i < want1.size(); ++i)
        EXPECT_LE(std::abs(int(got1[i]) - int(want1[i])), 1) << "level 1 byte " << i;
}

TEST_F(TextureDevice, OverflowDirectAndRefusedUploads) {
    // 4 MiB does not fit the test device's texture staging range (3 MiB).
    const uint32_t w = 1024, h = 1024;
    Bytes big(size_t(w) * h * 4);
    std::mt19937 rng(2);
    for (auto& b : big) b = uint8_t(rng());
    ASSERT_TRUE(gfx::begin_frame());
    const UploadStats before = upload_stats();
    TextureHandle t =
        new_static_texture_2d(w, h, 1, GX_TF_RGBA8_PC, ByteSpan{big.data(), uint32_t(big.size())}, false, "big");
    EXPECT_EQ(upload_stats().overflow, before.overflow + 1);
    Readback rb = sample_level(t, 0, false);
    end_frame();
    EXPECT_EQ(read(rb), big);

    // No frame open: straight to the queue, then sampled in the next frame.
    const Bytes small = tex_test::encode_random(GX_TF_RGB565, 8, 8, 1, rng).bytes;
    TextureHandle d =
        new_static_texture_2d(8, 8, 1, GX_TF_RGB565, ByteSpan{small.data(), uint32_t(small.size())}, false, "direct");
    // The value in before dates from ahead of the big upload, so exactly one more also shows that
    // the overflow path did not count as direct.
    EXPECT_EQ(upload_stats().direct, before.direct + 1);
    // Data too short: the texture exists but stays cleared, with a warning.
    test::clear_log();
    // 8x8 RGB565 needs four tiles of 32 bytes, 128 in all; 127 is one short.
    TextureHandle s = new_static_texture_2d(8, 8, 1, GX_TF_RGB565, ByteSpan{small.data(), 127}, false, "short");
    ASSERT_TRUE(s);
    EXPECT_TRUE(test::log_contains("new_static_texture_2d[short]: texture data refused, left cleared", kLogWarning));
    // More data than used is a warning only; an unknown length never warns.
    Bytes longer = small;
    longer.resize(200);
    TextureHandle l = new_static_texture_2d(8, 8, 1, GX_TF_RGB565, ByteSpan{longer.data(), 200}, false, "long");
    EXPECT_TRUE(
        test::log_contains("new_static_texture_2d[long]: texture used 128 bytes, but given 200 bytes", kLogWarning));
    TextureHandle u =
        new_static_texture_2d(8, 8, 1, GX_TF_RGB565, ByteSpan{longer.data(), kUnknownLength}, false, "unknown");
    EXPECT_FALSE(test::log_contains("new_static_texture_2d[unknown]"));
    // A 1x1 texture with three GX levels gets the one level the device allows.
    const Bytes tiny = tex_test::encode_random(GX_TF_I8, 1, 1, 3, rng).bytes;
    TextureHandle one =
        new_static_texture_2d(1, 1, 3, GX_TF_I8, ByteSpan{tiny.data(), uint32_t(tiny.size())}, false, "tiny");
    // A texture may have at most floor(log2(longest side)) + 1 levels, which is 1 for 1x1,
    // although the GX data holds three tiles.
    EXPECT_EQ(one->mip_count, 1u);

    ASSERT_TRUE(gfx::begin_frame());
    Readback rd = sample_level(d, 0, false), rs = sample_level(s, 0, false), r1 = sample_level(one, 0, false);
    end_frame();
    EXPECT_EQ(read(rd), tex_test::bytes_of(convert_texture(GX_TF_RGB565, 8, 8, 1, ByteSpan{small.data(), 128}).data));
    EXPECT_EQ(read(rs), Bytes(8 * 8 * 4, 0));
    // I8 spreads its one byte over all four channels, and the texel is the first byte of the first
    // tile.
    EXPECT_EQ(read(r1), Bytes(4, tiny[0]));
}

TEST_F(TextureDevice, RefillsRenderAndDynamicTexturesAndCounters) {
    const uint64_t count = live_texture_count(), bytes = live_texture_bytes();
    std::mt19937 rng(6);
    const Bytes a = tex_test::encode_random(GX_TF_IA8, 8, 4, 2, rng).bytes,
                b = tex_test::encode_random(GX_TF_IA8, 8, 4, 2, rng).bytes;
    ASSERT_TRUE(gfx::begin_frame());
    TextureHandle t =
        new_static_texture_2d(8, 4, 2, GX_TF_IA8, ByteSpan{a.data(), uint32_t(a.size())}, false, "refill");
    EXPECT_EQ(live_texture_count(), count + 1);
    // Levels of 8x4 and 4x2 hold 32 + 8 = 40 texels, which at 4 bytes after conversion take 160.
    EXPECT_EQ(live_texture_bytes(), bytes + (8 * 4 + 4 * 2) * 4);
    // The refill falls in the same frame as the first upload and before the draws, so both levels
    // must show b and nothing of a.
    write_texture(*t, ByteSpan{b.data(), uint32_t(b.size())});
    Readback r0 = sample_level(t, 0, false), r1 = sample_level(t, 1, false);
    end_frame();
    const ConvertedTexture want = convert_texture(GX_TF_IA8, 8, 4, 2, ByteSpan{b.data(), uint32_t(b.size())});
    EXPECT_EQ(read(r0), expected_level(want, 0));
    EXPECT_EQ(read(r1), expected_level(want, 1));

    TextureHandle render = new_render_texture(32, 16, GX_TF_RGBA8, "efb copy");
    ASSERT_TRUE(render);
    // Render and dynamic textures give view2 the same view, where the static ones in the format
    // test leave it null.
    EXPECT_EQ(render->view2, render->view);
    EXPECT_EQ(render->format, uint32_t(gfx::gpu::color_target().format));
    TextureHandle dyn = new_dynamic_texture_2d(32, 16, GX_TF_C8, "ram decode");
    ASSERT_TRUE(dyn);
    EXPECT_EQ(dyn->format, texture::wgpu_format::kR16Sint);
    EXPECT_EQ(dyn->view2, dyn->view);
    EXPECT_EQ(dyn->byte_size, 32u * 16 * 2);
    EXPECT_EQ(live_texture_count(), count + 3);
    t.reset();
    render.reset();
    dyn.reset();
    // The handles were the last owners: the copies that sample_level put into the queued work must
    // be gone by now, or the count would stay high.
    EXPECT_EQ(live_texture_count(), count);
    EXPECT_EQ(live_texture_bytes(), bytes);
}

// Texture workers make textures beside the GX command thread: their level
// writes share the frame's staging range without overlapping.
TEST_F(TextureDevice, TexturesMadeOnTwoThreadsInOneFrame) {
    constexpr int kPerThread = 24;
    // Each thread reads and fills only its own lists, so no lock is needed here. The data is made
    // beforehand on one thread, as rng is shared.
    std::vector<Bytes> data[2];
    std::vector<TextureHandle> made[2];
    std::mt19937 rng(13);
    for (auto& list : data)
        for (int i = 0; i < kPerThread; ++i) list.push_back(tex_test::encode_random(GX_TF_RGB5A3, 16, 8, 2, rng).bytes);
    ASSERT_TRUE(gfx::begin_frame());
    const uint64_t staged = upload_stats().staged;
    std::thread workers[2];
    for (int t = 0; t < 2; ++t)
        workers[t] = std::thread([&, t] {
            for (const Bytes& d : data[t])
                made[t].push_back(new_static_texture_2d(16, 8, 2, GX_TF_RGB5A3, ByteSpan{d.data(), uint32_t(d.size())},
                                                        false, "worker"));
        });
    for (auto& w : workers) w.join();
    // 2 threads * 24 textures * 2 levels = 96 staged writes; fewer would mean some upload took
    // another path.
    EXPECT_EQ(upload_stats().staged, staged + 2 * kPerThread * 2);
    std::vector<Readback> rbs;
    for (int t = 0; t < 2; ++t)
        for (const TextureHandle& tex : made[t]) rbs.push_back(sample_level(tex, 1, false));
    end_frame();
    // k follows the order in which the readbacks were pushed: all of thread 0's textures, then
    // thread 1's.
    size_t k = 0;
    for (int t = 0; t < 2; ++t)
        for (const Bytes& d : data[t]) {
            const ConvertedTexture want =
                convert_texture(GX_TF_RGB5A3, 16, 8, 2, ByteSpan{d.data(), uint32_t(d.size())});
            EXPECT_EQ(read(rbs[k++]), expected_level(want, 1)) << "thread " << t;
        }
}
