/*
 * Converts GX textures and palettes from console memory layout into linear, tightly packed pixels
 * for upload. convert_texture checks size and length, then decodes level by level: each decoder
 * returns where the next level's source starts, while the output pointer moves on by the level's
 * real texels. Colour formats become RGBA8 and indexed formats 16-bit indices, which
 * convert_texture_with_tlut joins with a palette decoded by convert_tlut. Bad sizes or short data
 * give a result marked refused, but an unknown format is fatal. The shared state is the countdown
 * that limits warnings, an atomic.
 */
#include "prism/texture/gx_decode.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "prism/base/log.h"

namespace prism::texture {

static_assert(std::endian::native == std::endian::little, "texel stores assume a little-endian host");

namespace {

constexpr LogModule kLog{"prism::gfx"};
constexpr uint32_t kMaxMipCount = 16;

// Refusals can repeat for every load of the same bad texture.
std::atomic<int> g_warnings_left{32};
template <typename... Args>
void warn_bounded(format_string<Args...> text, const Args&... args) {
    // The counter keeps falling below zero, so exactly the first 32 calls log, whichever threads
    // make them. Relaxed order is enough because no other data depends on it.
    if (g_warnings_left.fetch_sub(1, std::memory_order_relaxed) > 0) log_report(kLog, kLogWarning, text, args...);
}

inline uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
inline uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
// Red sits in the lowest byte, so storing the word on a little-endian host writes the bytes in the
// order R, G, B, A.
inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Widening repeats the top bits in the low ones, so that both ends of the range are reached:
// x5(31) is 248 | 7 = 255 and x5(16) is 128 | 4 = 132. A plain shift would stop at 248.
inline uint32_t x5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t x6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t x3(uint32_t v) { return (v << 5) | (v << 2) | (v >> 1); }

inline uint32_t rgb565(uint32_t v) { return rgba(x5(v >> 11), x6((v >> 5) & 0x3F), x5(v & 0x1F), 255); }
// The top bit selects the layout: set, the texel is opaque with five bits a channel; clear, it has
// three bits of alpha and four a channel. 0x3F00 has it clear, so alpha is x3(3) = 109, red is 15
// * 0x11 = 255, and green and blue are 0.
inline uint32_t rgb5a3(uint32_t v) {
    if (v & 0x8000) return rgba(x5((v >> 10) & 0x1F), x5((v >> 5) & 0x1F), x5(v & 0x1F), 255);
    return rgba(((v >> 8) & 0xF) * 0x11, ((v >> 4) & 0xF) * 0x11, (v & 0xF) * 0x11, x3((v >> 12) & 7));
}
inline uint32_t ia8(uint32_t v) {  // high byte alpha, low byte intensity
    const uint32_t i = v & 0xFF;
    return rgba(i, i, i, v >> 8);
}

// Kept apart, with unaliased pointers, so the loop becomes vector code.
void expand_r8(const uint8_t* __restrict src, uint8_t* __restrict out, uint64_t texels) {
    for (uint64_t i = 0; i < texels; ++i) {
        const uint8_t v = src[i];
        out[4 * i] = v, out[4 * i + 1] = v, out[4 * i + 2] = v, out[4 * i + 3] = v;
    }
}

// The short side stays at 1 while the long one keeps halving: 8x2 is followed by 4x1, 2x1 and 1x1.
inline uint32_t level_dim(uint32_t v, uint32_t level) { return std::max<uint32_t>(v >> level, 1); }

uint64_t output_texels(uint32_t w, uint32_t h, uint32_t mips) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < mips; ++i) n += uint64_t(level_dim(w, i)) * level_dim(h, i);
    return n;
}

// Walks the tiles of one level of a tiled format (its block from the format
// table); texel(tile, index in tile) gives the value stored as OutBytes
// bytes per texel. Texels of partial tiles outside the image are skipped.
template <uint32_t Format, uint32_t OutBytes, typename Texel>
const uint8_t* decode_tiles(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* out, Texel texel) {
    constexpr gx::TexBlock kBlock = gx::tex_block(Format);
    static_assert(kBlock.sampled && !kBlock.host);
    constexpr uint32_t TW = kBlock.width, TH = kBlock.height, TB = kBlock.bytes;
    // Rounded up, as the source stores whole tiles. With 8x4 tiles a 10x10 level takes 2 by 3 of
    // them; the last column then supplies xn = 2 texels a row and the last row yn = 2 rows.
    const uint32_t tiles_x = (w + TW - 1) / TW, tiles_y = (h + TH - 1) / TH;
    for (uint32_t ty = 0; ty < tiles_y; ++ty) {
        const uint32_t y0 = ty * TH, yn = std::min(TH, h - y0);
        // The source moves on by a full tile even when part of it is cut off; otherwise the next
        // tile, and the next level, would be read from the wrong place.
        for (uint32_t tx = 0; tx < tiles_x; ++tx, src += TB) {
            const uint32_t x0 = tx * TW, xn = std::min(TW, w - x0);
            for (uint32_t y = 0; y < yn; ++y) {
                uint8_t* row = out + (size_t(y0 + y) * w + x0) * OutBytes;
                for (uint32_t x = 0; x < xn; ++x) {
                    // The index uses the full tile width, not xn, because cut-off texels still
                    // take up room in the source.
                    if constexpr (OutBytes == 4) store32(row + x * 4, texel(src, y * TW + x));
                    else store16(row + x * 2, static_cast<uint16_t>(texel(src, y * TW + x)));
                }
            }
        }
    }
    return src;
}

// Four-entry palette of a CMPR sub-block or a BC1 block. They differ in
// two ways: CMPR weights its in-between colours 5/8 and 3/8 and keeps the
// average colour in the transparent entry; BC1 weights them 2/3 and 1/3, as
// the format (and a device that samples BC1 itself) does, and its
// transparent entry is black.
inline void block_palette(uint32_t c0, uint32_t c1, bool bc1, uint32_t pal[4]) {
    const uint32_t p0 = rgb565(c0), p1 = rgb565(c1);
    pal[0] = p0;
    pal[1] = p1;
    auto ch = [](uint32_t v, int s) { return (v >> s) & 0xFF; };
    // The raw 565 values decide the mode, not the expanded colours, and equal values take the
    // other branch.
    if (c0 > c1) {
        uint32_t a = 0, b = 0;
        for (int s = 0; s < 24; s += 8) {
            const uint32_t x = ch(p0, s), y = ch(p1, s);
            // For channel values 255 and 0, CMPR gives 1275 >> 3 = 159 here and 765 >> 3 = 95
            // below; BC1 gives 170 and 85.
            a |= (bc1 ? (2 * x + y) / 3 : (5 * x + 3 * y) >> 3) << s;
            b |= (bc1 ? (x + 2 * y) / 3 : (3 * x + 5 * y) >> 3) << s;
        }
        pal[2] = a | 0xFF000000u;
        pal[3] = b | 0xFF000000u;
    } else {
        uint32_t m = 0;
        for (int s = 0; s < 24; s += 8) m |= ((ch(p0, s) + ch(p1, s)) >> 1) << s;
        pal[2] = m | 0xFF000000u;
        // The loop above fills just the three colour bytes, so m has alpha 0 and CMPR's last entry
        // is the average colour, fully transparent.
        pal[3] = bc1 ? 0u : m;
    }
}

const uint8_t* decode_cmpr(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* out) {
    const uint32_t tiles_x = (w + 7) / 8, tiles_y = (h + 7) / 8;
    for (uint32_t ty = 0; ty < tiles_y; ++ty) {
        for (uint32_t tx = 0; tx < tiles_x; ++tx) {
            for (uint32_t s = 0; s < 4; ++s, src += 8) {
                // An 8x8 tile holds four 4x4 sub-blocks in the order top left, top right, bottom
                // left, bottom right: bit 0 of s moves right, bit 1 moves down.
                const uint32_t bx = tx * 8 + (s & 1) * 4, by = ty * 8 + (s >> 1) * 4;
                // A sub-block wholly outside the image is still present in the source; continue
                // runs the loop's src += 8 and so steps over it.
                if (bx >= w || by >= h) continue;
                uint32_t pal[4];
                block_palette(be16(src), be16(src + 2), false, pal);
                const uint32_t yn = std::min(4u, h - by), xn = std::min(4u, w - bx);
                for (uint32_t y = 0; y < yn; ++y) {
                    const uint32_t bits = src[4 + y];
                    uint8_t* row = out + (size_t(by + y) * w + bx) * 4;
                    // One byte a row, leftmost texel in the top two bits: 0x1B picks entries 0, 1,
                    // 2, 3.
                    for (uint32_t x = 0; x < xn; ++x) store32(row + x * 4, pal[(bits >> (6 - 2 * x)) & 3]);
                }
            }
        }
    }
    return src;
}

const uint8_t* decode_bc1(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* out) {
    const uint32_t bx_n = (w + 3) / 4, by_n = (h + 3) / 4;
    for (uint32_t byi = 0; byi < by_n; ++byi) {
        for (uint32_t bxi = 0; bxi < bx_n; ++bxi, src += 8) {
            uint32_t pal[4];
            // Unlike CMPR, the colours are little-endian and the blocks run in plain row order
            // without 8x8 tiles.
            block_palette(le16(src), le16(src + 2), true, pal);
            const uint32_t bits = le32(src + 4);
            const uint32_t bx = bxi * 4, by = byi * 4, yn = std::min(4u, h - by), xn = std::min(4u, w - bx);
            for (uint32_t y = 0; y < yn; ++y) {
                uint8_t* row = out + (size_t(by + y) * w + bx) * 4;
                // Texels start at the lowest bits here, so a row that picks entries 0, 1, 2, 3 is
                // the byte 0xE4, not 0x1B as in CMPR.
                for (uint32_t x = 0; x < xn; ++x) store32(row + x * 4, pal[(bits >> (2 * (4 * y + x))) & 3]);
            }
        }
    }
    return src;
}

// One level of a GX tiled format; returns where the next level starts.
const uint8_t* decode_level(uint32_t fmt, const uint8_t* s, uint32_t w, uint32_t h, uint8_t* o) {
    switch (fmt) {
        case GX_TF_I4:
            return decode_tiles<GX_TF_I4, 4>(s, w, h, o, [](const uint8_t* t, uint32_t i) {
                // The high nibble comes first: 0xA3 gives 0xAA, then 0x33. The multiplication
                // below copies the value into all four channels, alpha included.
                const uint32_t v = ((t[i >> 1] >> ((i & 1) ? 0 : 4)) & 0xF) * 0x11;
                return v * 0x01010101u;
            });
        case GX_TF_I8:
            return decode_tiles<GX_TF_I8, 4>(s, w, h, o,
                                             [](const uint8_t* t, uint32_t i) { return t[i] * 0x01010101u; });
        case GX_TF_IA4:
            return decode_tiles<GX_TF_IA4, 4>(s, w, h, o, [](const uint8_t* t, uint32_t i) {
                const uint32_t v = (t[i] & 0xF) * 0x11, a = (t[i] >> 4) * 0x11;
                return rgba(v, v, v, a);
            });
        case GX_TF_IA8:
            return decode_tiles<GX_TF_IA8, 4>(s, w, h, o,
                                              [](const uint8_t* t, uint32_t i) { return ia8(be16(t + 2 * i)); });
        case GX_TF_RGB565:
            return decode_tiles<GX_TF_RGB565, 4>(s, w, h, o,
                                                 [](const uint8_t* t, uint32_t i) { return rgb565(be16(t + 2 * i)); });
        case GX_TF_RGB5A3:
            return decode_tiles<GX_TF_RGB5A3, 4>(s, w, h, o,
                                                 [](const uint8_t* t, uint32_t i) { return rgb5a3(be16(t + 2 * i)); });
        case GX_TF_RGBA8:
            return decode_tiles<GX_TF_RGBA8, 4>(s, w, h, o, [](const uint8_t* t, uint32_t i) {
                // The 64-byte tile is split in two halves, first 16 alpha and red pairs, then 16
                // green and blue pairs. Texel 1 takes alpha from byte 2, red from 3, green from 34
                // and blue from 35.
                return rgba(t[2 * i + 1], t[32 + 2 * i], t[33 + 2 * i], t[2 * i]);
            });
        case GX_TF_C4:
            return decode_tiles<GX_TF_C4, 2>(s, w, h, o, [](const uint8_t* t, uint32_t i) {
                return uint32_t(t[i >> 1] >> ((i & 1) ? 0 : 4)) & 0xF;
            });
        case GX_TF_C8:
            return decode_tiles<GX_TF_C8, 2>(s, w, h, o, [](const uint8_t* t, uint32_t i) { return uint32_t(t[i]); });
        case GX_TF_C14X2:
            // The index is 14 bits wide and the top two bits are dropped, so 0xC005 means entry 5.
            return decode_tiles<GX_TF_C14X2, 2>(s, w, h, o,
                                                [](const uint8_t* t, uint32_t i) { return be16(t + 2 * i) & 0x3FFF; });
        case GX_TF_CMPR:
            return decode_cmpr(s, w, h, o);
        default:
            return s;
    }
}

bool size_in_range(const char* what, uint32_t width, uint32_t height, uint32_t mip_count) {
    if (width == 0 || height == 0 || width > kMaxTextureDimension || height > kMaxTextureDimension || mip_count == 0 ||
        mip_count > kMaxMipCount) {
        warn_bounded("{}: size {}x{} with {} levels is out of range", what, width, height, mip_count);
        return false;
    }
    return true;
}

bool long_enough(const char* what, ByteSpan data, uint64_t needed) {
    // With an unknown length the caller answers for the size; all that can be checked is that
    // there is a pointer.
    if (data.length == kUnknownLength) return data.data != nullptr;
    if (data.data == nullptr || data.length < needed) {
        warn_bounded("{}: data holds {} bytes, its levels need {}", what, data.data ? data.length : 0, needed);
        return false;
    }
    return true;
}

// Keeps the description of the texture but no pixels, so a caller can still see what was asked
// for.
ConvertedTexture refused(uint32_t format, uint32_t w, uint32_t h, uint32_t mips) {
    ConvertedTexture r;
    r.format = format;
    r.width = w;
    r.height = h;
    r.mip_count = mips;
    r.refused = true;
    return r;
}

}  // namespace

ConvertedTexture convert_texture(uint32_t fmt, uint32_t width, uint32_t height, uint32_t mip_count, ByteSpan data,
                                 TextureCaps caps) {
    const gx::TexBlock block = gx::tex_block(fmt);
    if (!block.sampled) log_fatal(kLog, "convert_texture: unknown texture format {}", fmt);
    // The output format depends on caps and is fixed before the checks, so a refusal reports it
    // too. The length check counts source bytes with whole tiles, which can exceed what the
    // output's texels suggest.
    const uint32_t out_format = gx_texture_format(fmt, caps);
    if (!size_in_range("convert_texture", width, height, mip_count) ||
        !long_enough("convert_texture", data, gx::tex_buffer_size(fmt, width, height, mip_count)))
        return refused(out_format, width, height, mip_count);

    ConvertedTexture r;
    r.format = out_format;
    r.width = width;
    r.height = height;
    r.mip_count = mip_count;
    const uint64_t texels = output_texels(width, height, mip_count);
    if (!block.host) {
        const bool indexed = gx::is_color_indexed(fmt);
        r.data.resize(texels * (indexed ? 2 : 4));  // every texel lies in some tile
        const uint8_t* src = data.data;
        uint8_t* out = r.data.data();
        for (uint32_t i = 0; i < mip_count; ++i) {
            const uint32_t w = level_dim(width, i), h = level_dim(height, i);
            src = decode_level(fmt, src, w, h, out);
            out += size_t(w) * h * (indexed ? 2 : 4);
        }
        // Index values cannot be averaged, so for indexed formats this test waits until
        // convert_texture_with_tlut has looked up the colours.
        if (!indexed && mip_count >= 2) r.custom_mips = custom_mips(width, height, mip_count, r.data);
        return r;
    }
    // Extended formats in host layouts.
    const uint8_t* src = data.data;
    switch (fmt) {
        case GX_TF_R8_PC:
            // With caps.swizzle nothing is expanded: the result describes the texture but has no
            // data and is not marked refused. The RGBA8 case, and BC1 with caps.bc, end the same
            // way, so empty data alone is no sign of failure.
            if (caps.swizzle) return r;
            r.data.resize(texels * 4);
            expand_r8(src, r.data.data(), texels);
            return r;
        case GX_TF_RG8_PC:
            if (caps.swizzle) return r;
            r.data.resize(texels * 4);
            // The first byte is copied to the three colour channels and the second becomes alpha.
            for (uint64_t i = 0; i < texels; ++i)
                store32(&r.data[i * 4], rgba(src[2 * i], src[2 * i], src[2 * i], src[2 * i + 1]));
            return r;
        case GX_TF_RGBA8_PC:
            return r;
        case GX_TF_BC1_PC: {
            if (caps.bc) return r;
            r.data.resize(texels * 4);
            uint8_t* out = r.data.data();
            for (uint32_t i = 0; i < mip_count; ++i) {
                const uint32_t w = level_dim(width, i), h = level_dim(height, i);
                // A level smaller than a block still uses a whole one: 2x2 reads 8 bytes and
                // writes 16, so source and output must advance separately.
                src = decode_bc1(src, w, h, out);
                out += size_t(w) * h * 4;
            }
            return r;
        }
        default:
            log_fatal(kLog, "convert_texture: unknown texture format {}", fmt);
    }
}

// Palettes have a numbering of their own; convert_tlut expects the texture format with the same
// texel layout, which this gives.
uint32_t tlut_texture_format(uint32_t tlut_format) {
    switch (tlut_format) {
        case GX_TL_IA8:
            return GX_TF_IA8;
        case GX_TL_RGB565:
            return GX_TF_RGB565;
        case GX_TL_RGB5A3:
            return GX_TF_RGB5A3;
        default:
            log_fatal(kLog, "tlut_texture_format: unsupported tlut format {}",
                      "GXTlutFmt(" + std::to_string(tlut_format) + ")");
    }
}

ConvertedTexture convert_tlut(uint32_t texture_format, uint32_t entry_count, ByteSpan data) {
    uint32_t (*entry)(uint32_t) = nullptr;
    switch (texture_format) {
        case GX_TF_IA8:
            entry = ia8;
            break;
        case GX_TF_RGB565:
            entry = rgb565;
            break;
        case GX_TF_RGB5A3:
            entry = rgb5a3;
            break;
        default:
            log_fatal(kLog, "convert_tlut: unsupported tlut format {}", texture_format);
    }
    ConvertedTexture r;
    r.format = texture::wgpu_format::kRGBA8Unorm;
    r.width = entry_count;
    r.height = 1;
    r.mip_count = 1;
    // An empty palette is not a refusal; it gives a result of width 0 without data, and the
    // palette pointer is not looked at.
    if (entry_count == 0) return r;
    if (entry_count > kMaxTextureDimension || !long_enough("convert_tlut", data, uint64_t(entry_count) * 2)) {
        r.refused = true;
        return r;
    }
    r.data.resize(size_t(entry_count) * 4);
    uint8_t* out = r.data.data();
    const uint8_t* src = data.data;
    if (entry == rgb565) {
        // Eight at a time, in a form the compiler turns into vector code.
        uint32_t i = 0;
        // Of 20 entries, 16 go through this loop and the last 4 through the one after it, both
        // with the same result.
        for (; i + 8 <= entry_count; i += 8) {
            uint32_t v[8];
            for (int k = 0; k < 8; ++k) v[k] = rgb565(be16(src + 2 * (i + k)));
            std::memcpy(out + i * 4, v, sizeof v);
        }
        for (; i < entry_count; ++i) store32(out + i * 4, rgb565(be16(src + 2 * i)));
    } else {
        for (uint32_t i = 0; i < entry_count; ++i) store32(out + i * 4, entry(be16(src + 2 * i)));
    }
    return r;
}

ConvertedTexture convert_texture_with_tlut(uint32_t fmt, uint32_t width, uint32_t height, uint32_t mip_count,
                                           ByteSpan data, uint32_t tlut_format, uint32_t entry_count,
                                           ByteSpan palette) {
    ConvertedTexture r;
    r.format = texture::wgpu_format::kRGBA8Unorm;
    r.width = width;
    r.height = height;
    r.mip_count = mip_count;
    // Tested before decoding, because the lookup below takes the data as 16-bit indices and would
    // misread RGBA8 texels.
    if (!gx::is_color_indexed(fmt)) {
        warn_bounded("convert_texture_with_tlut: format {} has no palette indices", fmt);
        r.refused = true;
        return r;
    }
    const ConvertedTexture idx = convert_texture(fmt, width, height, mip_count, data);
    // A refusal of the indices or the palette is passed on; data that is merely empty returns an
    // empty result without the flag.
    if (idx.refused || idx.data.empty()) {
        r.refused = idx.refused;
        return r;
    }
    const ConvertedTexture pal = convert_tlut(tlut_texture_format(tlut_format), entry_count, palette);
    if (pal.refused || pal.data.empty()) {
        r.refused = pal.refused;
        return r;
    }
    const size_t texels = idx.data.size() / 2;
    r.data.resize(texels * 4);
    const uint8_t* ip = idx.data.data();
    for (size_t i = 0; i < texels; ++i) {
        uint16_t index;
        std::memcpy(&index, ip + 2 * i, 2);
        // An index beyond the palette becomes transparent black: with 256 entries, index 300
        // stores 0 and does not read past the palette.
        if (index < entry_count) std::memcpy(&r.data[i * 4], &pal.data[size_t(index) * 4], 4);
        else store32(&r.data[i * 4], 0);
    }
    if (mip_count >= 2) r.custom_mips = custom_mips(width, height, mip_count, r.data);
    return r;
}

// Tells whether the stored smaller levels differ from what box filtering the largest level would
// give. Each level is compared by its root mean square difference, and the mean over the levels
// decides.
bool custom_mips(uint32_t width, uint32_t height, uint32_t mip_count, std::span<const uint8_t> levels) {
    // Only the first ten levels are compared: the smaller ones hold too few
    // texels to tell a custom chain from a filtered one.
    const uint32_t n = std::min<uint32_t>(mip_count, 10);
    if (n < 2 || width == 0 || height == 0) return false;
    if (levels.size() < output_texels(width, height, n) * 4) return false;
    // ref starts as a copy of level 0 and is later swapped with the filtered level, so each
    // reference comes from the previous reference and never from stored smaller levels. One odd
    // level therefore does not shift the references after it.
    std::vector<uint8_t> ref(levels.begin(), levels.begin() + size_t(width) * height * 4), next;
    size_t offset = ref.size();
    double sum = 0;
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t pw = level_dim(width, i - 1), ph = level_dim(height, i - 1);
        const uint32_t w = level_dim(width, i), h = level_dim(height, i);
        next.assign(size_t(w) * h * 4, 0);
        for (uint32_t y = 0; y < h; ++y) {
            // Clamping matters once a side has shrunk to 1: both rows are then row 0, and the
            // average is taken over the other direction alone.
            const uint32_t y0 = std::min(2 * y, ph - 1), y1 = std::min(2 * y + 1, ph - 1);
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t x0 = std::min(2 * x, pw - 1), x1 = std::min(2 * x + 1, pw - 1);
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t a = ref[(size_t(y0) * pw + x0) * 4 + c], b = ref[(size_t(y0) * pw + x1) * 4 + c];
                    const uint32_t d = ref[(size_t(y1) * pw + x0) * 4 + c], e = ref[(size_t(y1) * pw + x1) * 4 + c];
                    // Adding 2 rounds to nearest: 0, 0, 1, 1 gives 4 >> 2 = 1, where cutting off
                    // would give 0.
                    next[(size_t(y) * w + x) * 4 + c] = static_cast<uint8_t>((a + b + d + e + 2) >> 2);
                }
            }
        }
        const uint8_t* stored = levels.data() + offset;
        double sq = 0;
        for (size_t k = 0; k < next.size(); ++k) {
            const double diff = double(stored[k]) - double(next[k]);
            sq += diff * diff;
        }
        // Dividing by 2.56 brings a byte difference to roughly a percentage: the largest, 255,
        // becomes about 99.6.
        sum += std::sqrt(sq / double(next.size())) / 2.56;
        offset += next.size();
        ref.swap(next);
    }
    // n levels make n - 1 comparisons. The limit of 15 equals a mean difference of 15 * 2.56 =
    // 38.4 steps out of 255, and a value exactly on it does not count as custom.
    return sum / double(n - 1) > 15.0;
}

}  // namespace prism::texture
