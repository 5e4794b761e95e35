#pragma once
// GX texture formats: the numbers GXInitTexObj and GXSetTexCopyDst take,
// with the host formats prism adds, and the one table of how each format
// lays out its texels. Every size of texture data in guest memory (the SDK's
// GXGetTexBufferSize, the texture cache's reads, the decoders' input checks)
// is computed from this table.
#include <algorithm>
#include <cstdint>

namespace prism::gx {

enum GXTexFmt : uint32_t {
    GX_TF_I4 = 0x0,
    GX_TF_I8 = 0x1,
    GX_TF_IA4 = 0x2,
    GX_TF_IA8 = 0x3,
    GX_TF_RGB565 = 0x4,
    GX_TF_RGB5A3 = 0x5,
    GX_TF_RGBA8 = 0x6,
    GX_TF_C4 = 0x8,
    GX_TF_C8 = 0x9,
    GX_TF_C14X2 = 0xA,
    GX_TF_CMPR = 0xE,
    // Formats EFB copies write (GXSetTexCopyDst).
    GX_TF_Z8 = 0x11,
    GX_TF_Z16 = 0x13,
    GX_TF_Z24X8 = 0x16,
    GX_CTF_R4 = 0x20,
    GX_CTF_RA4 = 0x22,
    GX_CTF_RA8 = 0x23,
    GX_CTF_YUVA8 = 0x26,
    GX_CTF_A8 = 0x27,
    GX_CTF_R8 = 0x28,
    GX_CTF_G8 = 0x29,
    GX_CTF_B8 = 0x2A,
    GX_CTF_RG8 = 0x2B,
    GX_CTF_GB8 = 0x2C,
    GX_CTF_Z4 = 0x30,
    GX_CTF_Z8M = 0x39,
    GX_CTF_Z8L = 0x3A,
    GX_CTF_Z16L = 0x3C,
    // Host layouts: linear texels, or BC1 blocks (little-endian).
    GX_TF_R8_PC = 0x41,
    GX_TF_RG8_PC = 0x43,
    GX_TF_RGBA8_PC = 0x46,
    GX_TF_BC1_PC = 0x4E,
};
enum GXTlutFmt : uint32_t { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };

// How the texels of a format lie in memory: blocks of width x height texels
// of `bytes` bytes each, left to right, then top to bottom; a partial block
// at the right or bottom edge takes a whole one. A linear layout is a 1x1
// block.
struct TexBlock {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes = 0;    // 0: no known layout
    bool sampled = false;  // prism reads textures of this format
    bool host = false;     // a host layout, not the console's tiles
};

constexpr TexBlock tex_block(uint32_t format) {
    switch (format) {
        case GX_TF_I4:
        case GX_TF_C4:
        case GX_TF_CMPR:
            return {8, 8, 32, true};
        case GX_TF_I8:
        case GX_TF_IA4:
        case GX_TF_C8:
            return {8, 4, 32, true};
        case GX_TF_IA8:
        case GX_TF_RGB565:
        case GX_TF_RGB5A3:
        case GX_TF_C14X2:
            return {4, 4, 32, true};
        case GX_TF_RGBA8:
            return {4, 4, 64, true};
        case GX_CTF_R4:
        case GX_CTF_Z4:
            return {8, 8, 32};
        case GX_TF_Z8:
        case GX_CTF_RA4:
        case GX_CTF_A8:
        case GX_CTF_R8:
        case GX_CTF_G8:
        case GX_CTF_B8:
        case GX_CTF_Z8M:
        case GX_CTF_Z8L:
            return {8, 4, 32};
        case GX_TF_Z16:
        case GX_CTF_RA8:
        case GX_CTF_RG8:
        case GX_CTF_GB8:
        case GX_CTF_Z16L:
            return {4, 4, 32};
        case GX_TF_Z24X8:
            return {4, 4, 64};
        case GX_TF_R8_PC:
            return {1, 1, 1, true, true};
        case GX_TF_RG8_PC:
            return {1, 1, 2, true, true};
        case GX_TF_RGBA8_PC:
            return {1, 1, 4, true, true};
        case GX_TF_BC1_PC:
            return {4, 4, 8, true, true};
        default:
            return {};
    }
}

// Bytes of one width x height level in whole blocks of `block`.
constexpr uint64_t tex_level_size(const TexBlock& block, uint64_t width, uint64_t height) {
    return (width + block.width - 1) / block.width * ((height + block.height - 1) / block.height) * block.bytes;
}

// Bytes of a texture prism reads: `levels` levels from width x height, each
// level half the size of the one before (at least 1x1). 0 when width,
// height or levels is 0, or for a format prism does not read.
inline uint64_t tex_buffer_size(uint32_t format, uint32_t width, uint32_t height, uint32_t levels) {
    const TexBlock block = tex_block(format);
    if (!width || !height || !levels || !block.sampled) return 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        const uint32_t shift = std::min<uint32_t>(i, 31);
        total += tex_level_size(block, std::max<uint32_t>(1, width >> shift), std::max<uint32_t>(1, height >> shift));
    }
    return total;
}

// Colour-indexed formats: their texels are palette indices.
constexpr bool is_color_indexed(uint32_t format) {
    return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}

// Copy formats that read the EFB's depth.
constexpr bool is_depth_copy_format(uint32_t format) {
    switch (format) {
        case GX_TF_Z8:
        case GX_TF_Z16:
        case GX_TF_Z24X8:
        case GX_CTF_Z4:
        case GX_CTF_Z8M:
        case GX_CTF_Z8L:
        case GX_CTF_Z16L:
            return true;
        default:
            return false;
    }
}

}  // namespace prism::gx
