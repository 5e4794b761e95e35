/*
 * Creates textures, pipelines and bind groups on the shared WebGPU device, records depth passes,
 * and moves pixels between the CPU and the GPU for the device tests. Callers record into an
 * encoder and then either submit it themselves or hand it to the texture read-back, which finishes
 * and submits it. Device, queue and instance come from gfx::gpu, so the device must be up first.
 * The two waits block on a future whose callback writes to a local of the waiting function.
 */
#include "tests/prism/enhanced/fx_device_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "prism/gfx/gpu.h"
#include "prism/webgpu/names.h"
#include "tests/prism/gfx/gpu_test_util.h"

namespace prism::test {

using webgpu::sv;

webgpu::Ref<WGPUTexture> texture_2d(uint32_t width, uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage) {
    WGPUTextureDescriptor d{};
    d.usage = usage;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {width, height, 1};
    d.format = format;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    return webgpu::adopt(wgpuDeviceCreateTexture(gfx::gpu::device(), &d));
}

webgpu::Ref<WGPUTextureView> view_of(WGPUTexture t) { return webgpu::adopt(wgpuTextureCreateView(t, nullptr)); }

// The size comes from the texture, so `data` must hold width * height * texel_bytes bytes. Queue
// writes take tightly packed rows, with no 256-byte row alignment as in buffer copies, and `data`
// may be freed on return.
void write_texture(WGPUTexture t, const void* data, uint32_t texel_bytes) {
    const uint32_t w = wgpuTextureGetWidth(t), h = wgpuTextureGetHeight(t);
    WGPUTexelCopyTextureInfo dst{};
    dst.texture = t;
    WGPUTexelCopyBufferLayout layout{0, w * texel_bytes, h};
    const WGPUExtent3D extent{w, h, 1};
    wgpuQueueWriteTexture(gfx::gpu::queue(), &dst, data, size_t(w) * h * texel_bytes, &layout, &extent);
}

webgpu::Ref<WGPUCommandEncoder> encoder() {
    return webgpu::adopt(wgpuDeviceCreateCommandEncoder(gfx::gpu::device(), nullptr));
}

void submit(WGPUCommandEncoder enc) {
    auto cmd = webgpu::adopt(wgpuCommandEncoderFinish(enc, nullptr));
    WGPUCommandBuffer cb = cmd;
    wgpuQueueSubmit(gfx::gpu::queue(), 1, &cb);
}

void wait_idle() {
    bool done = false;
    // WaitAnyOnly lets the callback run only inside the wait below, while `done` is still on the
    // stack. The timeout is in nanoseconds: 60 s.
    WGPUQueueWorkDoneCallbackInfo cb{
        nullptr, WGPUCallbackMode_WaitAnyOnly,
        [](WGPUQueueWorkDoneStatus, WGPUStringView, void* ud, void*) { *static_cast<bool*>(ud) = true; }, &done,
        nullptr};
    WGPUFutureWaitInfo wait{wgpuQueueOnSubmittedWorkDone(gfx::gpu::queue(), cb), 0};
    wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wait, 60'000'000'000ull);
}

// Needs a draw of three vertices and no vertex buffer. Indices 0, 1 and 2 give p = (0,0), (2,0)
// and (0,2), hence clip positions (-1,1), (3,1) and (-1,-3), a triangle that contains the whole
// clip square. `z` is pasted into the source with six decimals, so finer differences are lost.
std::string fullscreen_vs(float z) {
    return R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
    let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
    return vec4f(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, )" +
           std::to_string(z) + R"(, 1.0);
}
)";
}

WGPUDepthStencilState depth_state(WGPUTextureFormat format, bool write, WGPUCompareFunction compare) {
    WGPUDepthStencilState ds{};
    ds.format = format;
    ds.depthWriteEnabled = write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
    ds.depthCompare = compare;
    // The three ones are WGPUStencilOperation_Keep, so neither a pass nor a failure changes the
    // stencil.
    ds.stencilFront = ds.stencilBack = {WGPUCompareFunction_Always, 1, 1, 1};
    ds.stencilReadMask = ds.stencilWriteMask = 0xFFFFFFFFu;
    return ds;
}

webgpu::Ref<WGPURenderPipeline> make_pipeline(const std::string& wgsl, const WGPUColorTargetState* color,
                                              const WGPUDepthStencilState* depth,
                                              webgpu::Ref<WGPUBindGroupLayout>* texture_layout) {
    auto m = webgpu::adopt(wgsl_module(wgsl));
    WGPUFragmentState fs{};
    fs.module = m;
    fs.entryPoint = sv("fs");
    fs.targetCount = color ? 1 : 0;
    fs.targets = color;
    WGPURenderPipelineDescriptor rd{};
    // Held outside the `if` because rd.layout is a bare handle that must still be valid when the
    // pipeline is created. When no texture layout is asked for, rd.layout stays null and the
    // layout is derived from the shader.
    webgpu::Ref<WGPUPipelineLayout> layout;
    if (texture_layout) {
        WGPUBindGroupLayoutEntry le{};
        le.binding = 0;
        le.visibility = WGPUShaderStage_Fragment;
        // Unfilterable float admits R32Float textures without a device feature. The group has no
        // sampler, so the shader has to read with textureLoad.
        le.texture.sampleType = WGPUTextureSampleType_UnfilterableFloat;
        le.texture.viewDimension = WGPUTextureViewDimension_2D;
        WGPUBindGroupLayoutDescriptor ld{};
        ld.entryCount = 1;
        ld.entries = &le;
        *texture_layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(gfx::gpu::device(), &ld));
        WGPUBindGroupLayout bgl = *texture_layout;
        WGPUPipelineLayoutDescriptor pd{};
        pd.bindGroupLayoutCount = 1;
        pd.bindGroupLayouts = &bgl;
        layout = webgpu::adopt(wgpuDeviceCreatePipelineLayout(gfx::gpu::device(), &pd));
        rd.layout = layout;
    }
    rd.vertex.module = m;
    rd.vertex.entryPoint = sv("vs");
    rd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    rd.depthStencil = depth;
    rd.multisample.count = 1;
    rd.multisample.mask = 0xFFFFFFFFu;
    rd.fragment = &fs;
    return webgpu::adopt(wgpuDeviceCreateRenderPipeline(gfx::gpu::device(), &rd));
}

webgpu::Ref<WGPUBindGroup> texture_group(WGPUBindGroupLayout layout, WGPUTextureView view) {
    WGPUBindGroupEntry e{};
    e.binding = 0;
    e.textureView = view;
    WGPUBindGroupDescriptor bd{};
    bd.layout = layout;
    bd.entryCount = 1;
    bd.entries = &e;
    return webgpu::adopt(wgpuDeviceCreateBindGroup(gfx::gpu::device(), &bd));
}

void depth_pass(WGPUCommandEncoder enc, WGPUTextureView target, float clear, WGPURenderPipeline pipeline,
                WGPUBindGroup group) {
    // No stencil operations are given, so `target` needs a depth-only format such as Depth32Float;
    // a format with stencil fails validation here.
    WGPURenderPassDepthStencilAttachment da{};
    da.view = target;
    da.depthLoadOp = WGPULoadOp_Clear;
    da.depthStoreOp = WGPUStoreOp_Store;
    da.depthClearValue = clear;
    WGPURenderPassDescriptor rp{};
    rp.depthStencilAttachment = &da;
    auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(enc, &rp));
    if (pipeline) {
        wgpuRenderPassEncoderSetPipeline(pass, pipeline);
        if (group) wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    }
    wgpuRenderPassEncoderEnd(pass);
}

webgpu::Ref<WGPURenderPipeline> glow_source_pipeline(float depth, const float color[4]) {
    const std::string wgsl = fullscreen_vs(depth) + "@fragment fn fs() -> @location(0) vec4f { return vec4f(" +
                             std::to_string(color[0]) + ", " + std::to_string(color[1]) + ", " +
                             std::to_string(color[2]) + ", " + std::to_string(color[3]) + "); }";
    const WGPUDepthStencilState ds =
        depth_state(gfx::gpu::graphics_config().depth_format, false, WGPUCompareFunction_GreaterEqual);
    // Source and destination both count in full: two overlapping sources of red 1.0 give 2.0,
    // which the float target holds unclamped.
    WGPUBlendState add{};
    add.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One};
    add.alpha = add.color;
    WGPUColorTargetState target{};
    target.format = WGPUTextureFormat_RGBA16Float;
    target.blend = &add;
    target.writeMask = WGPUColorWriteMask_All;
    return make_pipeline(wgsl, &target, &ds);
}

// `buf` needs MapRead usage. The pointer holds until the caller unmaps the buffer. A failed map is
// recorded as a test failure or answered with null, so check the result before reading.
const uint8_t* map_read(WGPUBuffer buf, uint64_t size) {
    bool ok = false;
    WGPUBufferMapCallbackInfo info{nullptr, WGPUCallbackMode_WaitAnyOnly,
                                   [](WGPUMapAsyncStatus s, WGPUStringView, void* ud, void*) {
                                       *static_cast<bool*>(ud) = s == WGPUMapAsyncStatus_Success;
                                   },
                                   &ok, nullptr};
    WGPUFutureWaitInfo wait{wgpuBufferMapAsync(buf, WGPUMapMode_Read, 0, size, info), 0};
    EXPECT_EQ(wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wait, 10'000'000'000ull), WGPUWaitStatus_Success);
    if (!ok) return nullptr;
    return static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buf, 0, size));
}

std::vector<uint8_t> read_texture(WGPUCommandEncoder enc, WGPUTexture t, uint32_t texel_bytes) {
    const uint32_t w = wgpuTextureGetWidth(t), h = wgpuTextureGetHeight(t);
    // Texture-to-buffer copies need rows at multiples of 256 bytes: 160 texels of 4 bytes are 640,
    // rounded up to 768.
    const uint32_t pitch = (w * texel_bytes + 255) / 256 * 256;
    WGPUBufferDescriptor bd{};
    bd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    bd.size = uint64_t(pitch) * h;
    auto buf = webgpu::adopt(wgpuDeviceCreateBuffer(gfx::gpu::device(), &bd));
    WGPUTexelCopyTextureInfo src{};
    src.texture = t;
    WGPUTexelCopyBufferInfo dst{};
    dst.buffer = buf;
    dst.layout = {0, pitch, h};
    const WGPUExtent3D extent{w, h, 1};
    wgpuCommandEncoderCopyTextureToBuffer(enc, &src, &dst, &extent);
    submit(enc);
    std::vector<uint8_t> out(size_t(w) * h * texel_bytes);
    const uint8_t* p = map_read(buf, bd.size);
    // After a failed map the result still has its full size, filled with zeros, so callers can
    // index it.
    if (!p) return out;
    // Drops the padding at the end of the mapped rows.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&out[size_t(y) * w * texel_bytes], p + size_t(y) * pitch, w * texel_bytes);
    wgpuBufferUnmap(buf);
    return out;
}

float half_to_float(uint16_t h) {
    // A normal value is (1024 + man) * 2^(exp - 25), where 25 is the exponent bias 15 plus the 10
    // mantissa bits: 0x3C00 has exp 15 and man 0, so 1024 * 2^-10 = 1. Exponent 0 has no implicit
    // leading bit, so 0x0001 is 2^-24.
    const uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 31, man = h & 1023;
    float v;
    if (exp == 0) v = std::ldexp(float(man), -24);
    else if (exp == 31) v = man ? NAN : INFINITY;
    else v = std::ldexp(float(man | 1024), int(exp) - 25);
    return sign ? -v : v;
}

}  // namespace prism::test
