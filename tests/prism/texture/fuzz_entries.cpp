/*
 * Feeds raw bytes to the DDS and PNG loaders and traps when an image reported as valid breaks its
 * own size rule, which a fuzzer records as a crash, while rejected input simply returns 0.
 */
#include "tests/prism/texture/fuzz_entries.h"

#include <span>

#include "prism/texture/dds.h"
#include "prism/texture/gx_decode.h"
#include "prism/texture/png_image.h"
#include "prism/texture/texture_format.h"

using namespace prism::texture;

int fuzz_dds(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto info = prism::texture::dds::parse(bytes);
    const ImageData all = prism::texture::dds::load(bytes);
    if (all.valid) {
        // What a loaded image claims must hold: its levels fill its bytes.
        if (!info || all.data.size() != texture_data_size(all.format, all.width, all.height, all.mip_count))
            __builtin_trap();
        // Empty caps select RGBA8 output, so the blocks are decoded; the result is dropped.
        if (all.format == prism::texture::wgpu_format::kBC1RGBAUnorm)
            convert_texture(GX_TF_BC1_PC, all.width, all.height, all.mip_count,
                            ByteSpan{all.data.data(), uint32_t(all.data.size())}, TextureCaps{});
    }
    // The last input byte doubles as the size limit, letting the fuzzer steer it; empty input
    // reads nothing.
    const uint32_t max_dimension = size ? data[size - 1] : 0;
    const ImageData part = prism::texture::dds::load_mip(bytes, max_dimension);
    if (part.valid && part.data.size() != texture_data_size(part.format, part.width, part.height, part.mip_count))
        __builtin_trap();
    return 0;
}

int fuzz_png(const uint8_t* data, size_t size) {
    const ImageData img = prism::texture::png::load(std::span<const uint8_t>(data, size));
    if (img.valid && img.data.size() != size_t(img.width) * img.height * 4) __builtin_trap();
    return 0;
}
