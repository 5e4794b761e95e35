// The numbers of the texture title: six 16 x 16 textures, one in each of
// I8, RGB565, RGB5A3, RGBA8, C8 (with an RGB565 palette) and CMPR, each on a
// 128 x 128 quad (eight pixels a texel), sampled nearest and blended over the
// clear colour by their alpha. The texel functions give each texel's stored
// fields at the format's own precision; the title packs and tiles them, the
// picture test expands them by the formats' public rules.
#pragma once

#define TEX_SIZE 16
#define TEX_QUAD 128
#define TEX_COUNT 6
static const unsigned char kTexturesClear[4] = {96, 96, 96, 255};

enum { TEX_I8, TEX_RGB565, TEX_RGB5A3, TEX_RGBA8, TEX_C8, TEX_CMPR };
// Top-left corner of each quad, in pixels.
static const short kTexturesQuad[TEX_COUNT][2] = {
    {40, 60}, {256, 60}, {472, 60}, {40, 292}, {256, 292}, {472, 292},
};

static inline unsigned tex_i8(int x, int y) { return (unsigned)(x * 16 + y); }

// Five, six and five bits.
static inline void tex_rgb565(int x, int y, unsigned f[3]) {
    f[0] = (unsigned)(x * 2 + (y & 1));
    f[1] = (unsigned)(y * 4 + (x & 3));
    f[2] = (unsigned)(31 - x * 2);
}

// Opaque texels (a chessboard's white squares) keep five bits of red, green
// and blue; the others three bits of alpha and four of each colour.
static inline int tex_rgb5a3_opaque(int x, int y) { return ((x + y) & 1) == 0; }
static inline void tex_rgb5a3(int x, int y, unsigned f[4]) {
    if (tex_rgb5a3_opaque(x, y)) {
        f[0] = (unsigned)(x * 2);
        f[1] = (unsigned)(y * 2);
        f[2] = 15;
        f[3] = 0;
    } else {
        f[0] = (unsigned)y;
        f[1] = (unsigned)(15 - x);
        f[2] = 8;
        f[3] = (unsigned)(x & 7);
    }
}

static inline void tex_rgba8(int x, int y, unsigned f[4]) {
    f[0] = (unsigned)(x * 16);
    f[1] = (unsigned)(y * 16);
    f[2] = (unsigned)(255 - x * 16);
    f[3] = (unsigned)(255 - y * 12);
}

static inline unsigned tex_c8_index(int x, int y) { return (unsigned)((y * 16 + x) ^ 0x5A); }
// Palette entry k: five, six and five bits.
static inline void tex_c8_palette(unsigned k, unsigned f[3]) {
    f[0] = k & 31;
    f[1] = (k >> 2) & 63;
    f[2] = 31 - ((k >> 3) & 31);
}

// CMPR: sixteen 4 x 4 blocks (bx, by), each with two RGB565 end colours and a
// 2-bit choice per texel. Block (3, 3) orders its end colours so that its
// fourth choice is transparent black.
static inline void tex_cmpr_ends(int bx, int by, unsigned c0[3], unsigned c1[3]) {
    c0[0] = (unsigned)(20 + bx * 3);
    c0[1] = (unsigned)(40 + by * 5);
    c0[2] = (unsigned)(8 + bx * 2);
    c1[0] = (unsigned)(4 + by * 2);
    c1[1] = (unsigned)(10 + bx * 4);
    c1[2] = (unsigned)(24 - by * 2);
}
static inline unsigned tex_cmpr_pack565(const unsigned f[3]) { return (f[0] << 11) | (f[1] << 5) | f[2]; }
static inline int tex_cmpr_transparent_block(int bx, int by) { return bx == 3 && by == 3; }
static inline unsigned tex_cmpr_choice(int x, int y) { return (unsigned)((x + 2 * y + (x >> 2)) & 3); }
