/*
 * Answers size and format questions about WebGPU textures with plain arithmetic; the only state is
 * one atomic word of device caps. A block description packed into 32 bits is the common currency:
 * texture_format_info builds it, and the data size and alignment checks unpack it again. The
 * choice of format for a GX texture takes the caps as an argument, so its result depends on
 * nothing else.
 */
#include "prism/texture/texture_format.h"

#include <algorithm>
#include <atomic>

#include "prism/base/log.h"

namespace prism::texture {

namespace {
constexpr LogModule kLog{"prism::gfx"};
std::atomic<uint32_t> g_caps{0};

// BC1 packs to 0x01080404: 4x4 blocks, 8 bytes each, compressed flag in byte 3. Each size must fit
// in 8 bits or it would spill into the next field.
constexpr uint32_t pack(uint32_t bw, uint32_t bh, uint32_t bytes, bool compressed) {
    return bw | bh << 8 | bytes << 16 | (compressed ? 1u : 0u) << 24;
}

// Block sizes of the ASTC formats, in numbering order.
constexpr uint8_t kAstcBlocks[14][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                        {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
}  // namespace

TextureCaps texture_caps() {
    // Both flags come from one load, so a reader never sees one new and one old flag.
    const uint32_t v = g_caps.load(std::memory_order_relaxed);
    return TextureCaps{(v & 1) != 0, (v & 2) != 0};
}
void set_texture_caps(TextureCaps caps) { g_caps.store((caps.bc ? 1u : 0u) | (caps.swizzle ? 2u : 0u)); }

uint32_t texture_format_info(uint32_t format) {
    using namespace wgpu_format;
    switch (format) {
        case kR8Unorm:
            return pack(1, 1, 1, false);
        case kR16Sint:
        case kRG8Unorm:
            return pack(1, 1, 2, false);
        case kR32Float:
        case kRGBA8Unorm:
        case kBGRA8Unorm:
            return pack(1, 1, 4, false);
        case kBC1RGBAUnorm:
            return pack(4, 4, 8, true);
        case kBC3RGBAUnorm:
        case kBC5RGUnorm:
        case kBC7RGBAUnorm:
            return pack(4, 4, 16, true);
        default:
            break;
    }
    // The numbering alternates Unorm and UnormSrgb, so halving the distance gives the table row:
    // 95 - 68 = 27, and 27 / 2 = 13, the 12x12 entry.
    if (format >= kASTC4x4Unorm && format <= kASTC12x12UnormSrgb) {
        const uint8_t* b = kAstcBlocks[(format - kASTC4x4Unorm) / 2];
        return pack(b[0], b[1], 16, true);
    }
    // No return follows, so this path relies on log_fatal not coming back.
    log_fatal(kLog, "unimplemented texture format {}", format);
}

// An 8x8 BC1 texture with 4 levels takes 32 + 8 + 8 + 8 = 56 bytes, since the 2x2 and 1x1 levels
// still fill a whole block.
uint64_t texture_data_size(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count) {
    if (width == 0 || height == 0) return 0;
    const uint32_t info = texture_format_info(format);
    const uint64_t bw = info & 0xFF, bh = (info >> 8) & 0xFF, bytes = (info >> 16) & 0xFF;
    uint64_t total = 0;
    for (uint32_t i = 0; i < mip_count; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined, so such levels are taken as 1x1
        // directly.
        const uint64_t w = i < 32 ? std::max<uint64_t>(width >> i, 1) : 1;
        const uint64_t h = i < 32 ? std::max<uint64_t>(height >> i, 1) : 1;
        // Sizes from files are checked here: saturate instead of wrapping.
        const unsigned __int128 level = static_cast<unsigned __int128>((w + bw - 1) / bw) * ((h + bh - 1) / bh) * bytes;
        if (level > UINT64_MAX - total) return UINT64_MAX;
        total += static_cast<uint64_t>(level);
    }
    return total;
}

bool is_block_aligned(uint32_t format, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return false;
    const uint32_t info = texture_format_info(format);
    // Uncompressed formats have 1x1 blocks, so any nonzero size is aligned.
    if ((info >> 24) == 0) return true;
    return width % (info & 0xFF) == 0 && height % ((info >> 8) & 0xFF) == 0;
}

uint32_t gx_texture_format(uint32_t gx_format, TextureCaps caps) {
    using namespace wgpu_format;
    switch (gx_format) {
        case GX_TF_C4:
        case GX_TF_C8:
        case GX_TF_C14X2:
            return kR16Sint;
        case GX_TF_R8_PC:
            // The caps change the texel size as well: R8 takes 1 byte per texel with swizzle and 4
            // without.
            return caps.swizzle ? kR8Unorm : kRGBA8Unorm;
        case GX_TF_RG8_PC:
            return caps.swizzle ? kRG8Unorm : kRGBA8Unorm;
        case GX_TF_BC1_PC:
            return caps.bc ? kBC1RGBAUnorm : kRGBA8Unorm;
        default:
            return kRGBA8Unorm;
    }
}

// 640x480 gives 10: nine halvings bring 640 to 1, plus the base level. A 0x0 size still gives 1.
uint32_t max_mip_count(uint32_t width, uint32_t height) {
    uint32_t m = std::max(width, height), n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

}  // namespace prism::texture
