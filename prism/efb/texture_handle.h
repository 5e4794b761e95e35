#pragma once
// A shared reference to a GPU texture. The record is the texture module's
// (prism/texture/texture.h); the layers below it (EFB copies, the frame's
// render passes) hold textures by this handle without knowing the record.
#include <memory>

namespace prism::texture {

struct TextureRef;
using TextureHandle = std::shared_ptr<TextureRef>;

}  // namespace prism::texture
