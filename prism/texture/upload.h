#pragma once
// Texture level writes that reach the GPU with the frame being recorded.
#include <cstdint>

#include "prism/webgpu/webgpu.h"

namespace prism::texture {

// Copies `rows_per_image` x depth rows of `bytes_per_row` bytes (the row
// pitch rounded up to 256) into the frame's texture staging range, or into
// an overflow buffer when the range is full, and records the write of that
// level for the render worker. With no frame open the write goes straight
// to the queue. The bytes are taken during the call; the texture gets a
// reference of its own until the write is recorded.
void queue_texture_upload(const uint8_t* data, uint32_t bytes_per_row, uint32_t rows_per_image, WGPUTexture texture,
                          uint32_t mip_level, WGPUExtent3D extent);

struct UploadStats {
    uint64_t staged = 0;    // writes through the staging range
    uint64_t overflow = 0;  // writes through an overflow buffer
    uint64_t direct = 0;    // writes straight to the queue
};
UploadStats upload_stats();

}  // namespace prism::texture
