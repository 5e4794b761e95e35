// Two textured quads, frame after frame until the program ends: a 16 x 16
// RGB565 texture on the left and a 16 x 16 C8 texture with an RGB565 palette
// on the right, sampled nearest. Before its first frame the title prints the
// bytes of both textures and of the palette as they lie in its memory
// ("rgb", "c8" and "pal" lines of 32 bytes in hex), so that a test can name
// replacement files by their content keys.
#include "gx.h"

#define SIDE 16
#define QUAD 160

static u8 sRgb[SIDE * SIDE * 2] __attribute__((aligned(32)));
static u8 sC8[SIDE * SIDE] __attribute__((aligned(32)));
static u8 sPalette[256 * 2] __attribute__((aligned(32)));

static void put16(u8* p, unsigned v) {
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}

// RGB565 in 4 x 4 tiles: red rising left to right, green top to bottom.
// C8 in 8 x 4 tiles: indices 100 to 131; palette entries in shades of blue.
static void encode(void) {
    u8* p = sRgb;
    for (int ty = 0; ty < SIDE; ty += 4)
        for (int tx = 0; tx < SIDE; tx += 4)
            for (int y = ty; y < ty + 4; ++y)
                for (int x = tx; x < tx + 4; ++x, p += 2) put16(p, (unsigned)((8 + x) << 11 | (y * 2) << 5 | 4));
    p = sC8;
    for (int ty = 0; ty < SIDE; ty += 4)
        for (int tx = 0; tx < SIDE; tx += 8)
            for (int y = ty; y < ty + 4; ++y)
                for (int x = tx; x < tx + 8; ++x) *p++ = (u8)(100 + (x + y * 2) % 32);
    for (int i = 0; i < 256; ++i) put16(sPalette + 2 * i, (unsigned)(2 << 11 | (i % 32) << 5 | 31));
}

static void print_hex(const char* tag, const u8* bytes, int n) {
    static const char digits[] = "0123456789abcdef";
    char line[65];
    for (int at = 0; at < n; at += 32) {
        for (int i = 0; i < 32; ++i) {
            line[2 * i] = digits[bytes[at + i] >> 4];
            line[2 * i + 1] = digits[bytes[at + i] & 15];
        }
        line[64] = 0;
        report("%s %s\n", tag, line);
    }
}

static void quad(f32 x0, f32 y0) {
    const f32 x1 = x0 + QUAD, y1 = y0 + QUAD;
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
    static GXTexObj rgb, c8;
    static GXTlutObj tlut;
    GXColor clear = {40, 40, 40, 255};
    encode();
    print_hex("rgb", sRgb, sizeof sRgb);
    print_hex("c8", sC8, sizeof sC8);
    print_hex("pal", sPalette, sizeof sPalette);
    gx_title_setup(clear);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXInitTlutObj(&tlut, sPalette, GX_TL_RGB565, 256);
    GXLoadTlut(&tlut, GX_TLUT0);
    GXInitTexObj(&rgb, sRgb, SIDE, SIDE, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&rgb, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    GXInitTexObjCI(&c8, sC8, SIDE, SIDE, GX_TF_C8, GX_CLAMP, GX_CLAMP, GX_FALSE, GX_TLUT0);
    GXInitTexObjLOD(&c8, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    GXInvalidateTexAll();
    for (;;) {
        GXLoadTexObj(&rgb, GX_TEXMAP0);
        quad(120, 160);
        GXLoadTexObj(&c8, GX_TEXMAP0);
        quad(360, 160);
        gx_title_end_frame();
    }
    return 0;
}
