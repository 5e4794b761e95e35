#include "prism/gfx/render_target_layout.h"

#include <xxhash.h>

namespace prism::gfx {

void rehash_layout(RenderTargetLayout& layout) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&layout);
    layout.id = XXH3_64bits_withSeed(bytes + sizeof(layout.id), sizeof(layout) - sizeof(layout.id), 0);
}

}  // namespace prism::gfx
