// The texture title's packing, compiled here for the host: its bytes are read
// back in storage order (block after block, as the console's texture unit
// walks them) and must give every texel's fields, and a few texels sit at the
// byte offsets worked out by hand. A title that packs wrongly would make the
// picture test blame the graphics road for it.
#include <gtest/gtest.h>

#include <vector>

#include "encode.h"

namespace {

struct Packed {
    std::vector<u8> i8 = std::vector<u8>(TEX_I8_BYTES), rgb565 = std::vector<u8>(TEX_RGB565_BYTES),
                    rgb5a3 = std::vector<u8>(TEX_RGB5A3_BYTES), rgba8 = std::vector<u8>(TEX_RGBA8_BYTES),
                    c8 = std::vector<u8>(TEX_C8_BYTES), palette = std::vector<u8>(TEX_PALETTE_BYTES),
                    cmpr = std::vector<u8>(TEX_CMPR_BYTES);
    Packed() {
        textures_encode(i8.data(), rgb565.data(), rgb5a3.data(), rgba8.data(), c8.data(), palette.data(), cmpr.data());
    }
};

unsigned be16(const u8* p) { return unsigned(p[0]) << 8 | p[1]; }

// Calls fn(x, y, offset) for each texel in storage order of bw x bh blocks.
template <class Fn>
void walk(int bw, int bh, int bytesPerTexel, Fn fn) {
    int at = 0;
    for (int by = 0; by < TEX_SIZE; by += bh)
        for (int bx = 0; bx < TEX_SIZE; bx += bw)
            for (int y = by; y < by + bh; ++y)
                for (int x = bx; x < bx + bw; ++x, at += bytesPerTexel) fn(x, y, at);
}

TEST(TexturePacking, EachFormatReadsBackInStorageOrder) {
    const Packed p;
    walk(8, 4, 1, [&](int x, int y, int at) {
        EXPECT_EQ(p.i8[at], tex_i8(x, y) & 0xFF) << x << "," << y;
        EXPECT_EQ(p.c8[at], tex_c8_index(x, y) & 0xFF) << x << "," << y;
    });
    walk(4, 4, 2, [&](int x, int y, int at) {
        unsigned f[4];
        tex_rgb565(x, y, f);
        const unsigned v = be16(&p.rgb565[at]);
        EXPECT_EQ(v >> 11, f[0]);
        EXPECT_EQ((v >> 5) & 63, f[1]);
        EXPECT_EQ(v & 31, f[2]);
        tex_rgb5a3(x, y, f);
        const unsigned w = be16(&p.rgb5a3[at]);
        EXPECT_EQ((w >> 15) != 0, tex_rgb5a3_opaque(x, y) != 0);
        if (w & 0x8000) {
            EXPECT_EQ((w >> 10) & 31, f[0]);
            EXPECT_EQ((w >> 5) & 31, f[1]);
            EXPECT_EQ(w & 31, f[2]);
        } else {
            EXPECT_EQ((w >> 12) & 7, f[3]);
            EXPECT_EQ((w >> 8) & 15, f[0]);
            EXPECT_EQ((w >> 4) & 15, f[1]);
            EXPECT_EQ(w & 15, f[2]);
        }
    });
    // RGBA8: a 4 x 4 block is 16 alpha-red pairs, then 16 green-blue pairs.
    int block = 0;
    for (int by = 0; by < TEX_SIZE; by += 4)
        for (int bx = 0; bx < TEX_SIZE; bx += 4, ++block)
            for (int i = 0; i < 16; ++i) {
                unsigned f[4];
                tex_rgba8(bx + i % 4, by + i / 4, f);
                const u8* ar = &p.rgba8[block * 64 + i * 2];
                EXPECT_EQ(ar[0], f[3]);
                EXPECT_EQ(ar[1], f[0]);
                EXPECT_EQ(ar[32], f[1]);
                EXPECT_EQ(ar[33], f[2]);
            }
    for (unsigned k = 0; k < 256; ++k) {
        unsigned f[3];
        tex_c8_palette(k, f);
        EXPECT_EQ(be16(&p.palette[k * 2]), f[0] << 11 | f[1] << 5 | f[2]) << k;
    }
    // CMPR: 8 x 8 blocks, each four 4 x 4 blocks of two end colours and four
    // rows of 2-bit choices, the leftmost texel in the top bits.
    int at = 0;
    for (int by = 0; by < TEX_SIZE; by += 8)
        for (int bx = 0; bx < TEX_SIZE; bx += 8)
            for (int sub = 0; sub < 4; ++sub, at += 8) {
                const int sx = bx + (sub & 1) * 4, sy = by + (sub >> 1) * 4;
                unsigned c0[3], c1[3];
                tex_cmpr_ends(sx / 4, sy / 4, c0, c1);
                const unsigned first = be16(&p.cmpr[at]), second = be16(&p.cmpr[at + 2]);
                const bool three = tex_cmpr_transparent_block(sx / 4, sy / 4);
                EXPECT_EQ(first, three ? tex_cmpr_pack565(c1) : tex_cmpr_pack565(c0));
                EXPECT_EQ(first > second, !three) << sx << "," << sy;
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 4; ++col)
                        EXPECT_EQ((p.cmpr[at + 4 + row] >> (6 - 2 * col)) & 3u, tex_cmpr_choice(sx + col, sy + row))
                            << sx + col << "," << sy + row;
            }
}

TEST(TexturePacking, TexelsSitAtTheOffsetsWorkedOutByHand) {
    const Packed p;
    // I8 texel (9, 5): 8 x 4 blocks, two a row; block 1 * 2 + 1 = 3, row 1,
    // column 1: 3 * 32 + 8 + 1 = 105; value 9 * 16 + 5.
    EXPECT_EQ(p.i8[105], 149);
    // RGB565 texel (6, 1): 4 x 4 blocks of 32 bytes; block 1, texel 1 * 4 + 2:
    // offset 32 + 12; fields 12 + 1, 4 + 2, 31 - 12.
    EXPECT_EQ(be16(&p.rgb565[44]), (13u << 11) | (6u << 5) | 19u);
    // RGBA8 texel (5, 2): block 1 of 64 bytes, texel 2 * 4 + 1: alpha at
    // 64 + 18, red after it, green and blue 32 bytes on.
    EXPECT_EQ(p.rgba8[82], 255 - 24);
    EXPECT_EQ(p.rgba8[83], 80);
    EXPECT_EQ(p.rgba8[114], 32);
    EXPECT_EQ(p.rgba8[115], 255 - 80);
    // CMPR texel (14, 10): 8 x 8 block 3 (offset 96), its top-right 4 x 4
    // block (+8), choice row 2 (+4 + 2), column 2: bits 3-2; choice
    // (14 + 20 + 3) & 3 = 1.
    EXPECT_EQ((p.cmpr[110] >> 2) & 3, 1);
}

}  // namespace
