#include "prism/gfx/render_target_layout.h"

#include <xxhash.h>

#include <cstring>

namespace prism::gfx {

void rehash_layout(RenderTargetLayout& layout) {
    // The fields pipelines depend on, in a fixed order: what lies past the
    // colour count (and the reserved bytes) never changes the id.
    uint8_t bytes[4 + kMaxColorTargets * 5 + 8];
    size_t n = 0;
    const auto put32 = [&](uint32_t v) {
        std::memcpy(bytes + n, &v, 4);
        n += 4;
    };
    const uint32_t count = layout.color_count < kMaxColorTargets ? layout.color_count : kMaxColorTargets;
    put32(layout.color_count);
    for (uint32_t i = 0; i < count; ++i) {
        bytes[n++] = layout.color_kinds[i];
        put32(layout.color_formats[i]);
    }
    put32(layout.depth_format);
    put32(layout.sample_count);
    layout.id = XXH3_64bits_withSeed(bytes, n, 0);
}

}  // namespace prism::gfx
