// The game's 3D view drawn the way the game draws it, for the lighting hooks:
// each frame the main view (fn_8000BB98 with 0) draws the shadow caster pass
// through the game's shadow functions, a textured floor lit by a spot light,
// the flashlight's additive cone with its lens at that light, and two actor
// passes (the ghosts in their glow mode, then the models), and a second view
// (fn_8000BB98 with 1) draws a map. The game's camera record, room state,
// player, shadow colour and room table lie at their canonical addresses. The
// shadow camera's function reports the light camera it is given, and the
// view reports it again after the call. Frames end with a display copy.
#include "gx.h"

#define LIGHTS_FRAMES 3

void fn_8000BB98(int view);
void fn_80029050(void);
void fn_800293A8(void);
void fn_8005D8CC(void);
void fn_8005D984(u8* record);
void fn_8005DCA0(void);
void fn_8005DD50(void);
void fn_80060E70(u32 pass);

// ---- the game's data at its canonical addresses ---------------------------------------

struct CameraBlock {
    u8 camera[0x803A3CA0 - 0x803A3820];
    u8 roomState[40];
};
__attribute__((section(".ltd_803A3820"), aligned(8))) struct CameraBlock lbl_803A3820;

struct MatrixBlock {
    u8 lightMatrices[0x803D48A0 - 0x803CFC0C];
    u32 player;
};
__attribute__((section(".ltd_803CFC0C"), aligned(4))) struct MatrixBlock lbl_803CFC0C;

struct ShadowBlock {
    u8 shadowColor[8];
    u8 pad0[0x804D8170 - 0x804D07E8];
    u32 roomTable;
    u8 pad1[0x804D82E9 - 0x804D8174];
    u8 otherShadow;
    u8 pad2[0x804D8304 - 0x804D82EA];
    u32 otherShadowWord;
};
__attribute__((section(".ltd_804D07E0"), aligned(8))) struct ShadowBlock lbl_804D07E0;

static u8 sPlayer[128] __attribute__((aligned(8)));
static u8 sShadowRecord[256] __attribute__((aligned(8)));
// The room table: 80 rooms, none with a box yet (the map's rooms exist).
static u8 sRoomTable[80 * 48] __attribute__((aligned(8)));
static u8 sTexels[64] __attribute__((aligned(32)));
static GXTexObj sTexture;
static GXLightObj sFlashlight;

static void setF32(u8* at, f32 v) { *(f32*)at = v; }
static void setVec3(u8* at, f32 x, f32 y, f32 z) {
    setF32(at, x);
    setF32(at + 4, y);
    setF32(at + 8, z);
}

static const f32 kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
// The cone mesh's model view: its lens at (105, 50, -200), its axis (along
// -x of the mesh) pointing down the view's -z.
static const f32 kCone[3][4] = {{0, 1, 0, 105}, {0, 0, 1, 50}, {3, 0, 0, -200}};
#ifdef LIGHTS_POINT
// Near 10, far 5000, so that the floor is in the depth range.
static const f32 kPerspective[4][4] = {
    {1.3f, 0, 0, 0},
    {0, 1.73f, 0, 0},
    {0, 0, -0.002004f, -10.02f},
    {0, 0, -1, 0},
};
#else
static const f32 kPerspective[4][4] = {
    {1.3f, 0, 0, 0},
    {0, 1.73f, 0, 0},
    {0, 0, -1.002f, -20.02f},
    {0, 0, -1, 0},
};
#endif

// ---- drawing ---------------------------------------------------------------------------

static void colourState(void) {
    GXClearVtxDesc();
    gx_title_colour_vertices(GX_VTXFMT0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_DISABLE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
}

static void triangle(f32 x, f32 z, u8 shade) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition3f32(x, 0, z);
    GXColor4u8(shade, shade, shade, 255);
    GXPosition3f32(x + 10, 0, z);
    GXColor4u8(shade, shade, shade, 255);
    GXPosition3f32(x, 10, z);
    GXColor4u8(shade, shade, shade, 255);
    GXEnd();
}

// A lit, textured floor quad: positions, normals and texture coordinates.
// The point-light build lays a wide floor 200 below the eye, from 300 to
// 1100 ahead, in one bright texel colour.
#ifdef LIGHTS_POINT
#define FLOOR_Y -200.0f
#define FLOOR_HALF_WIDTH 600.0f
#define FLOOR_NEAR -300.0f
#define FLOOR_FAR -1100.0f
#else
#define FLOOR_Y 0.0f
#define FLOOR_HALF_WIDTH 100.0f
#define FLOOR_NEAR -100.0f
#define FLOOR_FAR -300.0f
#endif
static void floorQuad(void) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_ENABLE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);
#ifdef LIGHTS_POINT
    const GXColor material = {255, 255, 255, 255};
    GXSetChanMatColor(GX_COLOR0A0, material);
#endif
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    for (int i = 0; i < 4; ++i) {
        const f32 x = (i == 1 || i == 2) ? FLOOR_HALF_WIDTH : -FLOOR_HALF_WIDTH, z = i < 2 ? FLOOR_NEAR : FLOOR_FAR;
        GXPosition3f32(x, FLOOR_Y, z);
        GXNormal3f32(0, 1, 0);
        GXTexCoord2f32((f32)(i & 1), (f32)(i >> 1));
    }
    GXEnd();
#ifdef LIGHTS_POINT
    // A wall standing on the floor's far edge, facing the eye: the crease
    // where they meet.
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    for (int i = 0; i < 4; ++i) {
        const f32 x = (i == 1 || i == 2) ? FLOOR_HALF_WIDTH : -FLOOR_HALF_WIDTH, y = i < 2 ? FLOOR_Y : FLOOR_Y + 150;
        GXPosition3f32(x, y, FLOOR_FAR);
        GXNormal3f32(0, 0, 1);
        GXTexCoord2f32((f32)(i & 1), (f32)(i >> 1));
    }
    GXEnd();
#endif
}

// The flashlight's cone: additive, its texture coordinate from an SRTG
// generator.
static void flashlightCone(void) {
    GXLoadPosMtxImm(kCone, GX_PNMTX0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_SRTG, GX_TG_COLOR0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_COPY);
    triangle(0, 0, 255);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXLoadPosMtxImm(kIdentity, GX_PNMTX0);
}

static void reportLightCamera(const char* when) {
    const u8* c = lbl_803A3820.camera;
    report("%s fov %08x aspect %08x near %08x far %08x\n", when, fbits(*(const f32*)(c + 160)),
           fbits(*(const f32*)(c + 148)), fbits(*(const f32*)(c + 164)), fbits(*(const f32*)(c + 168)));
}

#ifdef LIGHTS_POINT
// A lamp: an additive square of the given colour facing the eye.
static void lamp(f32 x, f32 y, f32 z, u8 r, u8 g, u8 b) {
    colourState();
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_COPY);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(x + ((i == 1 || i == 2) ? 30.0f : -30.0f), y + (i < 2 ? 30.0f : -30.0f), z);
        GXColor4u8(r, g, b, 255);
    }
    GXEnd();
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
}
#endif

// ---- bodies of the functions at canonical addresses ----------------------------------------

void body_80029050(void) {}
void body_800293A8(void) {}

// The light camera's set-up: the game reads its fields from the camera record.
void body_8005D984(u8* record) {
    (void)record;
    reportLightCamera("shadow camera");
    GXSetProjection(kPerspective, GX_PERSPECTIVE);
}

void body_8005DCA0(void) { triangle(0, -150, 40); }
void body_8005DD50(void) { triangle(20, -150, 40); }
void body_8005D8CC(void) {}

void body_80060E70(u32 pass) { triangle((pass & 0x30) == 0x30 ? -40.0f : 40.0f, -200, 200); }

void body_8000BB98(int view) {
    if (view != 0) {
        GXSetProjection(kPerspective, GX_PERSPECTIVE);
        colourState();
        triangle(-300, -500, 90);
        return;
    }
    fn_800293A8();
    fn_8005D984(sShadowRecord);
    reportLightCamera("after");
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    colourState();
    fn_8005DCA0();
    fn_8005DD50();
    fn_8005D8CC();
    GXSetProjection(kPerspective, GX_PERSPECTIVE);
    floorQuad();
#ifdef LIGHTS_POINT
    // Two lamps away from the point light's disc: one above the floor in
    // sight, one under it, hidden by the floor.
    lamp(-200, -120, -450, 255, 180, 80);
    lamp(300, -260, -600, 255, 180, 80);
#endif
    colourState();
    flashlightCone();
    colourState();
    fn_80060E70(0x30);
    fn_80060E70(0x10);
}

int main(void) {
    GXColor clear = {20, 30, 40, 255};
    u8* c = lbl_803A3820.camera;
#ifdef LIGHTS_POINT
    // The eye 200 above the player's floor, looking straight ahead: the view
    // is the world moved by the eye.
    setVec3(c + 0, 1500, 200, 0);
    setVec3(c + 12, 1500, 200, -700);
#else
    setVec3(c + 0, 1500, 300, 0);    // eye
    setVec3(c + 12, 1500, 0, -700);  // look-at target
#endif
    setVec3(c + 24, 0, 1, 0);           // the light camera's up
    setVec3(c + 36, 1500, 1000, -300);  // the light camera
    setVec3(c + 48, 1500, 0, -700);
    setF32(c + 144, 60);  // the view's field of view
    setF32(c + 148, 4.0f / 3.0f);
    setF32(c + 160, 30);  // the light's field of view, near and far
    setF32(c + 164, 200);
    setF32(c + 168, 2000);
    memcpy(c + 396, kIdentity, sizeof kIdentity);
    setVec3(sPlayer + 68, 1500, 0, -700);
    lbl_803CFC0C.player = (u32)sPlayer;
    lbl_804D07E0.shadowColor[7] = 200;
    lbl_804D07E0.roomTable = (u32)sRoomTable;
    *(u32*)(sShadowRecord + 160) = 1;  // a shadow is drawn
    *(u32*)(sShadowRecord + 164) = 1;  // of the kind that may be refit
#ifdef LIGHTS_POINT
    for (int i = 0; i < 64; ++i) sTexels[i] = 200;
#else
    for (int i = 0; i < 64; ++i) sTexels[i] = (u8)(i * 4);
#endif

    gx_title_setup(clear);
    GXInitTexObj(&sTexture, sTexels, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&sTexture, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    GXLoadTexObj(&sTexture, GX_TEXMAP0);
    GXLoadPosMtxImm(kIdentity, GX_PNMTX0);
    // The flashlight: a white spot light at the cone's lens, shining along it.
    const GXColor white = {255, 255, 255, 255};
    GXInitLightPos(&sFlashlight, 100, 50, -205);
    GXInitLightDir(&sFlashlight, 0, 0, 1);
    GXInitLightColor(&sFlashlight, white);
    GXInitLightAttn(&sFlashlight, -0.9f, 1, 0, 1, 0, 0);
    GXLoadLightObjImm(&sFlashlight, GX_LIGHT0);
    for (int frame = 0; frame < LIGHTS_FRAMES; ++frame) {
        fn_80029050();
        fn_8000BB98(0);
        fn_8000BB98(1);
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
