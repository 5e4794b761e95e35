#pragma once
// PNG files (through libpng) as RGBA8.
#include <cstdint>
#include <filesystem>
#include <span>

#include "prism/texture/image_data.h"

namespace prism::texture::png {

ImageData load(std::span<const uint8_t> bytes);
ImageData load_file(const std::filesystem::path& path);

}  // namespace prism::texture::png
