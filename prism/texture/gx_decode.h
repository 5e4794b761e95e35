#pragma once
// GX texel and palette data (the console's tiled, big-endian layouts) to the
// linear layouts of the WebGPU textures: RGBA8, or 16-bit palette indices
// for the colour-indexed formats. Pure CPU code.
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "prism/texture/texture_format.h"

namespace prism::texture {

// Texture bytes with a length; a length of kUnknownLength is not checked.
struct ByteSpan {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// Bytes whose resize leaves new elements unset: decoders write every texel
// of their output, so zero-filling first would only cost time.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using TextureBytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

// The bytes a conversion reads are gx::tex_buffer_size of the format, size
// and level count (prism/gx/tex_format.h).
struct ConvertedTexture {
    uint32_t format = 0;  // WebGPU format
    uint32_t width = 0, height = 0, mip_count = 0;
    // Empty: no conversion, the caller's bytes are uploaded as they are.
    TextureBytes data;
    bool custom_mips = false;
    // The input was refused (too short for its levels, or a size out of
    // range): there is nothing to upload.
    bool refused = false;
};

ConvertedTexture convert_texture(uint32_t gx_format, uint32_t width, uint32_t height, uint32_t mip_count, ByteSpan data,
                                 TextureCaps caps);
inline ConvertedTexture convert_texture(uint32_t gx_format, uint32_t width, uint32_t height, uint32_t mip_count,
                                        ByteSpan data) {
    return convert_texture(gx_format, width, height, mip_count, data, texture_caps());
}

// GX_TL_IA8 -> IA8 (3), GX_TL_RGB565 -> RGB565 (4), GX_TL_RGB5A3 -> RGB5A3 (5).
uint32_t tlut_texture_format(uint32_t tlut_format);
// Palette entries (big-endian 16-bit) to an RGBA8 row of entry_count texels.
ConvertedTexture convert_tlut(uint32_t texture_format, uint32_t entry_count, ByteSpan data);
// An indexed texture resolved through its palette into RGBA8; indices past
// the palette give transparent black.
ConvertedTexture convert_texture_with_tlut(uint32_t gx_format, uint32_t width, uint32_t height, uint32_t mip_count,
                                           ByteSpan data, uint32_t tlut_format, uint32_t entry_count, ByteSpan palette);

// True when stored RGBA8 levels (packed one after the other) differ from a
// box-filtered pyramid of level 0 by more than a plain downscale would.
bool custom_mips(uint32_t width, uint32_t height, uint32_t mip_count, std::span<const uint8_t> rgba8_levels);

}  // namespace prism::texture
