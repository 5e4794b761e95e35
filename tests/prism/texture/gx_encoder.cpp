/*
 * Makes random textures in GX tile layouts together with the texels a decoder must produce from
 * them, and wraps DXT1 blocks in a DDS file. encode_random takes the tile shape from layout_of and
 * fills whole tiles with random bits, padding included, while expected texels are kept only inside
 * the level. Colour formats expect four bytes a texel, indexed ones a 16-bit little-endian index.
 * Random draws come in a fixed order, so an equal generator state repeats the same texture.
 */
#include "tests/prism/texture/gx_encoder.h"

#include <algorithm>
#include <cstring>

namespace tex_test {

namespace {

// tw * th * bits / 8 is the tile size in bytes: 32 for each format listed below except RGBA8,
// which has 64.
struct Layout {
    uint32_t tw, th, bits;  // tile size in texels, stored bits per texel
    bool indexed;
};

Layout layout_of(uint32_t f) {
    switch (f) {
        case 0:
            return {8, 8, 4, false};  // I4
        case 1:
            return {8, 4, 8, false};  // I8
        case 2:
            return {8, 4, 8, false};  // IA4
        case 3:
            return {4, 4, 16, false};  // IA8
        case 4:
            return {4, 4, 16, false};  // RGB565
        case 5:
            return {4, 4, 16, false};  // RGB5A3
        case 6:
            return {4, 4, 32, false};  // RGBA8 (two 32-byte halves)
        case 8:
            return {8, 8, 4, true};  // C4
        case 9:
            return {8, 4, 8, true};  // C8
        case 10:
            return {4, 4, 16, true};  // C14X2
        case 14:
            return {8, 8, 4, false};  // CMPR
    }
    // An unlisted code yields a zero-sized tile. encode_random divides by these sizes, so its
    // callers must pass a listed code.
    return {0, 0, 0, false};
}

void put_pixel(std::vector<uint8_t>& out, size_t at, const uint8_t p[4]) { std::memcpy(&out[at * 4], p, 4); }

// Builds the four colours of a block. The mode depends on comparing the raw 16-bit values, not the
// widened colours. Blends are weighted 5 to 3 in eighths and round down: 255 and 0 give 159 and
// 95.
void cmpr_palette(uint16_t c0, uint16_t c1, uint8_t pal[4][4]) {
    rgb565_pixel(c0, pal[0]);
    rgb565_pixel(c1, pal[1]);
    for (int c = 0; c < 3; ++c) {
        const int a = pal[0][c], b = pal[1][c];
        if (c0 > c1) {
            pal[2][c] = uint8_t((a * 5 + b * 3) / 8);
            pal[3][c] = uint8_t((a * 3 + b * 5) / 8);
        } else {
            pal[2][c] = pal[3][c] = uint8_t((a + b) / 2);
        }
    }
    pal[2][3] = 255;
    // In three-colour mode the last entry is transparent yet keeps the halfway colour, so a
    // decoder that writes black there would fail.
    pal[3][3] = c0 > c1 ? 255 : 0;
}

}  // namespace

// Repeats the value's bits from the top until eight are filled, so zero stays 0 and all ones reach
// 255. For 3 bits, 101 becomes 10110110, or 182.
uint8_t widen(uint32_t value, int bits) {
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i) out = out << 1 | ((value >> (bits - 1 - i % bits)) & 1);
    return uint8_t(out);
}

void ia8_pixel(uint16_t v, uint8_t out[4]) {
    out[0] = out[1] = out[2] = uint8_t(v & 0xFF);
    out[3] = uint8_t(v >> 8);
}
void rgb565_pixel(uint16_t v, uint8_t out[4]) {
    out[0] = widen(v >> 11, 5);
    out[1] = widen((v >> 5) & 63, 6);
    out[2] = widen(v & 31, 5);
    out[3] = 255;
}
void rgb5a3_pixel(uint16_t v, uint8_t out[4]) {
    // The top bit chooses the layout: set means opaque with 5 bits a channel, clear means 3 bits
    // of alpha and 4 a channel. 0x3F00 gives alpha 109 and full red.
    if (v & 0x8000) {
        out[0] = widen((v >> 10) & 31, 5);
        out[1] = widen((v >> 5) & 31, 5);
        out[2] = widen(v & 31, 5);
        out[3] = 255;
    } else {
        out[3] = widen((v >> 12) & 7, 3);
        out[0] = widen((v >> 8) & 15, 4);
        out[1] = widen((v >> 4) & 15, 4);
        out[2] = widen(v & 15, 4);
    }
}

Encoded encode_random(uint32_t f, uint32_t width, uint32_t height, uint32_t mips, std::mt19937& rng) {
    const Layout L = layout_of(f);
    Encoded e;
    // Counts texels, not bytes, since expected entries are two or four bytes wide.
    size_t out_base = 0;
    for (uint32_t level = 0; level < mips; ++level) {
        const uint32_t w = std::max<uint32_t>(width >> level, 1), h = std::max<uint32_t>(height >> level, 1);
        // Partial tiles are stored whole: a width of 10 with 8-texel tiles takes two.
        const uint32_t tiles_x = (w + L.tw - 1) / L.tw, tiles_y = (h + L.th - 1) / L.th;
        const uint32_t tile_bytes = f == 6 ? 64 : 32;
        const size_t base = e.bytes.size();
        // Both buffers grow before pointers into them are taken, so those stay valid for the whole
        // level.
        e.bytes.resize(base + size_t(tiles_x) * tiles_y * tile_bytes);
        e.expected.resize((out_base + size_t(w) * h) * (L.indexed ? 2 : 4));
        if (f == 14) {
            // 4x4 blocks: (tile, quarter) from the block's position.
            for (uint32_t by = 0; by < tiles_y * 2; ++by) {
                for (uint32_t bx = 0; bx < tiles_x * 2; ++bx) {
                    // A tile holds four 8-byte blocks, left to right and then down. Block column
                    // 3, row 1 lies in tile 1, quarter 3, at byte 32 + 24 = 56 of the level.
                    const size_t tile = size_t(by / 2) * tiles_x + bx / 2;
                    uint8_t* blk = &e.bytes[base + tile * 32 + ((by % 2) * 2 + bx % 2) * 8];
                    uint16_t c0 = uint16_t(rng()), c1 = uint16_t(rng());
                    if (rng() % 4 == 0) c1 = c0;  // three-colour mode by equality
                    blk[0] = uint8_t(c0 >> 8), blk[1] = uint8_t(c0), blk[2] = uint8_t(c1 >> 8), blk[3] = uint8_t(c1);
                    uint8_t pal[4][4];
                    cmpr_palette(c0, c1, pal);
                    for (uint32_t y = 0; y < 4; ++y) {
                        uint8_t row = 0;
                        for (uint32_t x = 0; x < 4; ++x) {
                            const uint32_t idx = rng() % 4;
                            // The leftmost texel takes the top two bits of the row byte.
                            row = uint8_t(row | idx << (6 - 2 * x));
                            const uint32_t px = bx * 4 + x, py = by * 4 + y;
                            if (px < w && py < h) put_pixel(e.expected, out_base + size_t(py) * w + px, pal[idx]);
                        }
                        blk[4 + y] = row;
                    }
                }
            }
        } else {
            for (uint32_t py = 0; py < tiles_y * L.th; ++py) {
                for (uint32_t px = 0; px < tiles_x * L.tw; ++px) {
                    const size_t tile = size_t(py / L.th) * tiles_x + px / L.tw;
                    const uint32_t i = (py % L.th) * L.tw + px % L.tw;
                    uint8_t* t = &e.bytes[base + tile * tile_bytes];
                    const uint32_t v = uint32_t(rng());
                    const bool inside = px < w && py < h;
                    const size_t at = out_base + size_t(py) * w + px;
                    uint8_t p[4] = {};
                    if (L.bits == 4) {
                        const uint32_t n = v & 15;
                        // The even texel sits in the high nibble; the mask keeps the neighbour
                        // already written to this byte.
                        t[i / 2] = uint8_t(i % 2 ? (t[i / 2] & 0xF0) | n : (t[i / 2] & 0x0F) | n << 4);
                        p[0] = p[1] = p[2] = p[3] = widen(n, 4);
                        if (inside && L.indexed) e.expected[at * 2] = uint8_t(n), e.expected[at * 2 + 1] = 0;
                    } else if (L.bits == 8) {
                        const uint8_t b = uint8_t(v);
                        t[i] = b;
                        if (f == 1) p[0] = p[1] = p[2] = p[3] = b;
                        // Alpha is the high nibble, intensity the low one: 0xF0 is opaque black.
                        if (f == 2) p[0] = p[1] = p[2] = widen(b & 15, 4), p[3] = widen(b >> 4, 4);
                        if (inside && L.indexed) e.expected[at * 2] = b, e.expected[at * 2 + 1] = 0;
                    } else if (L.bits == 16) {
                        const uint16_t s = uint16_t(v);
                        t[2 * i] = uint8_t(s >> 8), t[2 * i + 1] = uint8_t(s);
                        if (f == 3) ia8_pixel(s, p);
                        if (f == 4) rgb565_pixel(s, p);
                        if (f == 5) rgb5a3_pixel(s, p);
                        if (inside && L.indexed) {
                            // Only 14 bits form the index, but the stored word keeps its random
                            // top two, so a decoder has to mask them: 0xC005 means index 5.
                            const uint16_t index = s % 16384;
                            e.expected[at * 2] = uint8_t(index), e.expected[at * 2 + 1] = uint8_t(index >> 8);
                        }
                    } else {
                        // RGBA8: the A,R pair in the first half, G,B in the second.
                        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
                        // Texel 3 puts A and R at bytes 6 and 7, G and B at 38 and 39.
                        t[2 * i] = p[3], t[2 * i + 1] = p[0], t[32 + 2 * i] = p[1], t[33 + 2 * i] = p[2];
                    }
                    if (inside && !L.indexed) put_pixel(e.expected, at, p);
                }
            }
        }
        out_base += size_t(w) * h;
    }
    return e;
}

std::vector<uint8_t> dxt1_dds(uint32_t width, uint32_t height, uint32_t mips, const std::vector<uint8_t>& blocks) {
    // The header and the blocks in one allocation (gcc 12 warns falsely on an
    // insert after a 128-byte vector).
    std::vector<uint8_t> f(128 + blocks.size(), 0);
    std::copy(blocks.begin(), blocks.end(), f.begin() + 128);
    // DDS header fields are little-endian, unlike the GX data above, so each is written byte by
    // byte whatever the host order.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(f.data(), "DDS ", 4);
    put(4, 124);
    // The mipmap flags here and in the caps field at 108 are set only for more than one level,
    // though the count itself is written either way.
    put(8, 0x1007 | 0x80000 | (mips > 1 ? 0x20000 : 0));
    put(12, height);
    put(16, width);
    put(20, uint32_t(blocks.size()));
    put(28, mips);
    put(76, 32);
    put(80, 4);
    std::memcpy(&f[84], "DXT1", 4);
    put(108, 0x1000 | (mips > 1 ? 0x400008 : 0));
    return f;
}

}  // namespace tex_test
