// EFB copies into textures: the pattern is drawn once and copied in four
// formats, palette indices are copied and read through palettes, and a
// clearing copy empties its rectangle; each copy is then shown on a quad.
#include "gx.h"
#include "scene.h"

// Builds two palettes and seven texture objects once, then in each frame draws a test pattern and
// two index bands in vertex colours, copies those EFB areas into static buffers, and draws the
// buffers back as textures. The texture objects point at the same buffers the copies fill, so a
// frame's copies must be issued before its quads. Each frame switches the vertex descriptor and
// TEV stage twice, since the quads leave texturing on. The buffers, formats and screen rectangles
// are parallel arrays indexed by the COPY_SHOW values.
#define COPY_FRAMES 2

static u8 sRgba8[COPY_PAT * COPY_PAT * 4] __attribute__((aligned(32)));
static u8 sI8[COPY_PAT * COPY_PAT] __attribute__((aligned(32)));
static u8 sRgb565[COPY_PAT * COPY_PAT * 2] __attribute__((aligned(32)));
// Evaluates left to right: 64 / 2 * 64 / 2 * 4 is 4096 bytes, a 32 x 32 RGBA8 image.
static u8 sHalf[COPY_PAT / 2 * COPY_PAT / 2 * 4] __attribute__((aligned(32)));
static u8 sCleared[COPY_PAT * COPY_PAT * 4] __attribute__((aligned(32)));
static u8 sC8[COPY_BAND_W * COPY_BAND_H] __attribute__((aligned(32)));
// Two texels share a byte, so 64 x 16 indices take 512 bytes.
static u8 sC4[COPY_BAND_W * COPY_BAND_H / 2] __attribute__((aligned(32)));
static u16 sPalette8[256] __attribute__((aligned(32)));
static u16 sPalette4[16] __attribute__((aligned(32)));

// Takes left, top, width and height: {200, 80, 128, 128} spans 200, 80 to 328, 208, so a 64-texel
// copy shows each texel as 2 x 2 pixels. Position comes before texture coordinate at each vertex,
// as GX expects for direct attributes.
static void texRect(const short r[4]) {
    const f32 x0 = r[0], y0 = r[1], x1 = r[0] + r[2], y1 = r[1] + r[3];
    GXBegin(GX_QUADS, GX_VTXFMT2, 4);
    GXPosition3f32(x0, y0, -20);
    GXTexCoord2f32(0, 0);
    GXPosition3f32(x1, y0, -20);
    GXTexCoord2f32(1, 0);
    GXPosition3f32(x1, y1, -20);
    GXTexCoord2f32(1, 1);
    GXPosition3f32(x0, y1, -20);
    GXTexCoord2f32(0, 1);
    GXEnd();
}

static void drawPattern(void) {
    const f32 x = COPY_PAT_X, y = COPY_PAT_Y;
    gx_title_colour_rect(x, y, x + 32, y + 32, kCopyQuadrant[0][0], kCopyQuadrant[0][1], kCopyQuadrant[0][2]);
    gx_title_colour_rect(x + 32, y, x + 64, y + 32, kCopyQuadrant[1][0], kCopyQuadrant[1][1], kCopyQuadrant[1][2]);
    // The lower quadrants are only 16 rows high, because the stripes take over at row 48.
    gx_title_colour_rect(x, y + 32, x + 32, y + COPY_STRIPES_Y, kCopyQuadrant[2][0], kCopyQuadrant[2][1],
                         kCopyQuadrant[2][2]);
    gx_title_colour_rect(x + 32, y + 32, x + 64, y + COPY_STRIPES_Y, kCopyQuadrant[3][0], kCopyQuadrant[3][1],
                         kCopyQuadrant[3][2]);
    for (int i = 0; i < COPY_PAT; ++i) {
        const u8 v = (i & 1) ? 0 : 255;
        gx_title_colour_rect(x + i, y + COPY_STRIPES_Y, x + i + 1, y + COPY_PAT, v, v, v);
    }
}

static void drawBands(void) {
    for (int b = 0; b < 4; ++b) {
        const f32 x = COPY_BAND_X + b * 16;
        gx_title_colour_rect(x, COPY_C8_Y, x + 16, COPY_C8_Y + COPY_BAND_H, kCopyC8Index[b], 0, 0);
        // Multiplying by 17 repeats the index in both nibbles: 5 becomes 85 (0x55), whose upper
        // four bits, the ones a 4-bit copy keeps, are 5 again.
        gx_title_colour_rect(x, COPY_C4_Y, x + 16, COPY_C4_Y + COPY_BAND_H, (u8)(kCopyC4Index[b] * 17), 0, 0);
    }
}

// The last argument of GXSetTexCopyDst asks for the half-size box filter. It is derived from the
// widths alone, so width and height must be halved together.
static void copyTo(void* dest, u16 left, u16 top, u16 w, u16 h, u16 dw, u16 dh, u32 fmt, GXBool clear) {
    GXSetTexCopySrc(left, top, w, h);
    GXSetTexCopyDst(dw, dh, fmt, dw != w ? GX_TRUE : GX_FALSE);
    GXCopyTex(dest, clear);
}

// The fields are not masked, so they must already fit 5, 6 and 5 bits. C8 entry 200 has fields 8,
// 50 and 6 and packs to 0x4646.
static u16 rgb565(const unsigned f[3]) { return (u16)((f[0] << 11) | (f[1] << 5) | f[2]); }

int main(void) {
    static GXTexObj tex[COPY_SHOWS];
    static GXTlutObj tlut8, tlut4;
    GXColor clear = {kCopyClear[0], kCopyClear[1], kCopyClear[2], kCopyClear[3]};
    GXColor clearAfter = {kCopyClearAfter[0], kCopyClearAfter[1], kCopyClearAfter[2], kCopyClearAfter[3]};
    for (unsigned k = 0; k < 256; ++k) {
        unsigned f[3];
        copy_c8_palette(k, f);
        sPalette8[k] = rgb565(f);
        // Besides keeping sPalette4 in bounds, this limits copy_c4_palette to its valid range: at
        // 16 its green field, 63 - 64, would wrap around.
        if (k < 16) {
            copy_c4_palette(k, f);
            sPalette4[k] = rgb565(f);
        }
    }
    gx_title_setup(clear);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXInitTlutObj(&tlut8, sPalette8, GX_TL_RGB565, 256);
    GXLoadTlut(&tlut8, GX_TLUT0);
    GXInitTlutObj(&tlut4, sPalette4, GX_TL_RGB565, 16);
    GXLoadTlut(&tlut4, GX_TLUT1);
    void* const images[COPY_SHOWS] = {sRgba8, sI8, sRgb565, sHalf, sCleared, sC8, sC4};
    static const u32 formats[COPY_SHOWS] = {GX_TF_RGBA8, GX_TF_I8, GX_TF_RGB565, GX_TF_RGBA8,
                                            GX_TF_RGBA8, GX_TF_C8, GX_TF_C4};
    for (int i = 0; i < COPY_SHOWS; ++i) {
        // The comparison with COPY_SHOW_C8 covers both palette textures only while they stay last
        // in the enum.
        const u16 w = i == COPY_SHOW_HALF ? COPY_PAT / 2 : i >= COPY_SHOW_C8 ? COPY_BAND_W : COPY_PAT;
        const u16 h = i == COPY_SHOW_HALF ? COPY_PAT / 2 : i >= COPY_SHOW_C8 ? COPY_BAND_H : COPY_PAT;
        if (i >= COPY_SHOW_C8)
            GXInitTexObjCI(&tex[i], images[i], w, h, formats[i], GX_CLAMP, GX_CLAMP, GX_FALSE,
                           i == COPY_SHOW_C8 ? GX_TLUT0 : GX_TLUT1);
        else GXInitTexObj(&tex[i], images[i], w, h, formats[i], GX_CLAMP, GX_CLAMP, GX_FALSE);
        // Nearest filtering keeps enlarged texels as hard-edged blocks, so neighbouring stripes do
        // not blend.
        GXInitTexObjLOD(&tex[i], GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    }
    for (int frame = 0; frame < COPY_FRAMES; ++frame) {
        // The pattern and the index bands, in vertex colours.
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetNumTexGens(0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        drawPattern();
        drawBands();
        copyTo(sRgba8, COPY_PAT_X, COPY_PAT_Y, COPY_PAT, COPY_PAT, COPY_PAT, COPY_PAT, GX_TF_RGBA8, GX_FALSE);
        copyTo(sI8, COPY_PAT_X, COPY_PAT_Y, COPY_PAT, COPY_PAT, COPY_PAT, COPY_PAT, GX_TF_I8, GX_FALSE);
        copyTo(sRgb565, COPY_PAT_X, COPY_PAT_Y, COPY_PAT, COPY_PAT, COPY_PAT, COPY_PAT, GX_TF_RGB565, GX_FALSE);
        copyTo(sHalf, COPY_PAT_X, COPY_PAT_Y, COPY_PAT, COPY_PAT, COPY_PAT / 2, COPY_PAT / 2, GX_TF_RGBA8, GX_FALSE);
        // Copied as plain red bytes but read through a GX_TF_C8 texture, so each red value becomes
        // a palette index.
        copyTo(sC8, COPY_BAND_X, COPY_C8_Y, COPY_BAND_W, COPY_BAND_H, COPY_BAND_W, COPY_BAND_H, GX_CTF_R8, GX_FALSE);
        copyTo(sC4, COPY_BAND_X, COPY_C4_Y, COPY_BAND_W, COPY_BAND_H, COPY_BAND_W, COPY_BAND_H, GX_CTF_R4, GX_FALSE);
        GXSetCopyClear(clearAfter, 0x00FFFFFF);
        // This must follow the other pattern copies, since it wipes their source. The buffer still
        // receives the pattern; only the EFB rectangle takes the new colour.
        copyTo(sCleared, COPY_PAT_X, COPY_PAT_Y, COPY_PAT, COPY_PAT, COPY_PAT, COPY_PAT, GX_TF_RGBA8, GX_TRUE);
        // Restores the usual colour so that later clearing copies do not use clearAfter.
        GXSetCopyClear(clear, 0x00FFFFFF);
        // Each copy on its quad, texels as they are.
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        for (int i = 0; i < COPY_SHOWS; ++i) {
            GXLoadTexObj(&tex[i], GX_TEXMAP0);
            texRect(kCopyShow[i]);
        }
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
