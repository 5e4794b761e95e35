#pragma once
// The layout of a render pass's targets, as pipelines are built for it. The
// record is hashed into pipeline ids and stored in the cache files, so its
// byte layout is a stored format: 152 bytes, the layout id first, every
// unused byte zero.
#include <cstddef>
#include <cstdint>

namespace prism::gfx {

inline constexpr uint32_t kMaxColorTargets = 8;

struct RenderTargetLayout {
    uint64_t id = 0;  // rehash_layout
    uint32_t color_count = 0;
    uint32_t color_formats[kMaxColorTargets] = {};  // WGPUTextureFormat values
    uint8_t color_kinds[kMaxColorTargets] = {};     // 1 marks the scene-normals output
    uint32_t depth_format = 0;
    uint32_t sample_count = 1;
    uint8_t reserved[92] = {};
};
static_assert(sizeof(RenderTargetLayout) == 152);
static_assert(offsetof(RenderTargetLayout, color_count) == 8);

// Recomputes `layout.id`: XXH3-64 (seed 0) over the colour count (4 bytes),
// each used colour target's kind (1 byte) and format (4 bytes), the depth
// format and the sample count (4 bytes each), little-endian.
void rehash_layout(RenderTargetLayout& layout);

}  // namespace prism::gfx
