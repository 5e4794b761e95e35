// Six textured quads, one for each texture format: the title packs its texels
// into the console's tiled layouts here, in guest code.
#include "gx.h"
#include "scene.h"

#define TEXTURES_FRAMES 2

static u8 sI8[TEX_SIZE * TEX_SIZE] __attribute__((aligned(32)));
static u8 sRgb565[TEX_SIZE * TEX_SIZE * 2] __attribute__((aligned(32)));
static u8 sRgb5a3[TEX_SIZE * TEX_SIZE * 2] __attribute__((aligned(32)));
static u8 sRgba8[TEX_SIZE * TEX_SIZE * 4] __attribute__((aligned(32)));
static u8 sC8[TEX_SIZE * TEX_SIZE] __attribute__((aligned(32)));
static u8 sPalette[256 * 2] __attribute__((aligned(32)));
static u8 sCmpr[TEX_SIZE * TEX_SIZE / 2] __attribute__((aligned(32)));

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

static void encode(void) {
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
                for (int col = 0; col < 4; ++col)
                    bits = (bits << 2) | tex_cmpr_choice(bx * 4 + col, by * 4 + row);
                p[4 + row] = (u8)bits;
            }
        }
    }
}

static void quad(int i) {
    const f32 x0 = kTexturesQuad[i][0], y0 = kTexturesQuad[i][1];
    const f32 x1 = x0 + TEX_QUAD, y1 = y0 + TEX_QUAD;
    GXBegin(GX_QUADS, GX_VTXFMT2, 4);
    GXPosition3f32(x0, y0, -50);
    GXTexCoord2f32(0, 0);
    GXPosition3f32(x1, y0, -50);
    GXTexCoord2f32(1, 0);
    GXPosition3f32(x1, y1, -50);
    GXTexCoord2f32(1, 1);
    GXPosition3f32(x0, y1, -50);
    GXTexCoord2f32(0, 1);
    GXEnd();
}

int main(void) {
    static GXTexObj tex[TEX_COUNT];
    static GXTlutObj tlut;
    static const u32 formats[TEX_COUNT] = {GX_TF_I8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_C8, GX_TF_CMPR};
    static u8* const images[TEX_COUNT] = {sI8, sRgb565, sRgb5a3, sRgba8, sC8, sCmpr};
    GXColor clear = {kTexturesClear[0], kTexturesClear[1], kTexturesClear[2], kTexturesClear[3]};
    encode();
    gx_title_setup(clear);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    GXInitTlutObj(&tlut, sPalette, GX_TL_RGB565, 256);
    GXLoadTlut(&tlut, GX_TLUT0);
    for (int i = 0; i < TEX_COUNT; ++i) {
        if (formats[i] == GX_TF_C8)
            GXInitTexObjCI(&tex[i], images[i], TEX_SIZE, TEX_SIZE, GX_TF_C8, GX_CLAMP, GX_CLAMP, GX_FALSE, GX_TLUT0);
        else
            GXInitTexObj(&tex[i], images[i], TEX_SIZE, TEX_SIZE, formats[i], GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&tex[i], GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    }
    GXInvalidateTexAll();
    for (int frame = 0; frame < TEXTURES_FRAMES; ++frame) {
        for (int i = 0; i < TEX_COUNT; ++i) {
            GXLoadTexObj(&tex[i], GX_TEXMAP0);
            quad(i);
        }
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
