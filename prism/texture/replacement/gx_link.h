#pragma once
// The registry as the GX texture cache asks it (prism/draw/texture_cache.h):
// installed when the GX side of graphics starts.
#include "prism/draw/texture_cache.h"
#include "prism/texture/replacement/runtime_key.h"

namespace prism::texture::replacement {

draw::TextureReplacements* gx_replacements();

// The runtime key of the GX side's key record.
RuntimeKey runtime_key(const draw::ReplacementKey& key);

}  // namespace prism::texture::replacement
