// Texture environment modes on a textured quad with a vertex colour:
// modulate, decal, pass colour and a two-stage combine.
#include "gx.h"
#include "scene.h"

#define TEV_FRAMES 2

// Four 4 x 4 blocks of 64 bytes, 256 bytes in all. GX takes texture images at 32-byte aligned
// addresses.
static u8 sTexels[TEV_TEX * TEV_TEX * 4] __attribute__((aligned(32)));

// RGBA8 in 4 x 4 blocks of 64 bytes: alpha-red pairs, then green-blue pairs.
static void encode(void) {
    for (int y = 0; y < TEV_TEX; ++y)
        for (int x = 0; x < TEV_TEX; ++x) {
            unsigned f[4];
            tev_texel(x, y, f);
            // Texel (5, 6) lies in block 1 * 2 + 1 = 3 and starts at byte 3 * 64 + (2 * 4 + 1) * 2
            // = 210: alpha and red go to 210 and 211, green and blue 32 bytes on, to 242 and 243.
            const int block = (y / 4) * (TEV_TEX / 4) + x / 4;
            const int at = block * 64 + ((y % 4) * 4 + x % 4) * 2;
            sTexels[at] = (u8)f[3];
            sTexels[at + 1] = (u8)f[0];
            sTexels[at + 32] = (u8)f[1];
            sTexels[at + 33] = (u8)f[2];
        }
}

// The index picks both the corner and the colour, which is the same at all four vertices, so any
// gradient comes from the texture. Each vertex must send position, colour and coordinate in that
// order, as the descriptors set in main lay it out.
static void quad(int i) {
    const f32 x0 = kTevQuad[i][0], y0 = kTevQuad[i][1];
    const f32 x1 = x0 + TEV_QUAD, y1 = y0 + TEV_QUAD;
    const unsigned char* c = kTevVertexColor[i];
    GXBegin(GX_QUADS, GX_VTXFMT6, 4);
    GXPosition3f32(x0, y0, -50);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXTexCoord2f32(0, 0);
    GXPosition3f32(x1, y0, -50);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXTexCoord2f32(1, 0);
    GXPosition3f32(x1, y1, -50);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXTexCoord2f32(1, 1);
    GXPosition3f32(x0, y1, -50);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXTexCoord2f32(0, 1);
    GXEnd();
}

int main(void) {
    static GXTexObj tex;
    GXColor clear = {kTevClear[0], kTevClear[1], kTevClear[2], kTevClear[3]};
    const GXColor reg0 = {kTevRegister0[0], kTevRegister0[1], kTevRegister0[2], kTevRegister0[3]};
    encode();
    gx_title_setup(clear);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT6, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT6, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT6, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXInitTexObj(&tex, sTexels, TEV_TEX, TEV_TEX, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&tex, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    GXLoadTexObj(&tex, GX_TEXMAP0);
    GXSetTevColor(GX_TEVREG0, reg0);
    for (int frame = 0; frame < TEV_FRAMES; ++frame) {
        // The last quad leaves two stages on; without this reset the next frame's first three
        // quads would gain half of register 0 as well.
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        quad(TEV_MODULATE);
        // Decal mixes by the texel's alpha and keeps the vertex alpha: texel (0, 0) with alpha 15
        // shows mostly the vertex colour, texel (7, 7) with alpha 239 mostly the texture.
        GXSetTevOp(GX_TEVSTAGE0, GX_DECAL);
        quad(TEV_DECAL);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        quad(TEV_PASS);
        // Stage 0 modulates into the previous-colour register; stage 1 adds
        // half of register 0 to it: d + (1 - c) a + c b with a = 0, b = C0,
        // c = one half, d = the previous colour.
        GXSetNumTevStages(2);
        // Stage 0 still passes the vertex colour from the quad before, so it has to be set back.
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_C0, GX_CC_HALF, GX_CC_CPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        // The clamp matters: texel (0, 7) has blue 224, which modulated by 240 gives about 211,
        // and adding 80 would pass 255.
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        quad(TEV_TWO_STAGE);
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
