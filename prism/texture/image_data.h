#pragma once
// Pixels read from an image file, ready for a texture upload.
#include <cstdint>
#include <vector>

namespace prism::texture {

struct ImageData {
    uint32_t format = 0;  // WebGPU format
    uint32_t width = 0, height = 0, mip_count = 0;
    std::vector<uint8_t> data;  // every level, packed one after the other
    bool valid = false;
    // From the mip loaders: the first level returned is level 0.
    bool is_base_level = false;
};

}  // namespace prism::texture
