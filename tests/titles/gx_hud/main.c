// A 3D view with a HUD over it, drawn the way the game draws them: the
// camera's set-up, the health meter, the SCG screen, the room name, the SCG
// map and an iris wipe are game functions at the game's own addresses (the
// host's widescreen hooks wrap them by name), and 2D goes through the
// write-gather pipe with 1, 2 and 4-byte stores. Even frames show the view,
// odd frames a full-screen picture with a full-width band over it.
#include "gx.h"
#include "scene.h"

#define HUD_FRAMES 4

// A game function at its canonical address.
#define AT(addr) __attribute__((section(".hk_" #addr), noipa))

// The camera's record as the game keeps it: field of view (degrees) at 144,
// its viewport's x and width at 492 and 500.
static u8 sCamera[512] __attribute__((aligned(8)));
// The wipe's record: byte 1 clear is a plain black mask.
static u8 sWipe[8] = {1, 0, 0, 0, 0, 0, 0, 0};
// The culling planes the camera's set-up received (tangents of the half
// angles).
static f32 sTop, sBottom, sRight, sLeft;

static u8 sTexels[64] __attribute__((aligned(32)));
static GXTexObj sTexture;

static const f32 kOrtho[4][4] = {
    {2.0f / 640, 0, 0, -1},
    {0, -2.0f / 480, 0, 1},
    {0, 0, -1.0f / 99, -100.0f / 99},
    {0, 0, 0, 1},
};
static const f32 kPerspective[4][4] = {
    {HUD_COT_HALF_FOV * 3.0f / 4.0f, 0, 0, 0},
    {0, HUD_COT_HALF_FOV, 0, 0},
    {0, 0, -HUD_NEAR / (HUD_FAR - HUD_NEAR), -(HUD_FAR* HUD_NEAR) / (HUD_FAR - HUD_NEAR)},
    {0, 0, -1, 0},
};

// ---- drawing -------------------------------------------------------------------------

enum { FMT_COLOUR = GX_VTXFMT0, FMT_PICTURE = GX_VTXFMT1, FMT_SHORT = GX_VTXFMT2 };

static void colourState(void) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
}

// Positions as floats, colours as four byte stores.
static void colourQuad(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, const unsigned char c[4]) {
    GXBegin(GX_QUADS, FMT_COLOUR, 4);
    GXPosition3f32(x0, y0, z);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXPosition3f32(x1, y0, z);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXPosition3f32(x1, y1, z);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXPosition3f32(x0, y1, z);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXEnd();
}

static void rect(const short r[4], const unsigned char c[4]) { colourQuad(r[0], r[1], r[2], r[3], -50, c); }

// Positions as 16-bit stores, the colour as one 32-bit store.
static void shortRect(const short r[4], const unsigned char c[4]) {
    const u32 rgba = (u32)c[0] << 24 | (u32)c[1] << 16 | (u32)c[2] << 8 | c[3];
    GXBegin(GX_QUADS, FMT_SHORT, 4);
    GXPosition3s16(r[0], r[1], -50);
    GXColor1u32(rgba);
    GXPosition3s16(r[2], r[1], -50);
    GXColor1u32(rgba);
    GXPosition3s16(r[2], r[3], -50);
    GXColor1u32(rgba);
    GXPosition3s16(r[0], r[3], -50);
    GXColor1u32(rgba);
    GXEnd();
}

// ---- the game's functions ---------------------------------------------------------------

// A camera's perspective set-up: the planes its culling uses.
AT(80008D58) void fn_80008D58(u8* camera, f32 top, f32 bottom, f32 right, f32 left) {
    (void)camera;
    sTop = top;
    sBottom = bottom;
    sRight = right;
    sLeft = left;
}

AT(800417F8) void fn_800417F8(void) { rect(kHudHealth, kHudHealthColor); }

AT(8003D634) void fn_8003D634(void) {
    rect(kHudScg, kHudScgColor);
    GXSetScissor(kHudScgScissor[0], kHudScgScissor[1], kHudScgScissor[2], kHudScgScissor[3]);
    rect(kHudScgClipped, kHudScgClippedColor);
    GXSetScissor(0, 0, GX_TITLE_WIDTH, GX_TITLE_HEIGHT);
}

AT(80045BDC) void fn_80045BDC(void) {
    shortRect(kHudRoomLeft, kHudRoomColor);
    shortRect(kHudRoomRight, kHudRoomColor);
}

AT(8000C598) void fn_8000C598(void) {
    GXSetViewport(kHudMapViewport[0], kHudMapViewport[1], kHudMapViewport[2], kHudMapViewport[3], 0, 1);
    colourQuad(0, 0, GX_TITLE_WIDTH, GX_TITLE_HEIGHT, -50, kHudMapColor);
    GXSetViewport(0, 0, GX_TITLE_WIDTH, GX_TITLE_HEIGHT, 0, 1);
}

// The SDK's filled box, as the game's 2D library draws it.
__attribute__((noipa)) void J2DFillBox__FiiiiQ28JUtility6TColor(int x, int y, int width, int height, u32 rgba) {
    const unsigned char c[4] = {(u8)(rgba >> 24), (u8)(rgba >> 16), (u8)(rgba >> 8), (u8)rgba};
    colourQuad((f32)x, (f32)y, (f32)(x + width), (f32)(y + height), -50, c);
}

AT(80050524) void fn_80050524(const u8* wipe) {
    (void)wipe;
    const unsigned char* c = kHudWipeColor;
    J2DFillBox__FiiiiQ28JUtility6TColor(kHudWipeBox[0], kHudWipeBox[1], kHudWipeBox[2], kHudWipeBox[3],
                                        (u32)c[0] << 24 | (u32)c[1] << 16 | (u32)c[2] << 8 | c[3]);
}

// ---- the two scenes -----------------------------------------------------------------------

static void view(void) {
    fn_80008D58(sCamera, 1.0f / HUD_COT_HALF_FOV, -1.0f / HUD_COT_HALF_FOV, 4.0f / 3.0f / HUD_COT_HALF_FOV,
                -4.0f / 3.0f / HUD_COT_HALF_FOV);
    colourState();
    GXSetProjection(kPerspective, GX_PERSPECTIVE);
    const f32 depth = -HUD_PILLAR_Z;
    for (int i = 0; i < HUD_PILLARS; ++i) {
        const f32 x = HUD_PILLAR_SPACING * (f32)(i - HUD_PILLARS / 2);
        // Culled unless some of it lies between the camera's side planes.
        if (x + HUD_PILLAR_HALF_WIDTH <= sLeft * depth || x - HUD_PILLAR_HALF_WIDTH >= sRight * depth) continue;
        unsigned char c[4];
        hud_pillar_color(i, c);
        colourQuad(x - HUD_PILLAR_HALF_WIDTH, HUD_PILLAR_HALF_HEIGHT, x + HUD_PILLAR_HALF_WIDTH,
                   -HUD_PILLAR_HALF_HEIGHT, HUD_PILLAR_Z, c);
    }
    GXSetProjection(kOrtho, GX_ORTHOGRAPHIC);
    rect(kHudBand, kHudBandColor);
    fn_800417F8();
    fn_8003D634();
    fn_80045BDC();
    rect(kHudCross, kHudCrossColor);
    fn_8000C598();
    fn_80050524(sWipe);
}

static void picture(void) {
    GXSetProjection(kOrtho, GX_ORTHOGRAPHIC);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXBegin(GX_QUADS, FMT_PICTURE, 4);
    GXPosition3f32(0, 0, -60);
    GXTexCoord2f32(0, 0);
    GXPosition3f32(GX_TITLE_WIDTH, 0, -60);
    GXTexCoord2f32(1, 0);
    GXPosition3f32(GX_TITLE_WIDTH, GX_TITLE_HEIGHT, -60);
    GXTexCoord2f32(1, 1);
    GXPosition3f32(0, GX_TITLE_HEIGHT, -60);
    GXTexCoord2f32(0, 1);
    GXEnd();
    colourState();
    rect(kHudBand, kHudBandColor);
}

int main(void) {
    GXColor clear = {kHudClear[0], kHudClear[1], kHudClear[2], kHudClear[3]};
    *(f32*)(sCamera + 144) = HUD_FOV_DEGREES;
    *(u32*)(sCamera + 492) = 0;
    *(u32*)(sCamera + 500) = GX_TITLE_WIDTH;
    // RGBA8 in one 4 x 4 block: alpha-red pairs, then green-blue pairs.
    for (int y = 0; y < HUD_TEX; ++y)
        for (int x = 0; x < HUD_TEX; ++x) {
            unsigned f[4];
            hud_texel(x, y, f);
            const int at = (y * 4 + x) * 2;
            sTexels[at] = (u8)f[3];
            sTexels[at + 1] = (u8)f[0];
            sTexels[at + 32] = (u8)f[1];
            sTexels[at + 33] = (u8)f[2];
        }
    gx_title_setup(clear);
    GXSetVtxAttrFmt(FMT_COLOUR, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(FMT_COLOUR, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(FMT_PICTURE, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(FMT_PICTURE, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxAttrFmt(FMT_SHORT, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
    GXSetVtxAttrFmt(FMT_SHORT, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXInitTexObj(&sTexture, sTexels, HUD_TEX, HUD_TEX, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&sTexture, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    GXLoadTexObj(&sTexture, GX_TEXMAP0);
    for (int frame = 0; frame < HUD_FRAMES; ++frame) {
        if (frame % 2 == 0) view();
        else picture();
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
