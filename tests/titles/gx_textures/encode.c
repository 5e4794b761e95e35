// Packs the texture title's texels into the console's tiled layouts. Built
// into the title (guest code) and into the picture test, which reads the
// packed bytes back with decoders of its own.
#include "encode.h"

static void put16(u8* p, unsigned v) {
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}

// Byte offset of texel (x, y) in a layout of bw x bh texel blocks of
// `block` bytes, `bpt` bytes a texel inside a block.
static unsigned tiled(int x, int y, int bw, int bh, int block, int bpt) {
    const int blocksPerRow = TEX_SIZE / bw;
    const int b = (y / bh) * blocksPerRow + x / bw;
    return (unsigned)(b * block + ((y % bh) * bw + x % bw) * bpt);
}

void textures_encode(u8* sI8, u8* sRgb565, u8* sRgb5a3, u8* sRgba8, u8* sC8, u8* sPalette, u8* sCmpr) {
    for (int y = 0; y < TEX_SIZE; ++y) {
        for (int x = 0; x < TEX_SIZE; ++x) {
            unsigned f[4];
            sI8[tiled(x, y, 8, 4, 32, 1)] = (u8)tex_i8(x, y);
            tex_rgb565(x, y, f);
            put16(&sRgb565[tiled(x, y, 4, 4, 32, 2)], (f[0] << 11) | (f[1] << 5) | f[2]);
            tex_rgb5a3(x, y, f);
            const unsigned v5a3 = tex_rgb5a3_opaque(x, y) ? 0x8000 | (f[0] << 10) | (f[1] << 5) | f[2]
                                                          : (f[3] << 12) | (f[0] << 8) | (f[1] << 4) | f[2];
            put16(&sRgb5a3[tiled(x, y, 4, 4, 32, 2)], v5a3);
            // RGBA8: a 4 x 4 block is 32 bytes of alpha-red pairs, then 32 of
            // green-blue pairs.
            tex_rgba8(x, y, f);
            const unsigned at = tiled(x, y, 4, 4, 64, 2);
            sRgba8[at] = (u8)f[3];
            sRgba8[at + 1] = (u8)f[0];
            sRgba8[at + 32] = (u8)f[1];
            sRgba8[at + 33] = (u8)f[2];
            sC8[tiled(x, y, 8, 4, 32, 1)] = (u8)tex_c8_index(x, y);
        }
    }
    for (unsigned k = 0; k < 256; ++k) {
        unsigned f[3];
        tex_c8_palette(k, f);
        put16(&sPalette[k * 2], (f[0] << 11) | (f[1] << 5) | f[2]);
    }
    // CMPR: 8 x 8 blocks of four 8-byte 4 x 4 blocks (top left, top right,
    // bottom left, bottom right); each row of choices is one byte, its
    // leftmost texel in the top two bits.
    for (int by = 0; by < TEX_SIZE / 4; ++by) {
        for (int bx = 0; bx < TEX_SIZE / 4; ++bx) {
            const int big = (by / 2) * (TEX_SIZE / 8) + bx / 2;
            const int sub = (by % 2) * 2 + bx % 2;
            u8* p = &sCmpr[big * 32 + sub * 8];
            unsigned c0[3], c1[3];
            tex_cmpr_ends(bx, by, c0, c1);
            const unsigned a = tex_cmpr_pack565(c0), b = tex_cmpr_pack565(c1);
            const int three = tex_cmpr_transparent_block(bx, by);
            put16(p, three ? b : a);
            put16(p + 2, three ? a : b);
            for (int row = 0; row < 4; ++row) {
                unsigned bits = 0;
                for (int col = 0; col < 4; ++col) bits = (bits << 2) | tex_cmpr_choice(bx * 4 + col, by * 4 + row);
                p[4 + row] = (u8)bits;
            }
        }
    }
}
