#pragma once
// DDS files: replacement textures read whole or from a chosen level, and
// RGBA8 dumps written uncompressed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "prism/texture/image_data.h"

namespace prism::texture::dds {

inline constexpr uint32_t kHeaderSize = 128;
inline constexpr uint32_t kDx10HeaderSize = 148;

struct Info {
    uint32_t format = 0;  // WebGPU format
    uint32_t data_offset = 0;
    uint32_t width = 0, height = 0, mip_count = 0;
};

std::optional<Info> parse(std::span<const uint8_t> bytes);
ImageData load(std::span<const uint8_t> bytes);
ImageData load_file(const std::filesystem::path& path);
// Levels from the first one whose width and height are both at most
// max_dimension.
ImageData load_mip(std::span<const uint8_t> bytes, uint32_t max_dimension);
ImageData load_file_mip(const std::filesystem::path& path, uint32_t max_dimension);

bool write_rgba8_file(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      std::span<const uint8_t> pixels);

}  // namespace prism::texture::dds
