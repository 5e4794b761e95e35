/*
 * Moves test pictures between plain RGBA bytes in memory and the GPU, so that a test can compare
 * what the post-process chain drew byte by byte. One function uploads a picture into the current
 * frame buffer. The other records the chain and its final draw into an offscreen target, submits
 * once, then waits for the queue or maps a buffer to get the pixels. The device must be up first,
 * and the upload must come before the run that is to see it.
 */
#include "tests/prism/gfx/postfx_rig.h"

#include <cstring>

#include "prism/gfx/postfx.h"
#include "prism/webgpu/names.h"
#include "prism/webgpu/ref.h"

namespace prism::test {

namespace {

using webgpu::sv;

bool bgra() { return gfx::gpu::graphics_config().surface.format == WGPUTextureFormat_BGRA8Unorm; }

// Swapping bytes 0 and 2 undoes itself, so the same function serves upload and readback. The bound
// i + 3 leaves an incomplete last pixel alone.
void swap_red_blue(std::vector<uint8_t>& px) {
    for (size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
}

}  // namespace

bool put_frame_buffer(const Picture& picture) {
    const gfx::gpu::RenderTexture fb = gfx::gpu::current_frame_buffer();
    if (!fb.texture || fb.size.width != picture.width || fb.size.height != picture.height) return false;
    std::vector<uint8_t> px = picture.rgba;
    if (bgra()) swap_red_blue(px);
    WGPUTexelCopyTextureInfo dst{fb.texture, 0, {0, 0, 0}, WGPUTextureAspect_All};
    // A queue write takes tightly packed rows, unlike the texture-to-buffer copy in run_chain.
    WGPUTexelCopyBufferLayout layout{0, picture.width * 4, picture.height};
    WGPUExtent3D size{picture.width, picture.height, 1};
    wgpuQueueWriteTexture(gfx::gpu::queue(), &dst, px.data(), px.size(), &layout, &size);
    return true;
}

ChainRun run_chain(uint32_t width, uint32_t height, const float viewport[4], bool read_back) {
    WGPUDevice dev = gfx::gpu::device();
    WGPUTextureDescriptor td{};
    td.label = sv("chain test target");
    td.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {width, height, 1};
    td.format = gfx::gpu::graphics_config().surface.format;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    const auto target = webgpu::adopt(wgpuDeviceCreateTexture(dev, &td));
    const auto view = webgpu::adopt(wgpuTextureCreateView(target, nullptr));
    // WebGPU wants each row of a texture-to-buffer copy to start at a multiple of 256 bytes: 64
    // pixels are 256 bytes and stay 256, 65 are 260 and become 512.
    const uint32_t pitch = (width * 4 + 255) / 256 * 256;
    WGPUBufferDescriptor bd{};
    bd.label = sv("chain test readback");
    bd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    bd.size = uint64_t(pitch) * height;
    const auto buffer = webgpu::adopt(wgpuDeviceCreateBuffer(dev, &bd));

    WGPUCommandEncoderDescriptor ed{};
    const auto encoder = webgpu::adopt(wgpuDeviceCreateCommandEncoder(dev, &ed));
    ChainRun run;
    // This has to come before the target's pass is opened, as an encoder can have only one pass
    // open at a time.
    run.drawn = gfx::postfx::render(encoder, viewport);
    {
        const auto pass = gfx::gpu::begin_single_target_pass(encoder, view, "chain test pass", "chain test");
        wgpuRenderPassEncoderSetViewport(pass, viewport[0], viewport[1], viewport[2], viewport[3], 0, 1);
        if (run.drawn) gfx::postfx::draw_final_pass(pass);
        wgpuRenderPassEncoderEnd(pass);
    }
    WGPUTexelCopyTextureInfo src{target, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUTexelCopyBufferInfo dst{{0, pitch, height}, buffer};
    WGPUExtent3D ext{width, height, 1};
    if (read_back) wgpuCommandEncoderCopyTextureToBuffer(encoder, &src, &dst, &ext);
    WGPUCommandBufferDescriptor cd{};
    const auto commands = webgpu::adopt(wgpuCommandEncoderFinish(encoder, &cd));
    const WGPUCommandBuffer list[1] = {commands};
    wgpuQueueSubmit(gfx::gpu::queue(), 1, list);
    if (!read_back) {
        WGPUQueueWorkDoneCallbackInfo done{nullptr, WGPUCallbackMode_WaitAnyOnly,
                                           [](WGPUQueueWorkDoneStatus, WGPUStringView, void*, void*) {}, nullptr,
                                           nullptr};
        WGPUFutureWaitInfo wait{wgpuQueueOnSubmittedWorkDone(gfx::gpu::queue(), done), 0};
        wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wait, UINT64_MAX);
        return run;
    }

    // Starts as an error, so a wait that ends without the callback having run counts as a failed
    // map.
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
    WGPUBufferMapCallbackInfo cb{
        nullptr, WGPUCallbackMode_WaitAnyOnly,
        [](WGPUMapAsyncStatus s, WGPUStringView, void* ud, void*) { *static_cast<WGPUMapAsyncStatus*>(ud) = s; },
        &status, nullptr};
    WGPUFutureWaitInfo wait{wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, bd.size, cb), 0};
    wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wait, UINT64_MAX);
    // A failed map leaves the picture empty with width 0, while drawn still holds render's answer.
    if (status != WGPUMapAsyncStatus_Success) return run;
    const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, bd.size));
    run.picture.width = width;
    run.picture.height = height;
    run.picture.rgba.resize(size_t(width) * height * 4);
    // Copies row by row to drop the padding at each row's end.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&run.picture.rgba[size_t(y) * width * 4], p + size_t(y) * pitch, size_t(width) * 4);
    wgpuBufferUnmap(buffer);
    if (bgra()) swap_red_blue(run.picture.rgba);
    return run;
}

}  // namespace prism::test
