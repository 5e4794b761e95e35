/*
 * Moves texture bytes from the caller's memory to a texture level by one of three routes. With a
 * frame open, the rows go into the frame's staging range or, when they do not fit, into a buffer
 * made for this one upload; either way a buffer-to-texture copy is queued as encoder work. Without
 * a frame the queue writes the texture at once. One mutex covers the choice of route, the staging
 * cursor and the queuing, so concurrent writers cannot claim the same staging bytes.
 */
#include "prism/texture/upload.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/webgpu/names.h"
#include "prism/webgpu/ref.h"

extern "C" {
// The standard entry; our WebGPU declarations do not carry it yet.
void wgpuQueueWriteTexture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination, const void* data,
                           size_t dataSize, const WGPUTexelCopyBufferLayout* dataLayout, const WGPUExtent3D* writeSize);
}

namespace prism::texture {

namespace {
constexpr uint64_t kRowAlign = 256;
// Texture writers may run beside the GX command thread.
std::mutex g_mutex;
// Raised under the mutex but read without it, so a snapshot taken during uploads may mix counts
// from different moments.
std::atomic<uint64_t> g_staged{0}, g_overflow{0}, g_direct{0};

// Source rows are tightly packed and destination rows lie `pitch` apart; the padding between them
// is left unwritten.
void copy_rows(uint8_t* dst, uint64_t pitch, const uint8_t* src, uint32_t bytes_per_row, uint64_t rows) {
    for (uint64_t r = 0; r < rows; ++r) std::memcpy(dst + r * pitch, src + r * bytes_per_row, bytes_per_row);
}
}  // namespace

void queue_texture_upload(const uint8_t* data, uint32_t bytes_per_row, uint32_t rows_per_image, WGPUTexture texture,
                          uint32_t mip_level, WGPUExtent3D extent) {
    if (!data || !texture || bytes_per_row == 0 || rows_per_image == 0) return;
    // A depth of 0 counts as one layer when the rows are sized.
    const uint64_t depth = extent.depthOrArrayLayers ? extent.depthOrArrayLayers : 1;
    const uint64_t rows = uint64_t(rows_per_image) * depth;
    // WebGPU wants the row pitch of a buffer-to-texture copy in multiples of 256: a 300-byte row
    // takes 512. The 64-bit sum keeps the rounding from wrapping.
    const uint64_t pitch = (uint64_t(bytes_per_row) + kRowAlign - 1) / kRowAlign * kRowAlign;
    const uint64_t size = pitch * rows;
    WGPUTexelCopyTextureInfo dst{};
    dst.texture = texture;
    dst.mipLevel = mip_level;
    dst.aspect = WGPUTextureAspect_All;

    std::lock_guard<std::mutex> lock(g_mutex);
    gfx::detail::FramePacket* packet = gfx::current_packet();
    if (!packet) {
        // Queue writes have no 256-byte pitch rule, so the caller's tight rows are passed as they
        // are.
        WGPUTexelCopyBufferLayout layout{0, bytes_per_row, rows_per_image};
        wgpuQueueWriteTexture(gfx::gpu::queue(), &dst, data, size_t(uint64_t(bytes_per_row) * rows), &layout, &extent);
        g_direct.fetch_add(1);
        return;
    }
    gfx::StagingWriter& writer = packet->writers[gfx::kRangeTexture];
    // The cursor may stand anywhere, so the start is rounded up: with 700 bytes used, this upload
    // begins at 768.
    const uint64_t start = (writer.used + kRowAlign - 1) / kRowAlign * kRowAlign;
    webgpu::Ref<WGPUBuffer> buffer;
    uint64_t offset = 0;
    // Testing start first keeps the subtraction from wrapping. A writer without mapped memory also
    // takes the overflow route.
    if (writer.data && start <= writer.size && size <= writer.size - start) {
        copy_rows(writer.data + start, pitch, data, bytes_per_row, rows);
        writer.used = start + size;
        // The range lies in the frame's staging buffer at the range's offset,
        // scaled as the buffer is.
        const gfx::RangeLayout& range = gfx::kStagingRanges[gfx::kRangeTexture];
        // If the writer has a quarter of the nominal range size, the range's offset is divided by
        // 4 too, and start is then added unscaled.
        offset = range.offset / (range.size / writer.size) + start;
        buffer = webgpu::share(gfx::staging_buffer(packet->staging_index));
        g_staged.fetch_add(1);
    } else {
        WGPUBufferDescriptor bd{};
        bd.label = webgpu::sv("Texture upload overflow buffer");
        bd.usage = WGPUBufferUsage_CopySrc;
        bd.size = size;
        // Mapping at creation lets the rows be written without waiting for an asynchronous map. It
        // requires a size divisible by 4, which the 256-byte pitch guarantees.
        bd.mappedAtCreation = 1;
        buffer = webgpu::adopt(wgpuDeviceCreateBuffer(gfx::gpu::device(), &bd));
        // On failure the write is dropped and not counted.
        if (!buffer) return;
        void* mapped = wgpuBufferGetMappedRange(buffer, 0, size_t(size));
        if (!mapped) return;
        copy_rows(static_cast<uint8_t*>(mapped), pitch, data, bytes_per_row, rows);
        // A buffer must be unmapped before a submitted command may read it.
        wgpuBufferUnmap(buffer);
        g_overflow.fetch_add(1);
    }
    // Both are held by the work item, also when its frame never encodes it.
    gfx::enqueue_encoder_work([buffer = std::move(buffer), target = webgpu::share(texture), offset, pitch,
                               rows_per_image, dst, extent](WGPUCommandEncoder enc) {
        // dst carries only the raw texture handle; the captured target is what keeps that texture
        // alive until this runs.
        WGPUTexelCopyBufferInfo src{};
        src.buffer = buffer;
        src.layout = WGPUTexelCopyBufferLayout{offset, static_cast<uint32_t>(pitch), rows_per_image};
        wgpuCommandEncoderCopyBufferToTexture(enc, &src, &dst, &extent);
    });
}

UploadStats upload_stats() { return UploadStats{g_staged.load(), g_overflow.load(), g_direct.load()}; }

}  // namespace prism::texture
