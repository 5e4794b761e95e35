// A heavy game frame for the frame benchmark: 2,000 immediate draws of 50
// vertices each (100,000 vertices through the write-gather pipe in the SDK's
// inline writers: f32 and s16 positions, colours as bytes and as words,
// texture coordinates, indexed and direct), 5,000 setter calls, 100
// display-list calls and 200 texture loads a frame, frame after frame for as
// long as the program runs. The same C is built for the console (recompiled)
// and natively for the host against the host GX API (GX_NATIVE_PIPE), so both
// run the same frames through the same FIFO, command processor and renderer.
#include "gx.h"

#define DRAWS 2000
#define VERTS 50
#define TABLE 1024
#define LIST_EVERY (DRAWS / 4 / 100)
#define TEX_EVERY 5

// Vertex data the draws read, as a game's meshes hold it.
static f32 sPosF[TABLE][3];
static s16 sPosS[TABLE][3];
static f32 sUvF[TABLE][2];
static s16 sUvS[TABLE][2];
static u32 sColor[TABLE];
static u16 sIndex[TABLE];
// Indexed arrays, in the console's byte order (big-endian) on both builds.
static u8 sArrPos[TABLE * 6] __attribute__((aligned(32)));
static u8 sArrColor[256 * 4] __attribute__((aligned(32)));
static u8 sTexels[4][32 * 32 * 2] __attribute__((aligned(32)));
static GXTexObj sTex[4];
static u8 sList[2][256] __attribute__((aligned(32)));
static u32 sListSize[2];
static f32 sMtx[DRAWS][3][4];

static void put16(u8* p, u32 v) {
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}

static void makeData(void) {
    for (u32 i = 0; i < TABLE; ++i) {
        const u32 col = (i / 2) % (VERTS / 2), row = i & 1;
        sPosF[i][0] = (f32)(col * 4);
        sPosF[i][1] = (f32)(row * 4);
        sPosF[i][2] = -5.0f;
        sPosS[i][0] = (s16)(col * 4);
        sPosS[i][1] = (s16)(row * 4);
        sPosS[i][2] = -5;
        sUvF[i][0] = (f32)col / 25.0f;
        sUvF[i][1] = (f32)row;
        sUvS[i][0] = (s16)(col * 10);
        sUvS[i][1] = (s16)(row * 256);
        sColor[i] = 0x20202020u + i * 0x01030507u;
        sIndex[i] = (u16)i;
        put16(&sArrPos[i * 6], col * 4);
        put16(&sArrPos[i * 6 + 2], row * 4);
        put16(&sArrPos[i * 6 + 4], 0xFFFB);
    }
    for (u32 i = 0; i < 256; ++i) {
        sArrColor[i * 4] = (u8)i;
        sArrColor[i * 4 + 1] = (u8)(255 - i);
        sArrColor[i * 4 + 2] = (u8)(i * 3);
        sArrColor[i * 4 + 3] = 255;
    }
    for (u32 t = 0; t < 4; ++t)
        for (u32 i = 0; i < 32 * 32; ++i) put16(&sTexels[t][i * 2], (i * 37 + t * 0x1111) & 0xFFFF);
    for (u32 d = 0; d < DRAWS; ++d) {
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) sMtx[d][r][c] = r == c ? 1.0f : 0.0f;
        sMtx[d][0][3] = (f32)((d % 6) * 104);
        sMtx[d][1][3] = (f32)((d / 6 % 118) * 4);
    }
}

// Vertex formats: 0 f32 position and colour bytes; 1 s16 position, colour
// word and f32 coordinates; 2 indexed position and colour; 3 f32 xy, colour
// word and s16 coordinates.
static void setFormats(void) {
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_TEX0, GX_TEX_ST, GX_S16, 8);
    GXSetArray(GX_VA_POS, sArrPos, 6);
    GXSetArray(GX_VA_CLR0, sArrColor, 4);
}

static void useKind(u32 kind) {
    const int textured = kind == 1 || kind == 3;
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, kind == 2 ? GX_INDEX16 : GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, kind == 2 ? GX_INDEX8 : GX_DIRECT);
    if (textured) GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(textured ? 1 : 0);
    if (textured) GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, textured ? GX_TEXCOORD0 : GX_TEXCOORD_NULL, textured ? GX_TEXMAP0 : GX_TEXMAP_NULL,
                  GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, textured ? GX_MODULATE : GX_PASSCLR);
}

static void drawKind(u32 kind, u32 first) {
    GXBegin(GX_TRIANGLESTRIP, (u8)kind, VERTS);
    switch (kind) {
        case 0:
            for (u32 i = first; i < first + VERTS; ++i) {
                const u32 c = sColor[i];
                GXPosition3f32(sPosF[i][0], sPosF[i][1], sPosF[i][2]);
                GXColor4u8((u8)(c >> 24), (u8)(c >> 16), (u8)(c >> 8), (u8)c);
            }
            break;
        case 1:
            for (u32 i = first; i < first + VERTS; ++i) {
                GXPosition3s16(sPosS[i][0], sPosS[i][1], sPosS[i][2]);
                GXColor1u32(sColor[i]);
                GXTexCoord2f32(sUvF[i][0], sUvF[i][1]);
            }
            break;
        case 2:
            for (u32 i = first; i < first + VERTS; ++i) {
                GXPosition1x16(sIndex[i]);
                GXColor1x8((u8)i);
            }
            break;
        default:
            for (u32 i = first; i < first + VERTS; ++i) {
                GXPosition2f32(sPosF[i][0], sPosF[i][1]);
                GXColor1u32(sColor[i]);
                GXTexCoord2s16(sUvS[i][0], sUvS[i][1]);
            }
            break;
    }
    GXEnd();
}

static void recordLists(void) {
    for (u32 l = 0; l < 2; ++l) {
        GXBeginDisplayList(sList[l], sizeof sList[l]);
        const GXColor k = {(u8)(l * 80), 40, 200, 255};
        GXSetTevColor(GX_TEVREG1, k);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
        for (u32 i = 0; i < 6; ++i) {
            GXPosition3f32((f32)(600 + (i & 1) * 8), (f32)(400 + l * 20 + (i >> 1) * 4), -5.0f);
            GXColor4u8(255, (u8)(i * 40), 0, 255);
        }
        GXEnd();
        sListSize[l] = GXEndDisplayList();
    }
}

int main(void) {
    const GXColor clear = {16, 16, 32, 255};
    makeData();
    gx_title_setup(clear);
    setFormats();
    for (u32 t = 0; t < 4; ++t)
        GXInitTexObj(&sTex[t], sTexels[t], 32, 32, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, GX_FALSE);
    useKind(0);
    recordLists();
    for (u32 frame = 0;; ++frame) {
        for (u32 d = 0; d < DRAWS; ++d) {
            const u32 kind = d / (DRAWS / 4);
            if (d % (DRAWS / 4) == 0) useKind(kind);
            // Two setters a draw, two more every fourth draw: 5,000 a frame.
            const GXColor k = {(u8)d, (u8)(d >> 3), (u8)frame, 255};
            GXLoadPosMtxImm(sMtx[d], GX_PNMTX0);
            GXSetTevColor(GX_TEVREG0, k);
            if ((d & 3) == 0) {
                GXSetZMode((d >> 2) & 1, GX_LEQUAL, GX_TRUE);
                GXSetBlendMode((d >> 3) & 1 ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
            }
            if ((kind == 1 || kind == 3) && d % TEX_EVERY == 0) GXLoadTexObj(&sTex[(d / TEX_EVERY) & 3], GX_TEXMAP0);
            drawKind(kind, (d * 7) % (TABLE - VERTS) & ~1u);
            // The lists draw in format 0's layout: called among those draws.
            if (kind == 0 && d % LIST_EVERY == LIST_EVERY - 1) GXCallDisplayList(sList[d & 1], sListSize[d & 1]);
        }
        gx_title_end_frame();
    }
    return 0;
}
