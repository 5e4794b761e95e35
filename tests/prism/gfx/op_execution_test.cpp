// Recorded frames executed by the render worker on the real device (Dawn on
// Mesa's CPU Vulkan driver): staging copies, texture uploads, load and clear
// operations, replayed viewports and scissors, EFB clears and EFB copies,
// read back texel by texel. Dawn runs with validation on, where any error in
// a frame's commands is fatal: every frame here that completes was valid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "prism/base/log.h"
#include "prism/command_processor/register_state.h"
#include "prism/gfx/efb_clear.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/op_execution.h"
#include "prism/gfx/pass_replay.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/render_worker.h"
#include "prism/gfx/staging.h"
#include "prism/gx/tex_format.h"
#include "prism/texture/texture.h"
#include "prism/webgpu/names.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/gfx/pull_draw.h"

// LeakSanitizer calls this hook for its suppressions: a leak whose stack matches one of these
// names is not reported. Each entry needs its own line.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

using namespace prism;
using namespace prism::gfx;

namespace {

// A row of 64 four-byte texels is exactly 256 bytes, the copy alignment, so EFB readbacks have no
// row padding. The smaller textures in the tests below do.
constexpr uint32_t kW = 64, kH = 48;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---- Pipelines: made at once by the resolver, found again by the lookup.

std::mutex g_pipe_mutex;
// Owns one reference to each pipeline until TearDown releases them. The mutex is needed because
// the recording thread adds entries while the render worker looks them up.
std::map<PipelineId, WGPURenderPipeline> g_pipelines;
PipelineId g_next_id = 1;

// Takes over the caller's reference. Ids start at 1 and go on counting from test to test, so an id
// from an earlier test is not handed out again. A null pipeline is stored too, which is why
// TearDown checks before releasing.
PipelineId keep_pipeline(WGPURenderPipeline p) {
    std::lock_guard<std::mutex> lock(g_pipe_mutex);
    const PipelineId id = g_next_id++;
    g_pipelines[id] = p;
    return id;
}

// Hands out a borrowed pointer; the map keeps the reference. An unknown id gives false, the case
// AClearWhosePipelineIsNotBuiltIsDroppedForTheFrame relies on. There is no second pipeline for
// these ids, so that output is set to null.
bool lookup(PipelineId id, WGPURenderPipeline& first, WGPURenderPipeline& second) {
    std::lock_guard<std::mutex> lock(g_pipe_mutex);
    auto it = g_pipelines.find(id);
    if (it == g_pipelines.end()) return false;
    first = it->second;
    second = nullptr;
    return true;
}

// Builds the clear pipeline while the frame is being recorded, so the id it returns can be looked
// up as soon as the worker runs the draw. The count lets a test tell a clear drawn with a pipeline
// from one done by load operations.
struct ClearResolver : PipelineResolver {
    int clears = 0;
    PipelineId resolve_clear_pipeline(const ClearPipelineConfig& key, const RenderTargetLayout& layout) override {
        ++clears;
        return keep_pipeline(clear::create_pipeline(key, layout));
    }
};
ClearResolver g_resolver;
WGPURenderPipeline g_pull = nullptr;

// ---- Readback of textures and buffers after the frame's submission.

struct Readback {
    WGPUBuffer buffer = nullptr;
    // Pitch is the padded row size in bytes. Four bytes per texel fits both the 8-bit colour
    // formats and the 32-bit float depth read here.
    uint32_t width = 0, height = 0, pitch = 0, texel = 4;
    std::vector<uint8_t> bytes;
};

// Blocks until the buffer can be read, copies its bytes out and releases it, so a Readback serves
// once. The copy into the buffer must have been submitted before this call. It returns void
// because the ASSERT macros leave the function with a plain return.
void map_and_read(Readback& r, uint64_t size) {
    struct Done {
        bool ok = false;
    } done;
    // In WaitAnyOnly mode the callback runs inside the wgpuInstanceWaitAny call below, on this
    // thread, so it can write to the local without a lock.
    WGPUBufferMapCallbackInfo cb{nullptr, WGPUCallbackMode_WaitAnyOnly,
                                 [](WGPUMapAsyncStatus s, WGPUStringView, void* ud, void*) {
                                     static_cast<Done*>(ud)->ok = s == WGPUMapAsyncStatus_Success;
                                 },
                                 &done, nullptr};
    WGPUFutureWaitInfo wait{wgpuBufferMapAsync(r.buffer, WGPUMapMode_Read, 0, size, cb), 0};
    ASSERT_EQ(wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wait, 10'000'000'000ull), WGPUWaitStatus_Success);
    ASSERT_TRUE(done.ok);
    const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(r.buffer, 0, size));
    // The mapped pointer is valid only until the unmap, so the bytes are copied first.
    r.bytes.assign(p, p + size);
    wgpuBufferUnmap(r.buffer);
    wgpuBufferRelease(r.buffer);
    r.buffer = nullptr;
}

WGPUBuffer readback_buffer(uint64_t size) {
    WGPUBufferDescriptor d{};
    // WebGPU lets MapRead be combined with CopyDst and nothing else, so texels have to reach the
    // CPU through a buffer made for that purpose.
    d.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    d.size = size;
    return wgpuDeviceCreateBuffer(gfx::gpu::device(), &d);
}

// Records a copy of the whole texture into a new readback buffer. Nothing can be read until the
// encoder's commands have been submitted and map_and_read has waited for them.
void copy_out(WGPUCommandEncoder enc, WGPUTexture tex, WGPUTextureAspect aspect, Readback& r) {
    r.width = wgpuTextureGetWidth(tex);
    r.height = wgpuTextureGetHeight(tex);
    // Texture-to-buffer copies need a row pitch that is a multiple of 256. A 16-texel row of 64
    // bytes is padded to 256, while a 64-texel row of 256 bytes stays as it is.
    r.pitch = (r.width * r.texel + 255) / 256 * 256;
    r.buffer = readback_buffer(uint64_t(r.pitch) * r.height);
    WGPUTexelCopyTextureInfo src{};
    src.texture = tex;
    src.aspect = aspect;
    WGPUTexelCopyBufferInfo dst{};
    dst.buffer = r.buffer;
    dst.layout = {0, r.pitch, r.height};
    const WGPUExtent3D extent{r.width, r.height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(enc, &src, &dst, &extent);
}

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> rgba;  // r | g << 8 | b << 16 | a << 24
    uint32_t at(uint32_t x, uint32_t y) const { return rgba[y * width + x]; }
};
struct DepthImage {
    uint32_t width = 0, height = 0;
    std::vector<float> d;
    float at(uint32_t x, uint32_t y) const { return d[y * width + x]; }
};

// Drops the row padding, so the result is indexed by width alone, and puts BGRA texels into RGBA
// order, so the tests compare one layout whichever format the target has.
Image to_image(const Readback& r, bool bgra) {
    Image im{r.width, r.height, {}};
    for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x) {
            const uint8_t* p = &r.bytes[y * r.pitch + x * 4];
            im.rgba.push_back(bgra ? test::rgba8(p[2], p[1], p[0], p[3]) : test::rgba8(p[0], p[1], p[2], p[3]));
        }
    return im;
}

// Ends the frame, reading back the EFB colour and depth and `extra`
// textures (RGBA8 or BGRA8) and the first `shared_bytes` of the shared
// vertex and uniform buffers.
struct FrameResult {
    Image color;
    DepthImage depth;
    std::vector<Image> extra;
    std::vector<uint8_t> vertex, uniform;
};

// Closes the recording, adds the readback copies to the frame's own encoder and submits it, then
// waits and maps. Since the copies come last in the encoder, they see the results of the frame's
// passes. Both shared_bytes and uniform_at must be multiples of 4, as WebGPU requires for buffer
// copies.
FrameResult end_and_read(std::vector<WGPUTexture> extra = {}, uint64_t shared_bytes = 0, uint64_t uniform_at = 0) {
    FrameResult out;
    finish();
    Readback color, depth;
    std::vector<Readback> more(extra.size());
    Readback vtx, uni;
    // Capturing locals by reference works because wait_idle below returns only after the worker
    // has run this, and the locals outlive that wait.
    end_frame([&](WGPUCommandEncoder enc, AfterSubmitList&) {
        copy_out(enc, gfx::gpu::color_target().texture, WGPUTextureAspect_All, color);
        copy_out(enc, gfx::gpu::depth_target().texture, WGPUTextureAspect_DepthOnly, depth);
        for (size_t i = 0; i < extra.size(); ++i) copy_out(enc, extra[i], WGPUTextureAspect_All, more[i]);
        if (shared_bytes) {
            vtx.buffer = readback_buffer(shared_bytes);
            uni.buffer = readback_buffer(shared_bytes);
            wgpuCommandEncoderCopyBufferToBuffer(enc, shared_resources().vertex, 0, vtx.buffer, 0, shared_bytes);
            wgpuCommandEncoderCopyBufferToBuffer(enc, shared_resources().uniform, uniform_at, uni.buffer, 0,
                                                 shared_bytes);
        }
        // This callback finishes and submits the encoder itself. The submission must come before
        // the buffers are mapped: a submit that uses a mapped buffer is an error.
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(enc, nullptr);
        wgpuQueueSubmit(gfx::gpu::queue(), 1, &cb);
        wgpuCommandBufferRelease(cb);
    });
    // Until the worker is idle the Readback structs may still be without their buffers and sizes,
    // which the code below uses.
    render_worker::wait_idle();
    const bool bgra = gfx::gpu::color_target().format == WGPUTextureFormat_BGRA8Unorm;
    map_and_read(color, uint64_t(color.pitch) * color.height);
    out.color = to_image(color, bgra);
    map_and_read(depth, uint64_t(depth.pitch) * depth.height);
    out.depth.width = depth.width;
    out.depth.height = depth.height;
    for (uint32_t y = 0; y < depth.height; ++y)
        for (uint32_t x = 0; x < depth.width; ++x) {
            float f;
            // Depth texels are 32-bit floats in a byte array; memcpy reads them without assuming
            // alignment or breaking aliasing rules.
            std::memcpy(&f, &depth.bytes[y * depth.pitch + x * 4], 4);
            out.depth.d.push_back(f);
        }
    for (size_t i = 0; i < more.size(); ++i) {
        map_and_read(more[i], uint64_t(more[i].pitch) * more[i].height);
        out.extra.push_back(to_image(more[i], wgpuTextureGetFormat(extra[i]) == WGPUTextureFormat_BGRA8Unorm));
    }
    if (shared_bytes) {
        map_and_read(vtx, shared_bytes);
        map_and_read(uni, shared_bytes);
        out.vertex = vtx.bytes;
        out.uniform = uni.bytes;
    }
    return out;
}

uint8_t unorm8(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
uint32_t rgba8f(const double (&c)[4]) { return test::rgba8(unorm8(c[0]), unorm8(c[1]), unorm8(c[2]), unorm8(c[3])); }

// Allows a difference of one step in each channel, because a device may round a value such as
// 127.5 either way when it stores an 8-bit colour.
bool near_color(uint32_t a, uint32_t b) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int((a >> (8 * i)) & 0xFF) - int((b >> (8 * i)) & 0xFF)) > 1) return false;
    return true;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// Describes the destination from the texture object itself, so the size the copy is cut to is the
// real one. No view is set here; the depth copy test wraps this function to add one.
bool resolve_test_target(const texture::TextureRef& ref, CopyTarget& out) {
    if (!ref.texture) return false;
    out.texture = ref.texture;
    out.width = wgpuTextureGetWidth(ref.texture);
    out.height = wgpuTextureGetHeight(ref.texture);
    out.format = wgpuTextureGetFormat(ref.texture);
    return true;
}

WGPUTexture make_texture(uint32_t w, uint32_t h, WGPUTextureFormat format) {
    WGPUTextureDescriptor d{};
    // CopyDst serves the uploads and EFB copies, CopySrc the readback. These textures cannot be
    // rendered to, so the depth copy test creates its own.
    d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {w, h, 1};
    d.format = format;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    return wgpuDeviceCreateTexture(gfx::gpu::device(), &d);
}

// Stored as 51, 102, 153 and 204. Four different values make a swapped or wrongly masked channel
// show up.
const double kClearA[4] = {0.2, 0.4, 0.6, 0.8};
constexpr uint32_t kClearZ = 0x400000;  // GX copy-clear depth: a quarter of the 24-bit range

// Runs each test once per backend on a fresh device. SetUp installs the hooks this file supplies,
// and TearDown takes them out again, so nothing set for one test reaches the next.
class OpExecution : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        test::clear_log();
        // The device must exist before the steps below, since make_pull_pipeline creates an object
        // on it.
        ASSERT_TRUE(test::bring_up(GetParam(), kW, kH)) << "no device on " << test::backend_label(GetParam());
        install_op_execution();
        set_pipeline_lookup(&lookup);
        set_pipeline_resolver(&g_resolver);
        EfbCopyHooks hooks;
        hooks.resolve_target = &resolve_test_target;
        set_efb_copy_hooks(hooks);
        g_pull = test::make_pull_pipeline();
        command_processor::RegisterState& gs = command_processor::g_register_state;
        // Set before a test calls begin, so that the first pass of its frame clears to these
        // values.
        gs.clear_color = {float(kClearA[0]), float(kClearA[1]), float(kClearA[2]), float(kClearA[3])};
        gs.clear_depth = kClearZ;
    }
    void TearDown() override {
        // The worker may still be using the pipelines, so it has to go idle before they are
        // released. The device goes last, after the objects made on it.
        render_worker::wait_idle();
        {
            std::lock_guard<std::mutex> lock(g_pipe_mutex);
            for (auto& [id, p] : g_pipelines)
                if (p) wgpuRenderPipelineRelease(p);
            g_pipelines.clear();
        }
        if (g_pull) wgpuRenderPipelineRelease(g_pull);
        g_pull = nullptr;
        set_pipeline_resolver(nullptr);
        set_pipeline_lookup(nullptr);
        set_efb_copy_hooks({});
        test::tear_down();
    }
    // A frame with the whole target as viewport and scissor.
    void begin() {
        ASSERT_TRUE(begin_frame());
        set_viewport(0, 0, kW, kH, 0, 1);
        set_scissor(0, 0, kW, kH);
    }
};

// 1 - z / 16777215, in double: the pass-0 depth clear of GX's copy-clear z.
const float kDepthA = static_cast<float>(1.0 - double(kClearZ) / 16777215.0);

}  // namespace

// One quad over the left half checks both results of a pass: drawn texels get the quad's colour
// and its depth mapped through the viewport, and the rest keep the clear colour and kDepthA, about
// 0.75.
TEST_P(OpExecution, FirstPassClearsToTheGxClearValuesAndDrawsLandWithReversedDepth) {
    begin();
    // Left half, red; the viewport's depth range [0.2, 0.6] reversed is
    // [0.4, 0.8], so z 0.25 lands at 0.4 + 0.25 * 0.4 = 0.5.
    set_viewport(0, 0, kW / 2, kH, 0.2f, 0.6f);
    ASSERT_TRUE(test::record_quad(g_pull, -1, -1, 1, 1, 0.25f, test::rgba8(255, 0, 0, 255)));
    const FrameResult f = end_and_read();
    const uint32_t a = rgba8f(kClearA);
    for (uint32_t y = 0; y < kH; y += 7)
        for (uint32_t x = 0; x < kW; x += 3) {
            const bool in = x < kW / 2;
            EXPECT_TRUE(near_color(f.color.at(x, y), in ? test::rgba8(255, 0, 0, 255) : a))
                << x << "," << y << " " << hex(f.color.at(x, y));
            EXPECT_NEAR(f.depth.at(x, y), in ? 0.5f : kDepthA, 1e-5) << x << "," << y;
        }
}

// Replays viewports and scissors that WebGPU would reject as they stand. Each case is a frame of
// its own with one quad filling the viewport, and every texel of colour and depth is compared, so
// a lost draw and a misplaced one both show.
TEST_P(OpExecution, HostileViewportsAndScissorsAreMadeValidNotLost) {
    struct Case {
        const char* name;
        float vp[6];              // recorded after a first viewport of (0, 0, 16, 48, 0, 1)
        uint32_t sc[4];           // recorded scissor
        uint32_t x0, y0, x1, y1;  // expected drawn rectangle (empty: x0 == x1)
        float depth;              // expected depth of z 0.25 inside it
    };
    // The rectangle is the viewport after it has been ordered and cut, intersected with the
    // scissor. For a width of -32 from left 40 the viewport covers 8 to 40; for a left edge of -32
    // and a width of 64 it covers 0 to 32. Near 0.9 and far 0.1 give the range 0.1 to 0.9, so z
    // 0.25 lands at 0.3.
    const Case cases[] = {
        {"plain", {8, 8, 32, 16, 0, 1}, {0, 0, kW, kH}, 8, 8, 40, 24, 0.25f},
        // near > far: depth range 1 - far .. 1 - near = 0.9 .. 0.1, ordered.
        {"near above far", {0, 0, kW, kH, 0.9f, 0.1f}, {0, 0, kW, kH}, 0, 0, kW, kH, 0.1f + 0.25f * 0.8f},
        {"depths beyond 0..1", {0, 0, kW, kH, -1, 2}, {0, 0, kW, kH}, 0, 0, kW, kH, 0.25f},
        {"negative width", {40, 0, -32, kH, 0, 1}, {0, 0, kW, kH}, 8, 0, 40, kH, 0.25f},
        {"negative height", {0, 40, kW, -32, 0, 1}, {0, 0, kW, kH}, 0, 8, kW, 40, 0.25f},
        {"left of the target", {-32, 0, kW, kH, 0, 1}, {0, 0, kW, kH}, 0, 0, 32, kH, 0.25f},
        {"wholly outside", {100, 0, 20, kH, 0, 1}, {0, 0, kW, kH}, 0, 0, 0, 0, 0},
        {"NaN width keeps the last", {0, 0, kNaN, kH, 0, 1}, {0, 0, kW, kH}, 0, 0, 16, kH, 0.25f},
        {"infinite far keeps the last", {0, 0, kW, kH, 0, kInf}, {0, 0, kW, kH}, 0, 0, 16, kH, 0.25f},
        {"scissor past the corner", {0, 0, kW, kH, 0, 1}, {56, 40, 100, 100}, 56, 40, kW, kH, 0.25f},
        {"scissor beyond the target", {0, 0, kW, kH, 0, 1}, {70, 0, 10, 10}, 0, 0, 0, 0, 0},
    };
    const uint32_t a = rgba8f(kClearA), green = test::rgba8(0, 255, 0, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        // This first viewport is what remains when the second one is not finite: those cases
        // expect the quad in columns 0 to 15 and not across the whole target.
        set_viewport(0, 0, 16, kH, 0, 1);
        set_viewport(c.vp[0], c.vp[1], c.vp[2], c.vp[3], c.vp[4], c.vp[5]);
        set_scissor(c.sc[0], c.sc[1], c.sc[2], c.sc[3]);
        ASSERT_TRUE(test::record_quad(g_pull, -1, -1, 1, 1, 0.25f, green));
        const FrameResult f = end_and_read();
        int wrong = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                const bool ok = near_color(f.color.at(x, y), in ? green : a) &&
                                std::abs(f.depth.at(x, y) - (in ? c.depth : kDepthA)) < 1e-5f;
                // The counter goes up for each wrong texel, but just the first three are printed,
                // which keeps a wholly wrong frame from flooding the log.
                if (!ok && wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << " " << hex(f.color.at(x, y)) << " depth " << f.depth.at(x, y);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Goes through the combinations of colour, alpha and depth writes on part of the target and checks
// that the channels not asked for keep what the first pass cleared them to. A null texture makes
// queue_efb_copy a clear with no copy.
TEST_P(OpExecution, EfbClearsOfPartOfTheTargetHonourEveryWriteMask) {
    struct Case {
        bool color, alpha, depth;
        int32_t rect[4];
        uint32_t x0, y0, x1, y1;  // the part of the target cleared
    };
    const Case cases[] = {
        {true, false, false, {16, 8, 24, 16}, 16, 8, 40, 24},
        {false, true, false, {16, 8, 24, 16}, 16, 8, 40, 24},
        {true, true, false, {16, 8, 24, 16}, 16, 8, 40, 24},
        {false, false, true, {16, 8, 24, 16}, 16, 8, 40, 24},
        {true, false, true, {16, 8, 24, 16}, 16, 8, 40, 24},
        {false, true, true, {16, 8, 24, 16}, 16, 8, 40, 24},
        {true, true, true, {16, 8, 24, 16}, 16, 8, 40, 24},
        // Cut to the target by the recording; the clear covers what is left.
        {true, true, true, {-8, -8, 24, 16}, 0, 0, 16, 8},
        {true, false, true, {56, 40, 24, 16}, 56, 40, 64, 48},
        // The whole target: load operations clear it, no clear draw.
        {true, true, true, {0, 0, kW, kH}, 0, 0, kW, kH},
    };
    const float b[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    const float depth_b = 0.3f;
    for (const Case& c : cases) {
        SCOPED_TRACE(prism::format("colour {} alpha {} depth {} rect {},{} {}x{}", c.color, c.alpha, c.depth, c.rect[0],
                                   c.rect[1], c.rect[2], c.rect[3]));
        begin();
        // The resolver runs during recording, so the count can be compared before the frame ends.
        // A partial clear needs one pipeline; a clear of the whole target becomes load operations
        // and needs none.
        const int clears_before = g_resolver.clears;
        gfx::queue_efb_copy(nullptr, CopyRect{c.rect[0], c.rect[1], c.rect[2], c.rect[3]}, c.color, c.alpha, c.depth, b,
                            depth_b, 6, 1);
        // Looking at the rectangle is enough here, because the one case that covers the target
        // also has all three flags set.
        const bool full = c.x0 == 0 && c.y0 == 0 && c.x1 == kW && c.y1 == kH;
        EXPECT_EQ(g_resolver.clears - clears_before, full ? 0 : 1);
        const FrameResult f = end_and_read();
        int wrong = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                // Built channel by channel. With colour alone, a texel inside expects 1.0, 0.5 and
                // 0.0 from the new clear but alpha 0.8 from the old one, and its depth stays at
                // kDepthA.
                double want[4];
                for (int i = 0; i < 3; ++i) want[i] = in && c.color ? b[i] : kClearA[i];
                want[3] = in && c.alpha ? b[3] : kClearA[3];
                const float want_depth = in && c.depth ? depth_b : kDepthA;
                const bool ok =
                    near_color(f.color.at(x, y), rgba8f(want)) && std::abs(f.depth.at(x, y) - want_depth) < 1e-5f;
                if (!ok && wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << " " << hex(f.color.at(x, y)) << " want " << hex(rgba8f(want))
                                  << " depth " << f.depth.at(x, y) << " want " << want_depth;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_P(OpExecution, ClearDepthsOutsideZeroToOneAreClampedNotLost) {
    const struct {
        int32_t rect[4];
        float depth, want;
    } cases[] = {
        {{0, 0, kW, kH}, 1.5f, 1.0f}, {{0, 0, kW, kH}, -0.5f, 0.0f}, {{0, 0, kW, kH}, kNaN, 1.0f},
        {{8, 8, 16, 16}, 1.5f, 1.0f}, {{8, 8, 16, 16}, -0.5f, 0.0f}, {{8, 8, 16, 16}, kNaN, 1.0f},
    };
    const float b[4] = {0, 0, 1, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(prism::format("rect {}x{} depth {}", c.rect[2], c.rect[3], c.depth));
        begin();
        gfx::queue_efb_copy(nullptr, CopyRect{c.rect[0], c.rect[1], c.rect[2], c.rect[3]}, true, true, true, b, c.depth,
                            6, 1);
        const FrameResult f = end_and_read();
        // Texel (10, 10) lies inside the whole target and inside the small rectangle from 8 to 24,
        // so one position serves all the cases. The colour check shows that the clear itself was
        // not lost along with the bad depth.
        EXPECT_TRUE(near_color(f.color.at(10, 10), test::rgba8(0, 0, 255, 255))) << hex(f.color.at(10, 10));
        EXPECT_FLOAT_EQ(f.depth.at(10, 10), c.want);
    }
}

// Queues four copies in one frame, each into a texture of its own. A copy reaching outside either
// texture would be a validation error, so each must be cut on both sides, and a cut at the left or
// top also has to move the destination.
TEST_P(OpExecution, EfbCopiesAreCutToBothTextures) {
    // Red over the top-left quadrant [0, 32) x [0, 24), the clear colour
    // elsewhere; each copy then reads part of it into a 16 x 16 texture.
    struct Case {
        int32_t rect[4];
        uint32_t src_x, src_y, dst_x, dst_y, w, h;  // what lands where
    };
    // For the rectangle at (-8, -8) the first 8 columns and rows do not exist in the EFB, so its
    // texel (0, 0) lands at (8, 8) and 8 x 8 texels remain. From (60, 40), 4 columns and 8 rows
    // are left before the edge of the 64 x 48 target.
    const Case cases[] = {
        {{24, 16, 32, 32}, 24, 16, 0, 0, 16, 16},  // larger than the destination
        {{-8, -8, 16, 16}, 0, 0, 8, 8, 8, 8},      // above and left of the EFB
        {{60, 40, 100, 100}, 60, 40, 0, 0, 4, 8},  // past the EFB's far corner
        {{8, 8, 8, 4}, 8, 8, 0, 0, 8, 4},          // smaller than the destination
    };
    const WGPUTextureFormat format = gfx::gpu::color_target().format;
    std::vector<WGPUTexture> textures;
    begin();
    set_viewport(0, 0, 32, 24, 0, 1);
    ASSERT_TRUE(test::record_quad(g_pull, -1, -1, 1, 1, 0.5f, test::rgba8(255, 0, 0, 255)));
    for (const Case& c : cases) {
        WGPUTexture t = make_texture(16, 16, format);
        // One reference goes with the TextureRef; the other keeps the texture alive for the
        // readback and is released at the end of the test.
        wgpuTextureAddRef(t);
        textures.push_back(t);
        auto ref = std::make_shared<texture::TextureRef>(t, nullptr, nullptr, WGPUExtent3D{16, 16, 1}, uint32_t(format),
                                                         1, texture::kNoGxFormat);
        const float none[4] = {0, 0, 0, 0};
        gfx::queue_efb_copy(ref, CopyRect{c.rect[0], c.rect[1], c.rect[2], c.rect[3]}, false, false, false, none, 1.0f,
                            6, 1);
        set_viewport(0, 0, 32, 24, 0, 1);
    }
    const FrameResult f = end_and_read(textures);
    const uint32_t a = rgba8f(kClearA), red = test::rgba8(255, 0, 0, 255);
    ASSERT_EQ(f.extra.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(prism::format("copy {},{} {}x{}", c.rect[0], c.rect[1], c.rect[2], c.rect[3]));
        int wrong = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                uint32_t want = 0;  // untouched: new textures read as zero
                if (x >= c.dst_x && x < c.dst_x + c.w && y >= c.dst_y && y < c.dst_y + c.h) {
                    // Maps a destination texel back to the EFB position it came from. In the first
                    // case texel (8, 0) comes from x 32, just past the red quadrant, so it expects
                    // the clear colour, while (7, 7) comes from (31, 23) and is red.
                    const uint32_t sx = c.src_x + x - c.dst_x, sy = c.src_y + y - c.dst_y;
                    want = sx < 32 && sy < 24 ? red : a;
                }
                if (!near_color(f.extra[i].at(x, y), want) && wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << " " << hex(f.extra[i].at(x, y)) << " want " << hex(want);
            }
        EXPECT_EQ(wrong, 0);
    }
    for (WGPUTexture t : textures) wgpuTextureRelease(t);
}

// A depth copy that no conversion serves leaves its texture transparent
// black: neither the colour buffer's texels nor what the texture held.
TEST_P(OpExecution, ADepthCopyWithoutAConversionIsBlackNotColour) {
    EfbCopyHooks hooks;
    // These hooks supply a target but no depth conversion, which is the situation under test.
    // Unlike resolve_test_target alone, this one also gives the view, so the target can be cleared
    // in a render pass.
    hooks.resolve_target = +[](const texture::TextureRef& ref, CopyTarget& out) {
        if (!resolve_test_target(ref, out)) return false;
        out.view = ref.view.get();
        return true;
    };
    set_efb_copy_hooks(hooks);
    const WGPUTextureFormat format = gfx::gpu::color_target().format;
    WGPUTextureDescriptor d{};
    // RenderAttachment is what allows a render pass to write to this texture.
    d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_RenderAttachment;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {16, 16, 1};
    d.format = format;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    WGPUTexture t = wgpuDeviceCreateTexture(gfx::gpu::device(), &d);
    WGPUTextureView v = wgpuTextureCreateView(t, nullptr);
    // The TextureRef below receives the texture once and the view twice. The extra texture
    // reference is the test's own, for the readback, and the extra view reference covers the
    // second slot.
    wgpuTextureAddRef(t);
    wgpuTextureViewAddRef(v);
    // White beforehand, so that a copy which does nothing differs from the expected zeros.
    const std::vector<uint8_t> before(16 * 16 * 4, 0xFF);
    const WGPUTexelCopyTextureInfo dst{t, 0, {0, 0, 0}, WGPUTextureAspect_All};
    // Queue writes, unlike copies from a buffer, have no 256-byte rule for the row pitch, so the
    // rows can be tight at 64 bytes.
    const WGPUTexelCopyBufferLayout layout{0, 16 * 4, 16};
    wgpuQueueWriteTexture(gfx::gpu::queue(), &dst, before.data(), before.size(), &layout, &d.size);
    auto ref = std::make_shared<texture::TextureRef>(t, v, v, d.size, uint32_t(format), 1, texture::kNoGxFormat);
    begin();
    // Makes the colour buffer red, so that copying colour in place of depth would be seen.
    ASSERT_TRUE(test::record_quad(g_pull, -1, -1, 1, 1, 0.5f, test::rgba8(255, 0, 0, 255)));
    const float none[4] = {0, 0, 0, 0};
    // Asks for a Z24X8 copy of the top-left 16 x 16 texels with no clear after it.
    gfx::queue_efb_copy(ref, CopyRect{0, 0, 16, 16}, false, false, false, none, 1.0f, gx::GX_TF_Z24X8, 1);
    const FrameResult f = end_and_read({t});
    ASSERT_EQ(f.extra.size(), 1u);
    int wrong = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            if (f.extra[0].at(x, y) != 0 && wrong++ < 3)
                ADD_FAILURE() << x << "," << y << " " << hex(f.extra[0].at(x, y));
    EXPECT_EQ(wrong, 0);
    wgpuTextureRelease(t);
}

// Pushes bytes that do not end on a word and checks what arrives in the shared buffers. Buffer
// copies work in multiples of 4 bytes, so ranges have to be rounded outwards without reaching
// bytes beyond the last word.
TEST_P(OpExecution, StagingCopiesAreWholeWordsAndUniformsKeepTheDeviceAlignment) {
    // The shared buffers hold 0xEE beforehand: whatever the copies do not
    // reach keeps it.
    std::vector<uint8_t> fill(512, 0xEE);
    wgpuQueueWriteBuffer(gfx::gpu::queue(), shared_resources().vertex, 0, fill.data(), fill.size());
    const uint32_t align = gfx::gpu::device_limits().minUniformBufferOffsetAlignment;
    ASSERT_GE(align, 4u);
    wgpuQueueWriteBuffer(gfx::gpu::queue(), shared_resources().uniform, 0, fill.data(), fill.size());
    begin();
    const uint8_t first[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // With alignment 0 the pushes are packed: 10 bytes at offset 0, then 3 at offset 10. That
    // leaves 13 bytes in use, which round up to 16 for the copy.
    ASSERT_EQ(push_verts(first, 10, 0), (Range{0, 10}));
    // A feature change closes the pass: its op copies bytes 0-12.
    require_pass_feature(0);
    require_pass_feature(1);
    const uint8_t more[3] = {11, 12, 13};
    ASSERT_EQ(push_verts(more, 3, 0), (Range{10, 3}));
    // Bytes the writer never handed out: 13-15 go with the last word, 16
    // onwards not at all.
    detail::FramePacket* pk = current_packet();
    std::memset(pk->writers[kRangeVertex].data + 13, 0x77, 3);
    // Marks the staging bytes just past the rounded end. If a copy went too far, 0x66 would
    // replace the 0xEE expected from byte 16 on.
    std::memset(pk->writers[kRangeVertex].data + 16, 0x66, 8);
    const uint8_t u1[20] = {0xA1, 0xA2};
    const uint8_t u2[8] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8};
    // push_uniform starts on the device's alignment, not on a constant.
    const uint32_t uniform_before = static_cast<uint32_t>(pk->writers[kRangeUniform].used);
    ASSERT_EQ(uniform_before, 0u);
    // The first block is 20 bytes long, yet the second must start at the device's alignment: with
    // an alignment of 256 it would be at 256, not at 20.
    ASSERT_EQ(push_uniform(u1, sizeof u1).offset, 0u);
    ASSERT_EQ(push_uniform(u2, sizeof u2), (Range{align, 8}));
    // Reads 32 bytes, twice what the vertex copy should reach, so the untouched part is seen too.
    // The uniform readback starts at the second block.
    const FrameResult f = end_and_read({}, 32, align);
    std::vector<uint8_t> want_vertex = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x77, 0x77, 0x77};
    want_vertex.resize(32, 0xEE);
    EXPECT_EQ(f.vertex, want_vertex);
    ASSERT_EQ(f.uniform.size(), 32u);
    // Just the 8 bytes of the second block are compared; what follows them is left unchecked.
    EXPECT_EQ(std::vector<uint8_t>(f.uniform.begin(), f.uniform.begin() + 8), std::vector<uint8_t>(u2, u2 + 8));
}

// Sends one texture through the frame's staging range and one through a separate buffer. Both
// sources have tight row lengths that differ from their padded pitch, so using the wrong one would
// shift the rows after the first.
TEST_P(OpExecution, TextureUploadsUsePaddedRowsFromStagingAndOverflowBuffers) {
    // 5 x 3 RGBA8 (20-byte rows) through the texture staging range and
    // 3 x 2 through an overflow buffer: both at a 256-byte row pitch.
    WGPUTexture staged = make_texture(5, 3, WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture overflow = make_texture(3, 2, WGPUTextureFormat_RGBA8Unorm);
    // Encodes the texture, column and row in the texel, so a wrong result shows where it came
    // from: texture 1 at (2, 1) has red 102 and green 1.
    auto texel = [](uint32_t t, uint32_t x, uint32_t y) {
        return test::rgba8(uint8_t(t * 100 + x), uint8_t(y), 0x5A, 0xFF);
    };
    begin();
    detail::FramePacket* pk = current_packet();
    // Something in the texture range first, so the upload does not start at 0.
    ASSERT_EQ(staging_reserve(pk->writers[kRangeTexture], 7, 0).size, 7u);
    // The 7 bytes reserved above push this range up to the next multiple of 256, which is why
    // offset 256 is expected.
    const Range r = staging_reserve(pk->writers[kRangeTexture], 256 * 3, 256);
    ASSERT_EQ(r.offset, 256u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            const uint32_t v = texel(0, x, y);
            std::memcpy(pk->writers[kRangeTexture].data + r.offset + y * 256 + x * 4, &v, 4);
        }
    TextureUpload& a = pk->uploads.emplace_back();
    a.offset = r.offset;
    // This is the length of the texel data in a row, 5 times 4 bytes. In the staging memory the
    // rows still lie 256 bytes apart, as the loop above wrote them.
    a.bytes_per_row = 20;
    a.rows = 3;
    // The upload gets a reference of its own, so the test keeps its reference for the readback and
    // the release at the end.
    a.texture = webgpu::share(staged);
    a.extent[0] = 5;
    a.extent[1] = 3;

    // Rows past the texture's corner: skipped, not a lost frame, and the
    // texels above stay.
    TextureUpload& bad = pk->uploads.emplace_back();
    bad.offset = r.offset;
    bad.bytes_per_row = 20;
    bad.rows = 3;
    bad.texture = webgpu::share(staged);
    // Starting at column 4 with 5 columns ends at 9, past the width of 5. Its source is the good
    // upload's data, so if it were cut instead of skipped, column 4 would hold the texel of column
    // 0.
    bad.origin[0] = 4;
    bad.extent[0] = 5;
    bad.extent[1] = 3;

    WGPUBufferDescriptor bd{};
    bd.usage = WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc;
    bd.size = 256 * 2;
    // A buffer mapped at creation can be written at once, with no asynchronous map to wait for.
    bd.mappedAtCreation = 1;
    WGPUBuffer buf = wgpuDeviceCreateBuffer(gfx::gpu::device(), &bd);
    auto* mapped = static_cast<uint8_t*>(wgpuBufferGetMappedRange(buf, 0, 512));
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            const uint32_t v = texel(1, x, y);
            std::memcpy(mapped + y * 256 + x * 4, &v, 4);
        }
    // A buffer has to be unmapped before a submission may copy from it.
    wgpuBufferUnmap(buf);
    TextureUpload& over = pk->uploads.emplace_back();
    over.bytes_per_row = 12;
    over.rows = 2;
    over.texture = webgpu::share(overflow);
    over.extent[0] = 3;
    over.extent[1] = 2;
    // Hands the test's own reference to the upload, so the buffer is not released here, unlike the
    // two textures.
    over.overflow = webgpu::adopt(buf);

    const FrameResult f = end_and_read({staged, overflow});
    ASSERT_EQ(f.extra.size(), 2u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(hex(f.extra[0].at(x, y)), hex(texel(0, x, y))) << x << "," << y;
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(hex(f.extra[1].at(x, y)), hex(texel(1, x, y))) << x << "," << y;
    wgpuTextureRelease(staged);
    wgpuTextureRelease(overflow);
}

// Uploads to one texture and copies from it to another in the same frame. If the copy ran before
// the upload it would read the zeros of a new texture, so the four colours in the result prove the
// order.
TEST_P(OpExecution, TextureCopiesFollowTheUploadsBeforeThemAndStayInsideBothTextures) {
    WGPUTexture a = make_texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture b = make_texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    // Red, green, blue and white, with red in the lowest byte.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    begin();
    detail::FramePacket* pk = current_packet();
    const Range r = staging_reserve(pk->writers[kRangeTexture], 256 * 2, 256);
    ASSERT_EQ(r.size, 512u);
    std::memcpy(pk->writers[kRangeTexture].data + r.offset, texels, 8);
    // The second row starts 256 bytes after the first, although each row holds just 8 bytes of
    // texels.
    std::memcpy(pk->writers[kRangeTexture].data + r.offset + 256, texels + 2, 8);
    TextureUpload& u = pk->uploads.emplace_back();
    u.offset = r.offset;
    u.bytes_per_row = 8;
    u.rows = 2;
    u.texture = webgpu::share(a);
    u.extent[0] = u.extent[1] = 2;
    // Asked for 4 x 4 from (0, 0) into (1, 1): only 2 x 2 exist in the source.
    TextureCopyEnd src{a, 0, {0, 0, 0}, 0}, dst{b, 0, {1, 1, 0}, 0};
    queue_texture_copy(src, dst, {4, 4, 1});
    const FrameResult f = end_and_read({b});
    ASSERT_EQ(f.extra.size(), 1u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const bool in = x >= 1 && x < 3 && y >= 1 && y < 3;
            // Moves back by the destination origin: texel (2, 1) expects entry 1, green, and (1,
            // 2) expects entry 2, blue. Texels outside the copied square stay zero.
            EXPECT_EQ(hex(f.extra[0].at(x, y)), hex(in ? texels[(y - 1) * 2 + (x - 1)] : 0)) << x << "," << y;
        }
    wgpuTextureRelease(a);
    wgpuTextureRelease(b);
}

namespace {
std::vector<uint64_t> g_generations;
// Stands in for the GX draw executor and notes the generation current at each GX draw. The render
// worker may be the one to append here; the test reads the list after end_and_read has waited for
// it.
void note_generation(const void*, WGPURenderPassEncoder, const RenderPass&) {
    g_generations.push_back(encoder_state_generation());
}
}  // namespace

// The generation tells a GX executor whether state it has set on the encoder can still be relied
// on. It must stay the same between neighbouring GX draws and rise after another draw callback,
// after a custom draw and in a new pass.
TEST_P(OpExecution, TheGxExecutorSeesWhenOtherCodeMayHaveChangedTheEncoderState) {
    DrawTypeInfo info;
    info.name = "nothing";
    // The callback changes nothing, yet the generation must still rise after it, because the
    // replay cannot know what a custom draw does.
    info.callback = [](void*, const void*, void*) {};
    const uint64_t type = register_draw_type(info);
    set_gx_draw_executor(&note_generation);
    g_generations.clear();
    begin();
    gfx::DrawParams none{};
    ASSERT_NE(push_gx_draw(none), nullptr);
    ASSERT_NE(push_gx_draw(none), nullptr);
    ASSERT_TRUE(test::record_quad(g_pull, -1, -1, 1, 1, 0.5f, 0));  // another Draw callback
    ASSERT_NE(push_gx_draw(none), nullptr);
    ASSERT_TRUE(push_custom_draw(type, nullptr, 0));
    ASSERT_NE(push_gx_draw(none), nullptr);
    require_pass_feature(0);
    require_pass_feature(1);  // the next pass
    ASSERT_NE(push_gx_draw(none), nullptr);
    end_and_read();
    // Taken out after the frame has been executed; while the worker still had GX draws to run it
    // would have been too early.
    set_gx_draw_executor(nullptr);
    unregister_draw_type(type);
    // Five GX draws were recorded. The first two have nothing between them; each later one follows
    // something that may have changed the encoder.
    ASSERT_EQ(g_generations.size(), 5u);
    EXPECT_EQ(g_generations[0], g_generations[1]);
    EXPECT_LT(g_generations[1], g_generations[2]);
    EXPECT_LT(g_generations[2], g_generations[3]);
    EXPECT_LT(g_generations[3], g_generations[4]);
}

namespace {
// A GX executor that sets a pipeline of its own past the bound record.
void raw_pipeline_draw(const void*, WGPURenderPassEncoder encoder, const RenderPass&) {
    // Goes straight to the encoder, so the replay's record of the bound pipeline does not hear of
    // it.
    wgpuRenderPassEncoderSetPipeline(encoder, g_pull);
}
}  // namespace

// Records a clear, a GX draw and a second clear with the same pipeline id. If the replay trusted
// its record and skipped setting the pipeline, the second clear would be drawn with g_pull and the
// right half would not be green.
TEST_P(OpExecution, AClearAfterAGxDrawSetsItsPipelineAgain) {
    begin();
    ClearPipelineConfig key;
    key.color = key.alpha = 1;
    // The pipeline is built for the layout of the pass being recorded, since a pipeline must match
    // the attachments of the pass it is used in.
    const PipelineId id = keep_pipeline(clear::create_pipeline(key, current_render_target_layout()));
    // Records a clear of half the target directly as a draw, without queue_efb_copy, so that the
    // test decides which pipeline id both clears carry.
    auto clear_draw = [id](int32_t x, double r, double g, double b) {
        EfbClearRecord rec{};
        rec.pipeline = id;
        rec.color[0] = r;
        rec.color[1] = g;
        rec.color[2] = b;
        rec.color[3] = 1;
        rec.x = x;
        rec.width = kW / 2;
        rec.height = kH;
        DrawPayload d{};
        d.callback = efb_clear_executor();
        // The record travels as plain bytes in the draw's payload, and the clear executor reads it
        // back from there.
        std::memcpy(d.data, &rec, sizeof rec);
        return push_draw(d) != nullptr;
    };
    set_gx_draw_executor(&raw_pipeline_draw);
    ASSERT_TRUE(clear_draw(0, 0, 0, 1));
    ASSERT_NE(push_gx_draw(gfx::DrawParams{}), nullptr);
    ASSERT_TRUE(clear_draw(kW / 2, 0, 1, 0));
    const FrameResult f = end_and_read();
    set_gx_draw_executor(nullptr);
    EXPECT_EQ(hex(f.color.at(4, 4)), hex(test::rgba8(0, 0, 255, 255)));
    EXPECT_EQ(hex(f.color.at(kW - 4, kH - 4)), hex(test::rgba8(0, 255, 0, 255)));
}

TEST_P(OpExecution, AClearWhosePipelineIsNotBuiltIsDroppedForTheFrame) {
    struct Unbuilt : PipelineResolver {
        PipelineId resolve_clear_pipeline(const ClearPipelineConfig&, const RenderTargetLayout&) override {
            // An id that keep_pipeline has not handed out, so lookup reports no pipeline when the
            // clear is replayed.
            return 0xDEAD;
        }
    } unbuilt;
    set_pipeline_resolver(&unbuilt);
    begin();
    const float b[4] = {1, 1, 1, 1};
    // Were it carried out, this clear would turn the texels from 8 to 24 white and set their depth
    // to 0; the checks at (10, 10) look for either.
    gfx::queue_efb_copy(nullptr, CopyRect{8, 8, 16, 16}, true, true, true, b, 0.0f, 6, 1);
    // Covers the upper right quarter, columns 32 to 63 and rows 0 to 23, away from the dropped
    // clear.
    ASSERT_TRUE(test::record_quad(g_pull, 0, 0, 1, 1, 0.25f, test::rgba8(0, 0, 255, 255)));
    const FrameResult f = end_and_read();
    // Restored because unbuilt is a local of this test and must not be called after it ends.
    set_pipeline_resolver(&g_resolver);
    // The rest of the pass is drawn: the clear's pipeline state did not leak.
    EXPECT_TRUE(near_color(f.color.at(10, 10), rgba8f(kClearA)));
    EXPECT_NEAR(f.depth.at(10, 10), kDepthA, 1e-5);
    EXPECT_TRUE(near_color(f.color.at(kW - 4, 4), test::rgba8(0, 0, 255, 255)));
}

// Creates each pipeline inside an error scope and never draws with it: validation at creation is
// the subject.
TEST_P(OpExecution, EveryClearPipelineVariantIsValid) {
    // Colour, alpha and depth flags against layouts with and without depth,
    // with a scene-normal target and multisampled.
    auto layout = [](uint32_t colors, bool normals, uint32_t depth, uint32_t samples) {
        RenderTargetLayout l;
        l.color_count = colors;
        l.color_formats[0] = WGPUTextureFormat_BGRA8Unorm;
        if (normals) {
            l.color_formats[1] = WGPUTextureFormat_RGB10A2Unorm;
            l.color_kinds[1] = 1;
        }
        l.depth_format = depth;
        l.sample_count = samples;
        // The layout's hash depends on the fields set above, so it is computed after them.
        rehash_layout(l);
        return l;
    };
    const RenderTargetLayout layouts[] = {layout(1, false, WGPUTextureFormat_Depth32Float, 1), layout(1, false, 0, 1),
                                          layout(2, true, WGPUTextureFormat_Depth32Float, 1),
                                          layout(1, false, WGPUTextureFormat_Depth32Float, 4)};
    if (GetParam() == gfx::gpu::kBackendVulkan) {
        // Sample counts are reported as a mask in which each count is its own bit, so 4 samples
        // are tested with bit 4.
        EXPECT_TRUE(gfx::gpu::supported_sample_counts() & 4);  // tried there
    }
    for (const RenderTargetLayout& l : layouts)
        for (uint32_t bits = 0; bits < 8; ++bits) {
            if (l.sample_count > 1 && !(gfx::gpu::supported_sample_counts() & l.sample_count)) continue;
            // Scene normals exist with core features only (compatibility
            // mode wants one blend and mask for all targets).
            if (l.color_count > 1 && !gfx::gpu::features().core) continue;
            ClearPipelineConfig key;
            key.color = bits & 1;
            key.alpha = (bits >> 1) & 1;
            key.depth = (bits >> 2) & 1;
            // Catches a validation error for this one creation, so it can be reported with its
            // case instead of reaching the device's error handler.
            wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
            WGPURenderPipeline p = clear::create_pipeline(key, l);
            const test::ScopeAnswer answer = test::pop_error_scope();
            // WebGPU reports a bad descriptor through the scope and may still return an object, so
            // a pipeline that is not null does not prove success.
            EXPECT_TRUE(answer.answered);
            EXPECT_FALSE(answer.error) << "colours " << l.color_count << " depth " << l.depth_format << " samples "
                                       << l.sample_count << " bits " << bits << ": " << answer.message;
            EXPECT_NE(p, nullptr);
            if (p) wgpuRenderPipelineRelease(p);
        }
}

// The first frame leaves a known picture in the EFB. The second is skipped, so neither its load
// operations nor its draws may touch that picture, while the operation queued ahead of the pass
// still has to run.
TEST_P(OpExecution, ASkippedPassRunsItsPreOpsButOpensNoRenderPass) {
    begin();
    const FrameResult first = end_and_read();
    ASSERT_TRUE(near_color(first.color.at(5, 5), rgba8f(kClearA)));
    // The next frame's first pass would clear to another colour, were it
    // encoded.
    command_processor::g_register_state.clear_color = {0, 1, 0, 1};
    begin();
    int ran = 0;
    std::vector<std::function<void(WGPUCommandEncoder)>> ops;
    ops.push_back([&ran](WGPUCommandEncoder) { ++ran; });
    ASSERT_TRUE(append_pass_ops(ops));
    // Set while the pass is still being recorded, before the frame is handed to the worker.
    current_pass()->skip = 1;
    const FrameResult second = end_and_read();
    EXPECT_EQ(ran, 1);
    // Compared exactly, without tolerance: nothing should have written to the target between the
    // two readbacks. A pass that was opened would have cleared it to green.
    for (uint32_t y = 0; y < kH; y += 5)
        for (uint32_t x = 0; x < kW; x += 5) ASSERT_EQ(hex(second.color.at(x, y)), hex(first.color.at(x, y)));
}

namespace {
struct TaskReadback {
    Readback rb;
    int runs = 0;
};
// Copies 16 bytes of the shared vertex buffer into the test's readback buffer, using the frame's
// encoder. The payload says where they start and user0 carries the TaskReadback's address, so that
// object must live until the worker is idle.
void copy_task(WGPUCommandEncoder encoder, const void* payload, uint64_t user0, uint64_t) {
    auto* r = reinterpret_cast<TaskReadback*>(user0);
    uint32_t offset;
    // Copied out with memcpy, so the payload's alignment does not matter.
    std::memcpy(&offset, payload, 4);
    ++r->runs;
    wgpuCommandEncoderCopyBufferToBuffer(encoder, shared_resources().vertex, offset, r->rb.buffer, 0, 16);
}

// A custom draw that sets a pipeline, viewport and scissor of its own.
void foreign_draw(void* pass, const void* payload, void*) {
    auto* encoder = static_cast<WGPURenderPassEncoder>(pass);
    WGPURenderPipeline p;
    std::memcpy(&p, payload, sizeof p);
    wgpuRenderPassEncoderSetPipeline(encoder, p);
    // The pipeline passed in is a clear pipeline, whose shader writes a constant 1.0; the blend
    // constant supplies the colour.
    const WGPUColor green{0, 1, 0, 1};
    wgpuRenderPassEncoderSetBlendConstant(encoder, &green);
    wgpuRenderPassEncoderSetViewport(encoder, 0, 0, 2, 2, 0, 1);
    wgpuRenderPassEncoderSetScissorRect(encoder, 0, 0, 2, 2);
    wgpuRenderPassEncoderDraw(encoder, 3, 1, 0, 0);
}
}  // namespace

// Pushes bytes and then a task that copies them out of the shared buffer. The bytes reach that
// buffer through a staging copy, so the comparison holds only if the copy is encoded before the
// task.
TEST_P(OpExecution, EncoderTasksRunWithTheFrameEncoderAfterTheStagingCopiesTheySaw) {
    TaskReadback readback;
    // Created before recording, because the task needs its destination when the worker runs it.
    readback.rb.buffer = readback_buffer(16);
    EncoderTaskInfo info;
    info.name = "copy out";
    info.callback = &copy_task;
    info.user0 = reinterpret_cast<uint64_t>(&readback);
    const uint64_t type = register_encoder_task_type(info);
    ASSERT_NE(type, 0u);
    begin();
    const uint8_t bytes[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66};
    const Range r = push_verts(bytes, sizeof bytes, 16);
    ASSERT_EQ(r.size, 16u);
    // The payload is the 4-byte offset of the pushed vertices, the same one copy_task reads.
    ASSERT_TRUE(push_encoder_task(type, &r.offset, 4));
    // The EFB goes on in a new pass that loads what the first one left.
    ASSERT_TRUE(test::record_quad(g_pull, -1, -1, 0, 1, 0.5f, test::rgba8(0, 0, 255, 255)));
    const FrameResult f = end_and_read();
    EXPECT_EQ(readback.runs, 1);
    map_and_read(readback.rb, 16);
    EXPECT_EQ(readback.rb.bytes, std::vector<uint8_t>(bytes, bytes + 16));
    EXPECT_TRUE(near_color(f.color.at(5, 5), test::rgba8(0, 0, 255, 255)));
    // The quad covers just the left half, so this texel still holds the first pass's clear colour.
    // It would be lost if the pass after the task did not load the target.
    EXPECT_TRUE(near_color(f.color.at(kW - 5, 5), rgba8f(kClearA)));
    unregister_encoder_task_type(type);
}

// Draws red, then the foreign draw, then blue with the same pipeline as the red. Blue over the
// whole target means that pipeline, viewport and scissor were all set again. With a 2 x 2 viewport
// or scissor left over, the rest would stay red.
TEST_P(OpExecution, AfterACustomDrawTheReplayBindsItsPipelineAndViewportAgain) {
    DrawTypeInfo info;
    info.name = "foreign";
    info.callback = &foreign_draw;
    const uint64_t type = register_draw_type(info);
    ASSERT_NE(type, 0u);
    begin();
    ClearPipelineConfig key;
    key.color = key.alpha = 1;
    const PipelineId foreign = keep_pipeline(clear::create_pipeline(key, current_render_target_layout()));
    WGPURenderPipeline foreign_pipeline;
    WGPURenderPipeline none;
    // Fetches the raw pointer for the payload. The reference stays with g_pipelines, which keeps
    // it until TearDown.
    ASSERT_TRUE(lookup(foreign, foreign_pipeline, none));
    const uint32_t red = test::rgba8(255, 0, 0, 255), blue = test::rgba8(0, 0, 255, 255);
    ASSERT_TRUE(test::record_quad(g_pull, -1, -1, 1, 1, 0.5f, red));
    ASSERT_TRUE(push_custom_draw(type, &foreign_pipeline, sizeof foreign_pipeline));
    ASSERT_TRUE(test::record_quad(g_pull, -1, -1, 1, 1, 0.5f, blue));
    const FrameResult f = end_and_read();
    for (uint32_t y = 0; y < kH; y += 3)
        for (uint32_t x = 0; x < kW; x += 3) ASSERT_EQ(hex(f.color.at(x, y)), hex(blue)) << x << "," << y;
    // The worker has finished the frame by now, so the callback is no longer needed.
    unregister_draw_type(type);
}

// Vulkan on Mesa's CPU driver, and GLES, where the render work runs inline on
// the recording thread.
INSTANTIATE_TEST_SUITE_P(Backends, OpExecution, ::testing::Values(gfx::gpu::kBackendVulkan, gfx::gpu::kBackendOpenGLES),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             // Becomes part of the test's name, where gtest accepts letters,
                             // digits and underscores.
                             return std::string(test::backend_label(info.param));
                         });

// ---- Without the device: the arithmetic that keeps recorded values valid.

TEST(PassReplayValues, ViewportsAreCutOrderedAndReversedOrDropped) {
    // Targets are 64 x 48 here. A negative size is turned round, so left 40 with width -32 becomes
    // x 8, width 32. Depths are clamped, reversed and ordered, so 0.25 to 0.5 becomes 0.5 to 0.75.
    // A viewport wholly outside becomes empty at the far corner, and one with a value that is not
    // finite is refused.
    struct Case {
        ViewportPayload in;
        bool kept;
        ReplayViewport want;
    };
    const Case cases[] = {
        {{8, 8, 32, 16, 0, 1}, true, {8, 8, 32, 16, 0, 1}},
        {{0, 0, 64, 48, 0.25f, 0.5f}, true, {0, 0, 64, 48, 0.5f, 0.75f}},
        {{0, 0, 64, 48, 0.9f, 0.1f}, true, {0, 0, 64, 48, 0.1f, 0.9f}},
        {{0, 0, 64, 48, -1, 3}, true, {0, 0, 64, 48, 0, 1}},
        {{40, 30, -32, -20, 0, 1}, true, {8, 10, 32, 20, 0, 1}},
        {{-16, -8, 100, 100, 0, 1}, true, {0, 0, 64, 48, 0, 1}},
        {{70, 50, 10, 10, 0, 1}, true, {64, 48, 0, 0, 0, 1}},
        {{0, 0, kNaN, 48, 0, 1}, false, {}},
        {{0, 0, 64, 48, kNaN, 1}, false, {}},
        {{-kInf, 0, 64, 48, 0, 1}, false, {}},
    };
    for (const Case& c : cases) {
        // Starts with values that no case expects as a whole, so a field the function forgets to
        // write is noticed.
        ReplayViewport out{1, 2, 3, 4, 0.5f, 0.5f};
        const bool kept = sanitize_viewport(c.in, 64, 48, out);
        const std::string name =
            prism::format("{} {} {} {} {} {}", c.in.left, c.in.top, c.in.width, c.in.height, c.in.znear, c.in.zfar);
        EXPECT_EQ(kept, c.kept) << name;
        // For a refused viewport the return value is the whole result; the output is not looked
        // at.
        if (!c.kept) continue;
        EXPECT_FLOAT_EQ(out.x, c.want.x) << name;
        EXPECT_FLOAT_EQ(out.y, c.want.y) << name;
        EXPECT_FLOAT_EQ(out.width, c.want.width) << name;
        EXPECT_FLOAT_EQ(out.height, c.want.height) << name;
        EXPECT_FLOAT_EQ(out.min_depth, c.want.min_depth) << name;
        EXPECT_FLOAT_EQ(out.max_depth, c.want.max_depth) << name;
    }
}

TEST(PassReplayValues, ScissorsAndCopyRegionsStayInsideTheirTextures) {
    const struct {
        // A scissor starting past the edge is moved to the corner with size 0, which keeps its
        // origin inside the target; the largest possible size is cut to what is left.
        ScissorPayload in, want;
    } scissors[] = {
        {{0, 0, 64, 48}, {0, 0, 64, 48}},
        {{56, 40, 100, 100}, {56, 40, 8, 8}},
        {{70, 60, 10, 10}, {64, 48, 0, 0}},
        {{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0, 0, 64, 48}},
    };
    for (const auto& s : scissors) {
        const ScissorPayload r = clamp_scissor(s.in, 64, 48);
        EXPECT_EQ(std::vector<uint32_t>({r.x, r.y, r.width, r.height}),
                  std::vector<uint32_t>({s.want.x, s.want.y, s.want.width, s.want.height}))
            << s.in.x << "," << s.in.y << " " << s.in.width << "x" << s.in.height;
    }
    // Source 64 x 48, destination 16 x 16.
    const struct {
        int32_t rect[4];
        CopyRegion want;
    } copies[] = {
        {{0, 0, 16, 16}, {0, 0, 0, 0, 16, 16}},          {{24, 16, 32, 32}, {24, 16, 0, 0, 16, 16}},
        {{-8, -4, 16, 16}, {0, 0, 8, 4, 8, 12}},         {{60, 40, 100, 100}, {60, 40, 0, 0, 4, 8}},
        {{-100, 0, 16, 16}, {0, 0, 0, 0, 0, 0}},         {{0, 0, -5, 16}, {0, 0, 0, 0, 0, 0}},
        {{2147483000, 0, 2000, 16}, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : copies) {
        const CopyRegion r = clamp_copy_region(c.rect, 64, 48, 16, 16);
        const std::string name = prism::format("{},{} {}x{}", c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        EXPECT_EQ(r.width, c.want.width) << name;
        EXPECT_EQ(r.height, c.want.height) << name;
        // An empty region copies nothing, so its offsets are left unchecked.
        if (c.want.width == 0) continue;
        EXPECT_EQ(std::vector<uint32_t>({r.src_x, r.src_y, r.dst_x, r.dst_y}),
                  std::vector<uint32_t>({c.want.src_x, c.want.src_y, c.want.dst_x, c.want.dst_y}))
            << name;
    }
}

// Checks the write masks, where red, green and blue are bits 1, 2 and 4 and alpha is 8, and then
// the generated WGSL character by character, so even a change of spacing in the generator has to
// be made here too.
TEST(EfbClearShader, MasksAndFragmentOutputsFollowTheFlags) {
    EXPECT_EQ(clear::color_write_mask(true, false), 7u);
    EXPECT_EQ(clear::color_write_mask(false, true), 8u);
    EXPECT_EQ(clear::color_write_mask(true, true), 15u);
    EXPECT_EQ(clear::color_write_mask(false, false), 0u);

    // A single triangle reaching to -3 and 3 covers the whole of clip space without a vertex
    // buffer. Its z is 0.
    const std::string vertex =
        "\nstruct VertexOutput {\n    @builtin(position) pos: vec4<f32>,\n};\n\n"
        "var<private> pos: array<vec2<f32>, 3> = array<vec2<f32>, 3>(\n    vec2(-1.0, 1.0),\n"
        "    vec2(-1.0, -3.0),\n    vec2(3.0, 1.0),\n);\n\n@vertex\n"
        "fn vs_main(@builtin(vertex_index) vtxIdx: u32) -> VertexOutput {\n    var out: VertexOutput;\n"
        "    out.pos = vec4<f32>(pos[vtxIdx], 0.0, 1.0);\n    return out;\n}\n";
    // Puts the normal target at index 2, which shows that the output's location and name follow
    // the index and are not fixed at 1.
    RenderTargetLayout with_normals;
    with_normals.color_count = 3;
    with_normals.color_kinds[2] = 1;
    ClearPipelineConfig depth_only;
    depth_only.depth = 1;
    // With depth alone the shader has no colour output, but it writes zero to the normal target.
    EXPECT_EQ(clear::build_shader_source(depth_only, with_normals),
              vertex +
                  "\nstruct FragmentOutput {\n    @location(2) normal2: vec4f,\n};\n@fragment\n"
                  "fn fs_main() -> FragmentOutput {\n    var out: FragmentOutput;\n"
                  "    out.normal2 = vec4f(0.0);\n    return out;\n}\n");
    ClearPipelineConfig color_alpha;
    color_alpha.color = color_alpha.alpha = 1;
    // With colour and alpha but no depth it is the other way round: the colour output is there and
    // the normal target is not written.
    EXPECT_EQ(clear::build_shader_source(color_alpha, with_normals),
              vertex +
                  "\nstruct FragmentOutput {\n    @location(0) color: vec4f,\n};\n@fragment\n"
                  "fn fs_main() -> FragmentOutput {\n    var out: FragmentOutput;\n"
                  "    out.color = vec4f(1.0);\n    return out;\n}\n");
    RenderTargetLayout plain;
    plain.color_count = 1;
    // With no normal target either, a depth clear needs no fragment output, and the entry point
    // has an empty body.
    EXPECT_EQ(clear::build_shader_source(depth_only, plain), vertex + "\n@fragment\nfn fs_main() {\n}\n");
}
