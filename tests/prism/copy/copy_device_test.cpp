// The copy units on the real device (Mesa's CPU Vulkan driver): the EFB-to-RAM
// encoder against the CPU texture decoder and the GPU decoder against it
// again, for every copy format; depth peeks of cleared depth; palette
// conversions of copied indices; the copy conversions of every colour and
// depth format against the formats' own descriptions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "prism/copy/depth_peek.h"
#include "prism/copy/efb_ram.h"
#include "prism/copy/tex_copy_conv.h"
#include "prism/copy/tex_palette_conv.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/tex_format.h"
#include "prism/texture/gx_decode.h"
#include "prism/texture/texture.h"
#include "prism/texture/texture_format.h"
#include "prism/webgpu/names.h"
#include "tests/prism/copy/copy_formats_reference.h"
#include "tests/prism/gfx/gpu_test_util.h"

namespace prism::copy {
namespace {

using namespace ::prism::gx;
using webgpu::sv;

// Each test gets a freshly started device and copy units. The units start after the device, since
// they build their GPU objects on it, and TearDown stops them in reverse order before the device
// goes.
class CopyDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT returns from SetUp at once, and gtest then skips the test body.
        ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan, 64, 48)) << "no Vulkan device";
        copy::tex_copy_conv::initialize();
        copy::tex_palette_conv::initialize();
        copy::depth_peek::initialize();
        copy::efb_ram::initialize();
    }
    void TearDown() override {
        copy::efb_ram::shutdown();
        copy::depth_peek::shutdown();
        copy::tex_palette_conv::shutdown();
        copy::tex_copy_conv::shutdown();
        test::tear_down();
    }
};

// An RGBA8 texture of ours (copies in and out), as the copy units take it.
texture::TextureHandle rgba_texture(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba = {}) {
    WGPUTextureDescriptor d{};
    d.label = sv("copy test texture");
    // One usage set serves each role a texture has here: upload target, sampled source, render
    // target of a conversion, and source of the copy in read_rgba.
    d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
              WGPUTextureUsage_RenderAttachment;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {w, h, 1};
    d.format = WGPUTextureFormat_RGBA8Unorm;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    WGPUTexture t = wgpuDeviceCreateTexture(gfx::gpu::device(), &d);
    WGPUTextureView v = wgpuTextureCreateView(t, nullptr);
    // The one view fills both view arguments of TextureRef below; the extra reference gives each
    // of them its own.
    wgpuTextureViewAddRef(v);
    auto ref = std::make_shared<texture::TextureRef>(t, v, v, WGPUExtent3D{w, h, 1}, WGPUTextureFormat_RGBA8Unorm, 1,
                                                     GX_TF_RGBA8);
    // With no texels given, nothing is uploaded and the texture reads as zero, as WebGPU
    // guarantees for new textures. Conversion targets are made this way.
    if (!rgba.empty()) {
        WGPUTexelCopyTextureInfo dst{t, 0, {0, 0, 0}, WGPUTextureAspect_All};
        // Queue writes take tightly packed rows; the 256-byte row alignment that read_rgba needs
        // applies only to copies recorded in an encoder.
        WGPUTexelCopyBufferLayout layout{0, w * 4, h};
        const WGPUExtent3D extent{w, h, 1};
        wgpuQueueWriteTexture(gfx::gpu::queue(), &dst, rgba.data(), rgba.size(), &layout, &extent);
    }
    return ref;
}

webgpu::Ref<WGPUBuffer> buffer(uint64_t size, uint64_t usage) {
    WGPUBufferDescriptor d{};
    d.usage = usage;
    // Buffer copies and mappings need sizes that are multiples of 4, so 13 becomes 16. Callers
    // that copy a whole buffer round their size the same way and so stay inside it.
    d.size = (size + 3) & ~uint64_t{3};
    return webgpu::adopt(wgpuDeviceCreateBuffer(gfx::gpu::device(), &d));
}

// Runs inside wgpuInstanceWaitAny in run_and_read and stores the status in that function's local
// variable, passed as the first user pointer.
void on_map(WGPUMapAsyncStatus status, WGPUStringView, void* ud, void*) {
    *static_cast<WGPUMapAsyncStatus*>(ud) = status;
}

// Records `record`, submits, and copies `size` bytes of `source` out.
std::vector<uint8_t> run_and_read(const std::function<void(WGPUCommandEncoder)>& record,
                                  const std::function<void(WGPUCommandEncoder, WGPUBuffer)>& copy_out, uint64_t size) {
    // A MapRead buffer may be combined with CopyDst only, so the GPU cannot write results into it
    // directly; copy_out has to move them here.
    const auto readback = buffer(size, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    WGPUCommandEncoderDescriptor ed{};
    const auto encoder = webgpu::adopt(wgpuDeviceCreateCommandEncoder(gfx::gpu::device(), &ed));
    // Both callbacks record into the same encoder, work first, so the copy sees the finished
    // result within one submit.
    record(encoder);
    copy_out(encoder, readback);
    const auto commands = webgpu::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
    WGPUCommandBuffer cb = commands;
    wgpuQueueSubmit(gfx::gpu::queue(), 1, &cb);
    // Starts as an error, so that anything but a successful mapping ends in an empty vector.
    // Callers find the failure by checking the size.
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
    const uint64_t mapped = (size + 3) & ~uint64_t{3};
    WGPUFutureWaitInfo wi{
        wgpuBufferMapAsync(readback, WGPUMapMode_Read, 0, mapped,
                           WGPUBufferMapCallbackInfo{nullptr, WGPUCallbackMode_WaitAnyOnly, on_map, &status, nullptr}),
        0};
    // The WaitAnyOnly callback fires only within this call. Waiting without a time limit also
    // keeps the local status alive until the callback has written to it.
    wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wi, UINT64_MAX);
    std::vector<uint8_t> out;
    if (status == WGPUMapAsyncStatus_Success) {
        const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(readback, 0, mapped));
        // Only the requested bytes are returned; the padding added to reach a multiple of 4 stays
        // behind.
        out.assign(p, p + size);
        wgpuBufferUnmap(readback);
    }
    return out;
}

std::vector<uint8_t> read_rgba(const std::function<void(WGPUCommandEncoder)>& record,
                               const texture::TextureHandle& tex) {
    // Texture-to-buffer copies need rows at multiples of 256 bytes: a width of 13 has 52 bytes of
    // texels and a pitch of 256.
    const uint32_t w = tex->size.width, h = tex->size.height, pitch = (w * 4 + 255) / 256 * 256;
    std::vector<uint8_t> padded = run_and_read(
        record,
        [&](WGPUCommandEncoder enc, WGPUBuffer out) {
            WGPUTexelCopyTextureInfo src{tex->texture.get(), 0, {0, 0, 0}, WGPUTextureAspect_All};
            WGPUTexelCopyBufferInfo dst{{0, pitch, h}, out};
            const WGPUExtent3D extent{w, h, 1};
            wgpuCommandEncoderCopyTextureToBuffer(enc, &src, &dst, &extent);
        },
        uint64_t(pitch) * h);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // An empty result means the mapping failed. It is passed on as empty, since the row copy below
    // would read past its end.
    if (padded.empty()) return {};
    // Drops the padding of each row, so that texel x, y is at (y * w + x) * 4, as in the arrays
    // the tests compare with.
    for (uint32_t y = 0; y < h; ++y) std::memcpy(&rgba[size_t(y) * w * 4], &padded[size_t(y) * pitch], w * 4);
    return rgba;
}

// The texture format whose layout a copy format shares: how the game reads
// such a copy back as a texture.
uint32_t layout_format(uint32_t f) {
    // Both the CPU decode and expected_texel go through this mapping, so a wrong entry changes the
    // decoder and the expected value together. Formats that are texture formats already stand for
    // themselves.
    switch (f) {
        case GX_CTF_R4:
            return GX_TF_I4;
        case GX_CTF_RA4:
            return GX_TF_IA4;
        case GX_TF_Z8:
        case GX_CTF_A8:
        case GX_CTF_R8:
        case GX_CTF_G8:
        case GX_CTF_B8:
            return GX_TF_I8;
        case GX_TF_Z16:
        case GX_CTF_RA8:
        case GX_CTF_RG8:
        case GX_CTF_GB8:
            return GX_TF_IA8;
        case GX_TF_Z24X8:
        case GX_CTF_YUVA8:
            return GX_TF_RGBA8;
        default:
            return f;
    }
}

// These widen a field to 8 bits by repeating its top bits, so that a full field gives 255 and zero
// stays 0: e5(16) is 128 + 4 = 132 and e3(5) is 160 + 20 + 2 = 182.
uint8_t e4(uint32_t v) { return uint8_t(v * 17); }
uint8_t e5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t e6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }
uint8_t e3(uint32_t v) { return uint8_t((v << 5) | (v << 2) | (v >> 1)); }
// Adding 127 before the division rounds to nearest: 8 gives 247 / 255 = 0, and 9 gives 262 / 255 =
// 1.
uint32_t q4(uint8_t v) { return (uint32_t(v) * 15 + 127) / 255; }  // round(v / 255 * 15)

// What reading a copy of texel `c` back through its layout format gives,
// by the formats' public bit layouts.
void expected_texel(uint32_t f, const uint8_t* c, uint8_t* out) {
    // Formats that share a layout share an expectation. A8, G8 and B8 all expect red here, because
    // the encoder packs the texture as it stands; picking the channel belongs to tex_copy_conv,
    // which ColourCopiesHoldWhatTheFormatsDescribe covers.
    const uint8_t r = c[0], g = c[1], b = c[2], a = c[3];
    switch (layout_format(f)) {
        case GX_TF_I4:
            // The 4-bit layouts round to the nearest step: red 100 becomes 6 and reads back as
            // 102.
            out[0] = out[1] = out[2] = out[3] = e4(q4(r));
            return;
        case GX_TF_I8:
            out[0] = out[1] = out[2] = out[3] = r;
            return;
        case GX_TF_IA4:
            out[0] = out[1] = out[2] = e4(q4(r));
            out[3] = e4(q4(a));
            return;
        case GX_TF_IA8:
            out[0] = out[1] = out[2] = r;
            out[3] = a;
            return;
        case GX_TF_RGB565:
            // Here the low bits are cut, not rounded: red 100 becomes 12 and reads back as 99.
            // Five and six bits leave no room for alpha, which reads as 255.
            out[0] = e5(r >> 3), out[1] = e6(g >> 2), out[2] = e5(b >> 3), out[3] = 255;
            return;
        case GX_TF_RGB5A3:
            // An alpha with its top three bits set takes the opaque form with 5-bit colour;
            // anything lower has 4-bit colour and 3-bit alpha. So 0xE0 reads back as 255, while
            // 0xDF keeps 6 and reads back as 219.
            if (a >= 0xE0) {
                out[0] = e5(r >> 3), out[1] = e5(g >> 3), out[2] = e5(b >> 3), out[3] = 255;
            } else {
                out[0] = e4(r >> 4), out[1] = e4(g >> 4), out[2] = e4(b >> 4), out[3] = e3(a >> 5);
            }
            return;
        default:
            std::memcpy(out, c, 4);
            return;
    }
}

// Texel values that never sit on a rounding edge of the 4-bit quantisation
// (v * 15 / 255 a whole number plus less than 0.4 or more than 0.6 off).
std::vector<uint8_t> texels(uint32_t count, uint32_t seed) {
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same texels on
    // each run and platform.
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size_t(count) * 4);
    for (uint8_t& v : out) {
        // Redraws values close to the middle between two 4-bit steps, where device and CPU could
        // round apart. Around the first edge 7 to 10 are refused: 7 * 15 / 255 is 0.41, while 6
        // gives 0.35 and passes.
        do {
            v = uint8_t(rng());
        } while (std::abs(std::fmod(v * 15.0 / 255.0, 1.0) - 0.5) < 0.1);
    }
    return out;
}

// A format added here also needs its entry in layout_format; without one it falls to the default
// cases and is expected to give back all four bytes unchanged.
constexpr uint32_t kEveryCopyFormat[] = {GX_TF_I4,     GX_TF_I8,    GX_TF_IA4,  GX_TF_IA8,    GX_TF_RGB565,
                                         GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_Z8,   GX_TF_Z16,    GX_TF_Z24X8,
                                         GX_CTF_R4,    GX_CTF_RA4,  GX_CTF_RA8, GX_CTF_YUVA8, GX_CTF_A8,
                                         GX_CTF_R8,    GX_CTF_G8,   GX_CTF_B8,  GX_CTF_RG8,   GX_CTF_GB8};

// Encode on the device, decode with the texture decoder: the console's bytes
// of every copy format, at a size that cuts its tiles at both edges.
TEST_F(CopyDevice, EncodedCopiesDecodeOnTheCpuToWhatWasCopied) {
    constexpr uint32_t W = 13, H = 11;
    for (uint32_t f : kEveryCopyFormat) {
        SCOPED_TRACE(copy::tex_copy_conv::format_name(f));
        // The format number is the seed, so each format gets its own texels and a failure repeats
        // with the same ones.
        const std::vector<uint8_t> rgba = texels(W * H, f);
        const texture::TextureHandle tex = rgba_texture(W, H, rgba);
        const uint32_t size = copy::efb_ram::copy_byte_size(f, W, H);
        ASSERT_GT(size, 0u);
        const auto bytes = buffer(size, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        // make_encode returns a callable that takes an encoder; the commands are recorded when
        // run_and_read calls it.
        const copy::efb_ram::Operation encode = copy::efb_ram::make_encode(tex, f, W, H, bytes, size);
        const std::vector<uint8_t> mem = run_and_read(
            encode,
            [&](WGPUCommandEncoder enc, WGPUBuffer out) {
                // The length is rounded up to a multiple of 4, as the API requires; buffer()
                // rounded both ends the same way.
                wgpuCommandEncoderCopyBufferToBuffer(enc, bytes, 0, out, 0, (size + 3) & ~3u);
            },
            size);
        // Stops on a failed readback, which gives an empty vector, before the decoder is handed a
        // pointer with the full size.
        ASSERT_EQ(mem.size(), size);
        // The decoder gets the layout format, because that is how a texture would name this
        // memory; the copy format itself goes to the encoder only.
        const texture::ConvertedTexture cpu =
            convert_texture(layout_format(f), W, H, 1, texture::ByteSpan{mem.data(), size}, texture::TextureCaps{});
        ASSERT_FALSE(cpu.refused);
        ASSERT_EQ(cpu.data.size(), size_t(W) * H * 4);
        int bad = 0;
        // Five reports per format are enough to show a pattern, and a broken encoder does not
        // flood the log with 143 texels.
        for (uint32_t i = 0; i < W * H && bad < 5; ++i) {
            uint8_t want[4];
            expected_texel(f, &rgba[i * 4], want);
            if (std::memcmp(want, &cpu.data[i * 4], 4) != 0) {
                ++bad;
                ADD_FAILURE() << "texel " << i % W << "," << i / W << ": copied " << int(rgba[i * 4]) << ","
                              << int(rgba[i * 4 + 1]) << "," << int(rgba[i * 4 + 2]) << "," << int(rgba[i * 4 + 3])
                              << " read back " << int(cpu.data[i * 4]) << "," << int(cpu.data[i * 4 + 1]) << ","
                              << int(cpu.data[i * 4 + 2]) << "," << int(cpu.data[i * 4 + 3]) << " want " << int(want[0])
                              << "," << int(want[1]) << "," << int(want[2]) << "," << int(want[3]);
            }
        }
    }
}

// Decode hand-made console bytes on the device; the texture decoder gives
// the same texels for every format a texture reads copy memory in.
TEST_F(CopyDevice, DeviceDecodeOfConsoleBytesEqualsTheCpuDecode) {
    constexpr uint32_t W = 13, H = 11;
    // Only formats that a texture can name are listed; the other copy formats reach one of these
    // seven through layout_format.
    for (uint32_t f : {GX_TF_I4, GX_TF_I8, GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8}) {
        SCOPED_TRACE(copy::tex_copy_conv::format_name(f));
        const uint32_t size = uint32_t(tex_buffer_size(f, W, H, 1));
        std::mt19937 rng(f + 7);
        std::vector<uint8_t> mem(size);
        // Every bit pattern means something in these formats, so plain random bytes are valid
        // input and no encoder is needed to make them.
        for (uint8_t& b : mem) b = uint8_t(rng());
        const auto bytes = buffer(size, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
        wgpuQueueWriteBuffer(gfx::gpu::queue(), bytes, 0, mem.data(), (size + 3) & ~3u);
        const texture::TextureHandle target = rgba_texture(W, H);
        // The target is named twice: make_decode writes to it, and read_rgba copies it out in the
        // same submit.
        const std::vector<uint8_t> gpu = read_rgba(copy::efb_ram::make_decode(bytes, size, 0, f, W, H, target), target);
        const texture::ConvertedTexture cpu =
            convert_texture(f, W, H, 1, texture::ByteSpan{mem.data(), size}, texture::TextureCaps{});
        ASSERT_EQ(cpu.data.size(), gpu.size());
        int bad = 0;
        // No tolerance: both decoders widen the same stored bits, so each channel has to agree
        // exactly.
        for (size_t i = 0; i < gpu.size() && bad < 5; ++i)
            if (gpu[i] != cpu.data[i]) {
                ++bad;
                ADD_FAILURE() << "texel " << (i / 4) % W << "," << (i / 4) / W << " channel " << i % 4 << ": device "
                              << int(gpu[i]) << ", CPU " << int(cpu.data[i]);
            }
    }
}

// Cleared depth of 0.0 and 1.0 read back as the GX values 0xFFFFFF and 0
// (the host depth runs reversed), through a peek on the render worker.
TEST_F(CopyDevice, DepthPeekReadsClearedDepthAsGxZ) {
    const gfx::gpu::RenderTexture& color = gfx::gpu::color_target();
    const uint32_t w = color.size.width, h = color.size.height;
    const gfx::gpu::RenderTexture depth = gfx::gpu::create_depth_texture(w, h);
    for (const auto& [clear, want] : {std::pair{0.0f, 0xFFFFFFu}, std::pair{1.0f, 0u}}) {
        SCOPED_TRACE(clear);
        // Clears the stored result, so that the second round cannot pass or fail on the value left
        // by the first.
        copy::depth_peek::set_result(0, 0, {});
        copy::depth_peek::request();
        ASSERT_TRUE(copy::depth_peek::is_requested());
        ASSERT_TRUE(gfx::begin_frame());
        // The work runs later on the render worker and holds depth by reference, so the texture
        // has to outlive it; wait_idle below makes sure of that before the loop goes on.
        gfx::enqueue_encoder_work([&depth, clear, w, h](WGPUCommandEncoder enc) {
            WGPURenderPassDepthStencilAttachment da{};
            da.view = depth.view;
            da.depthLoadOp = WGPULoadOp_Clear;
            // The pass draws nothing, its clear being the whole content, so the depth has to be
            // stored for the peek to find it.
            da.depthStoreOp = WGPUStoreOp_Store;
            da.depthClearValue = clear;
            WGPURenderPassDescriptor rp{};
            rp.depthStencilAttachment = &da;
            const auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
            // The pass has to end first: an encoder takes no other commands while a pass is open
            // on it.
            wgpuRenderPassEncoderEnd(pass);
            copy::depth_peek::run_pass(enc, depth.view, w, h, 1);
        });
        gfx::finish();
        // This callback does the final step of the frame itself: it finishes and submits the
        // encoder, and only then polls the peek.
        gfx::end_frame([](WGPUCommandEncoder enc, gfx::AfterSubmitList&) {
            const auto commands = webgpu::adopt(wgpuCommandEncoderFinish(enc, nullptr));
            WGPUCommandBuffer cb = commands;
            wgpuQueueSubmit(gfx::gpu::queue(), 1, &cb);
            copy::depth_peek::poll();
        });
        gfx::render_worker::wait_idle();
        EXPECT_FALSE(copy::depth_peek::is_requested());
        std::optional<uint32_t> v;
        // The result arrives through a GPU callback, so events are pumped until it is there, for
        // about two seconds at most (400 waits of 5 ms). A lost result then fails the test and
        // does not hang it.
        for (int i = 0; i < 400 && !v; ++i) {
            gfx::gpu::process_events();
            // The far corner is asked for first, since a result that covers only part of the
            // target would miss it. One column further, at x = w, there must be no value.
            v = copy::depth_peek::value_at(w - 1, h - 1);
            if (!v) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(v) << "no depth peek result";
        EXPECT_EQ(*v, want);
        EXPECT_EQ(copy::depth_peek::value_at(0, 0), want);
        EXPECT_FALSE(copy::depth_peek::value_at(w, 0));
        // The next peek may start once the gate opens.
        std::this_thread::sleep_for(std::chrono::nanoseconds(copy::depth_peek::kMinIntervalNs + 5000000));
    }
}

// Copied 4-bit and 8-bit indices look their palette entries up exactly; an
// index past the palette is transparent black.
TEST_F(CopyDevice, PaletteConversionLooksCopiedIndicesUp) {
    std::vector<uint8_t> palette(256 * 4);
    // Red equals the index, so no two entries are alike and a lookup that is off by one shows.
    // Alpha is 255 throughout, which sets every entry apart from transparent black.
    for (uint32_t k = 0; k < 256; ++k) {
        palette[k * 4 + 0] = uint8_t(k);
        palette[k * 4 + 1] = uint8_t(255 - k);
        palette[k * 4 + 2] = uint8_t(k * 7);
        palette[k * 4 + 3] = 255;
    }
    const texture::TextureHandle pal256 = rgba_texture(256, 1, palette);
    // The first 64 bytes are entries 0 to 15, so both palettes agree on them.
    const texture::TextureHandle pal16 =
        rgba_texture(16, 1, std::vector<uint8_t>(palette.begin(), palette.begin() + 64));
    // Index k of a 4-bit copy is k / 15 (k * 17 in 8 bits); of an 8-bit copy k.
    std::vector<uint8_t> four(16 * 4), eight(16 * 4);
    // Covers both ends and the middle around 128, where a wrong scale or rounding would pick a
    // neighbour. Only 0, 1, 2 and 3 lie inside the 16-entry palette.
    const uint8_t indices8[16] = {0, 1, 2, 17, 64, 100, 127, 128, 129, 200, 201, 250, 253, 254, 255, 3};
    for (uint32_t k = 0; k < 16; ++k) {
        // The index is put in all four channels, so the test does not depend on which of them the
        // conversion samples.
        for (int c = 0; c < 4; ++c) {
            four[k * 4 + c] = uint8_t(k * 17);
            eight[k * 4 + c] = indices8[k];
        }
    }
    const texture::TextureHandle src4 = rgba_texture(16, 1, four), src8 = rgba_texture(16, 1, eight);
    const texture::TextureHandle out4 = rgba_texture(16, 1), out8 = rgba_texture(16, 1), past = rgba_texture(16, 1);
    const std::vector<uint8_t> got4 = read_rgba(
        [&](WGPUCommandEncoder e) {
            copy::tex_palette_conv::convert(e, copy::tex_palette_conv::kFromFloat4, src4->view, out4->view,
                                            pal16->view);
        },
        out4);
    const std::vector<uint8_t> got8 = read_rgba(
        [&](WGPUCommandEncoder e) {
            copy::tex_palette_conv::convert(e, copy::tex_palette_conv::kFromFloat8, src8->view, out8->view,
                                            pal256->view);
        },
        out8);
    // The same 8-bit indices again, now with the 16-entry palette, so that 12 of the 16 point past
    // its end.
    const std::vector<uint8_t> gotPast = read_rgba(
        [&](WGPUCommandEncoder e) {
            copy::tex_palette_conv::convert(e, copy::tex_palette_conv::kFromFloat8, src8->view, past->view,
                                            pal16->view);
        },
        past);
    ASSERT_EQ(got4.size(), 64u);
    ASSERT_EQ(got8.size(), 64u);
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(0, std::memcmp(&got4[k * 4], &palette[k * 4], 4)) << "4-bit index " << k;
        EXPECT_EQ(0, std::memcmp(&got8[k * 4], &palette[indices8[k] * 4], 4)) << "8-bit index " << int(indices8[k]);
        const uint8_t zero[4] = {};
        // Only the indices past the palette are checked here; the ordinary lookup is covered by
        // the two checks above.
        if (indices8[k] >= 16) {
            EXPECT_EQ(0, std::memcmp(&gotPast[k * 4], zero, 4)) << "index " << int(indices8[k]) << " past 16";
        }
    }
}

// The 48-byte block the conversions read, for a copy of the whole source
// into a target of its size: no filter, no clamping.
void write_copy_uniforms(uint32_t height, bool opaque, uint32_t quantize) {
    // The members follow the order in which the shader reads them. The three without a default are
    // set below, before the upload.
    struct {
        float rect[4] = {0, 0, 1, 1};
        uint32_t opaque_alpha;
        uint32_t quantize;
        float line_step;
        uint32_t filter_taps = 0;
        float clamp_top = -1, clamp_bottom = 2;
        uint32_t pad[2] = {};
    } u;
    // 16 bytes of rectangle, 16 of scalars, 8 of clamps and 8 of padding; the range {0, 48} given
    // to the conversions relies on this size.
    static_assert(sizeof u == 48);
    u.opaque_alpha = opaque ? 1 : 0;
    u.quantize = quantize;
    // One source row in texture coordinates: a height of 8 gives 0.125.
    u.line_step = 1.0f / float(height);
    // The block is at offset 0, where the range in CopyConversion points. A queue write takes
    // effect before later submits, so it has to come before the read_rgba call that uses it.
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 0, &u, sizeof u);
}

// Random EFB texels, none within a unit of a 4-bit step of its luma (where
// rounding before or after the cut may go either way); texels 0 and 1 have
// the alphas on both sides of RGB5A3's opaque threshold.
std::vector<uint8_t> efb_texels(uint32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* c = &out[size_t(i) * 4];
        // Redraws all four channels until the luma is at least 1 away from a multiple of 16: 47.5
        // is 0.5 from 48 and is refused, 45 is 3 away and passes.
        do {
            for (int k = 0; k < 4; ++k) c[k] = uint8_t(rng());
        } while (std::abs(copy_reference::luma(c) - 16.0 * std::round(copy_reference::luma(c) / 16.0)) < 1.0);
    }
    // Set after the loop, so that the redraw cannot replace them. The count has to be at least 2
    // for the second one to exist.
    out[3] = 0xDF;
    out[7] = 0xE0;
    return out;
}

TEST_F(CopyDevice, ColourCopiesHoldWhatTheFormatsDescribe) {
    constexpr uint32_t W = 16, H = 8;
    const std::vector<uint8_t> efb = efb_texels(W * H, 11);
    const texture::TextureHandle source = rgba_texture(W, H, efb);
    struct Case {
        uint32_t format;
        bool opaque;    // an EFB without alpha
        bool quantize;  // bit-exact 5/6-bit and 4/3-bit fields
        int slack;      // intensity: the renderer's luma weights are rounded
    };
    // I8 and IA8 keep the whole luma, so a rounded weight can move it by one. I4 and IA4 need no
    // slack, because efb_texels keeps the luma away from their steps. The opaque cases use formats
    // that hold alpha, as only there does a missing EFB alpha show.
    const Case cases[] = {
        {GX_TF_I4, false, true, 0},     {GX_TF_I8, false, true, 1},      {GX_TF_IA4, false, true, 0},
        {GX_TF_IA8, false, true, 1},    {GX_TF_RGB565, false, true, 0},  {GX_TF_RGB565, false, false, 0},
        {GX_TF_RGB5A3, false, true, 0}, {GX_TF_RGB5A3, false, false, 0}, {GX_TF_RGB5A3, true, true, 0},
        {GX_CTF_R4, false, true, 0},    {GX_CTF_RA4, false, true, 0},    {GX_CTF_RA8, false, true, 0},
        {GX_CTF_A8, false, true, 0},    {GX_CTF_A8, true, true, 0},      {GX_CTF_R8, false, true, 0},
        {GX_CTF_G8, false, true, 0},    {GX_CTF_B8, false, true, 0},     {GX_CTF_RG8, false, true, 0},
        {GX_CTF_GB8, false, true, 0},
    };
    for (const Case& c : cases) {
        const std::string name = copy::tex_copy_conv::format_name(c.format) + (c.opaque ? " opaque EFB" : "") +
                                 (c.quantize ? "" : " unquantised");
        SCOPED_TRACE(name);
        ASSERT_TRUE(copy::tex_copy_conv::has_pipeline(c.format));
        // Each case overwrites the same block. That works because read_rgba waits for the GPU
        // before it returns, so no earlier conversion can still be reading it.
        write_copy_uniforms(H, c.opaque, c.quantize ? 1 : 0);
        const texture::TextureHandle target = rgba_texture(W, H);
        copy::tex_copy_conv::CopyConversion conv;
        conv.format = c.format;
        // Agrees with the opaque flag in the uniforms: both say whether the EFB has alpha.
        conv.pixel_format = c.opaque ? 0 : 1;
        conv.source = source->view;
        conv.uniforms = gfx::Range{0, 48};
        conv.target = target->view;
        const std::vector<uint8_t> got =
            read_rgba([&](WGPUCommandEncoder e) { copy::tex_copy_conv::convert(e, conv); }, target);
        ASSERT_EQ(got.size(), efb.size());
        int bad = 0;
        for (uint32_t i = 0; i < W * H && bad < 4; ++i) {
            uint8_t texel[4], want[4];
            std::memcpy(texel, &efb[i * 4], 4);
            // The source texture keeps its random alpha even in the opaque cases, so the
            // conversion itself has to put 255 in its place.
            if (c.opaque) texel[3] = 255;
            // The reference gets the same quantize choice, since without it the 565 and 5A3
            // results keep a different precision.
            copy_reference::colour(c.format, texel, c.quantize, want);
            for (int k = 0; k < 4; ++k) {
                if (std::abs(int(got[i * 4 + k]) - int(want[k])) <= c.slack) continue;
                ADD_FAILURE() << "texel " << i << " (" << int(texel[0]) << ", " << int(texel[1]) << ", "
                              << int(texel[2]) << ", " << int(texel[3]) << ") channel " << k << ": "
                              << int(got[i * 4 + k]) << ", the format holds " << int(want[k]);
                ++bad;
                // Leaves after the first wrong channel, so that bad counts texels and one bad
                // texel gives one report.
                break;
            }
        }
    }
}

// A depth-only pass that writes GX depth `z[i]` at texel i (the host depth
// runs the other way: GX 0 is host 1).
void write_depths(WGPUTextureView view, uint32_t w, uint32_t h, const std::vector<uint32_t>& z) {
    std::string list;
    // Nine significant digits identify a 32-bit float exactly, so the shader gets the intended
    // depth: 0x000080 becomes 1 - 128 / 16777215, about 0.9999924.
    for (uint32_t v : z) list += fmt::format("{:.9g}, ", 1.0 - double(v) / 16777215.0);
    // Doubled braces are single ones after fmt. The vertices have uv (0,0), (2,0) and (0,2), one
    // triangle that covers the whole target, and the fragment stage looks up its own texel at y *
    // w + x.
    const std::string wgsl = fmt::format(R"(
var<private> depths: array<f32, {0}> = array<f32, {0}>({1});
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {{
    let uv = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
    return vec4f(uv * 2.0 - 1.0, 0.0, 1.0);
}}
@fragment fn fs_main(@builtin(position) p: vec4f) -> @builtin(frag_depth) f32 {{
    return depths[u32(p.y) * {2}u + u32(p.x)];
}}
)",
                                         z.size(), list, w);
    const auto module = webgpu::adopt(test::wgsl_module(wgsl));
    ASSERT_TRUE(module);
    WGPUDepthStencilState ds{};
    ds.format = WGPUTextureFormat_Depth32Float;
    ds.depthWriteEnabled = WGPUOptionalBool_True;
    // The written depth has to replace the clear value whether it is nearer or farther, so the
    // comparison always passes.
    ds.depthCompare = WGPUCompareFunction_Always;
    ds.stencilFront.compare = ds.stencilBack.compare = WGPUCompareFunction_Always;
    WGPUFragmentState fs{};
    fs.module = module;
    fs.entryPoint = sv("fs_main");
    WGPURenderPipelineDescriptor pd{};
    pd.label = sv("copy test depth writer");
    pd.vertex.module = module;
    pd.vertex.entryPoint = sv("vs_main");
    pd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    pd.depthStencil = &ds;
    pd.multisample.count = 1;
    pd.multisample.mask = ~0u;
    pd.fragment = &fs;
    const auto pipeline = webgpu::adopt(wgpuDeviceCreateRenderPipeline(gfx::gpu::device(), &pd));
    ASSERT_TRUE(pipeline);
    // Used only to submit and wait: nothing is copied out, 4 bytes is the smallest size that can
    // be mapped, and the result is dropped. On return the depths are in the texture.
    run_and_read(
        [&](WGPUCommandEncoder enc) {
            WGPURenderPassDepthStencilAttachment da{};
            da.view = view;
            da.depthLoadOp = WGPULoadOp_Clear;
            da.depthStoreOp = WGPUStoreOp_Store;
            // A texel the triangle missed would read as about half depth.
            da.depthClearValue = 0.5f;
            WGPURenderPassDescriptor rp{};
            rp.depthStencilAttachment = &da;
            const auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
            // The depth range has to be the full 0 to 1, because a fragment's depth is clamped to
            // the viewport's range.
            wgpuRenderPassEncoderSetViewport(pass, 0, 0, float(w), float(h), 0, 1);
            wgpuRenderPassEncoderSetPipeline(pass, pipeline);
            wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
            wgpuRenderPassEncoderEnd(pass);
        },
        [](WGPUCommandEncoder, WGPUBuffer) {}, 4);
}

TEST_F(CopyDevice, DepthCopiesHoldTheBytesOfTheDepth) {
    // Z8 stands for both depth formats here; without its pipeline there is nothing to run.
    if (!copy::tex_copy_conv::has_pipeline(GX_TF_Z8)) GTEST_SKIP() << "no depth copies in compatibility mode";
    constexpr uint32_t W = 16, H = 8;
    // Low bytes at 0x80: far from any step of the bytes the copies keep.
    std::vector<uint32_t> z(W * H);
    // Texel 2 gets 79 and 195, so 0x4FC380. Both multipliers are odd, so within 128 texels neither
    // the high nor the middle byte repeats, and a swapped texel or byte shows.
    for (uint32_t i = 0; i < W * H; ++i) z[i] = ((i * 37 + 5) & 0xFF) << 16 | ((i * 91 + 13) & 0xFF) << 8 | 0x80;
    // The two ends of the kept bytes, 0x0000 and 0xFFFF, put in by hand because the pattern need
    // not reach them.
    z[0] = 0x000080;
    z[1] = 0xFFFF80;
    const gfx::gpu::RenderTexture depth = gfx::gpu::create_depth_texture(W, H);
    write_depths(depth.view, W, H, z);
    for (const uint32_t format : {uint32_t{GX_TF_Z8}, uint32_t{GX_TF_Z16}}) {
        SCOPED_TRACE(copy::tex_copy_conv::format_name(format));
        write_copy_uniforms(H, true, 1);
        const texture::TextureHandle target = rgba_texture(W, H);
        copy::tex_copy_conv::CopyConversion conv;
        conv.format = format;
        // The conversion samples the depth texture itself, with no colour copy in between, so the
        // reversal to GX depth is part of what is tested.
        conv.source = depth.view;
        conv.uniforms = gfx::Range{0, 48};
        conv.target = target->view;
        const std::vector<uint8_t> got =
            read_rgba([&](WGPUCommandEncoder e) { copy::tex_copy_conv::convert(e, conv); }, target);
        ASSERT_EQ(got.size(), size_t(W) * H * 4);
        int bad = 0;
        for (uint32_t i = 0; i < W * H && bad < 4; ++i) {
            uint8_t want[4];
            copy_reference::depth(format, z[i], want);
            // Compared without slack: the low byte 0x80 leaves room for float error, so the kept
            // bytes have to be exact.
            if (std::memcmp(&got[i * 4], want, 4) == 0) continue;
            ADD_FAILURE() << "texel " << i << " depth " << fmt::format("{:06X}", z[i]) << ": (" << int(got[i * 4])
                          << ", " << int(got[i * 4 + 1]) << ", " << int(got[i * 4 + 2]) << ", " << int(got[i * 4 + 3])
                          << "), the format holds (" << int(want[0]) << ", " << int(want[1]) << ", " << int(want[2])
                          << ", " << int(want[3]) << ")";
            ++bad;
        }
    }
}

}  // namespace
}  // namespace prism::copy
