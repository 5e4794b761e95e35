// Six textured quads, one for each texture format: the title packs its texels
// into the console's tiled layouts here, in guest code.
#include "encode.h"
#include "gx.h"
#include "scene.h"

#define TEXTURES_FRAMES 2

// Each buffer is a whole number of 32-byte tiles and aligned to 32 bytes, as GX expects of texture
// and palette data.
static u8 sI8[TEX_I8_BYTES] __attribute__((aligned(32)));
static u8 sRgb565[TEX_RGB565_BYTES] __attribute__((aligned(32)));
static u8 sRgb5a3[TEX_RGB5A3_BYTES] __attribute__((aligned(32)));
static u8 sRgba8[TEX_RGBA8_BYTES] __attribute__((aligned(32)));
static u8 sC8[TEX_C8_BYTES] __attribute__((aligned(32)));
static u8 sPalette[TEX_PALETTE_BYTES] __attribute__((aligned(32)));
static u8 sCmpr[TEX_CMPR_BYTES] __attribute__((aligned(32)));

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
    // Formats, images and the quad corners share one index, in the order of the TEX_ names;
    // reordering one table alone would pair an image with the wrong format or place. The palette
    // is left out because it is loaded as a lookup table.
    static const u32 formats[TEX_COUNT] = {GX_TF_I8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_C8, GX_TF_CMPR};
    static u8* const images[TEX_COUNT] = {sI8, sRgb565, sRgb5a3, sRgba8, sC8, sCmpr};
    GXColor clear = {kTexturesClear[0], kTexturesClear[1], kTexturesClear[2], kTexturesClear[3]};
    textures_encode(sI8, sRgb565, sRgb5a3, sRgba8, sC8, sPalette, sCmpr);
    gx_title_setup(clear);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    // Replace hands the texel's alpha on to this blend. In the last row of the RGBA8 texture alpha
    // is 255 - 15 * 12 = 75, so about 70 percent of the clear colour remains.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    GXInitTlutObj(&tlut, sPalette, GX_TL_RGB565, 256);
    // The C8 object below names this same slot. All 256 entries are needed, since the 16 x 16
    // indices take each value once.
    GXLoadTlut(&tlut, GX_TLUT0);
    for (int i = 0; i < TEX_COUNT; ++i) {
        if (formats[i] == GX_TF_C8)
            GXInitTexObjCI(&tex[i], images[i], TEX_SIZE, TEX_SIZE, GX_TF_C8, GX_CLAMP, GX_CLAMP, GX_FALSE, GX_TLUT0);
        else GXInitTexObj(&tex[i], images[i], TEX_SIZE, TEX_SIZE, formats[i], GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&tex[i], GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    }
    GXInvalidateTexAll();
    for (int frame = 0; frame < TEXTURES_FRAMES; ++frame) {
        for (int i = 0; i < TEX_COUNT; ++i) {
            // All six textures take turns in one map, so each must be loaded before its quad is
            // drawn.
            GXLoadTexObj(&tex[i], GX_TEXMAP0);
            quad(i);
        }
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
