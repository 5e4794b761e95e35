// The co-op title's pictures: each view fills its camera's viewport with the
// colour of what it shows, and the health meters are bars with three marks,
// in the HUD's full-screen projection.
#include "gx.h"
#include "world.h"

static const f32 kOrtho[4][4] = {
    {2.0f / 640, 0, 0, -1},
    {0, -2.0f / 480, 0, 1},
    {0, 0, -1.0f / 99, -100.0f / 99},
    {0, 0, 0, 1},
};

static void quad(f32 x0, f32 y0, f32 x1, f32 y1, u32 rgba) {
    const u8 r = (u8)(rgba >> 24), g = (u8)(rgba >> 16), b = (u8)(rgba >> 8), a = (u8)rgba;
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x0, y0, -2);
    GXColor4u8(r, g, b, a);
    GXPosition3f32(x1, y0, -2);
    GXColor4u8(r, g, b, a);
    GXPosition3f32(x1, y1, -2);
    GXColor4u8(r, g, b, a);
    GXPosition3f32(x0, y1, -2);
    GXColor4u8(r, g, b, a);
    GXEnd();
}

void gx_setup(void) {
    GXColor black = {0, 0, 0, 255};
    gx_title_setup(black);
    gx_title_colour_vertices(GX_VTXFMT0);
}

void gx_ortho_full(void) {
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetProjection(kOrtho, GX_ORTHOGRAPHIC);
}

void gx_view(u32 camera, u32 view) {
    const f32 l = (f32)W32(camera + CAM_DRAWN), t = (f32)W32(camera + CAM_DRAWN + 4);
    const f32 r = (f32)W32(camera + CAM_DRAWN + 8), b = (f32)W32(camera + CAM_DRAWN + 12);
    if (r <= l || b <= t) return;
    GXSetViewport(l, t, r - l, b - t, 0, 1);
    GXSetProjection(kOrtho, GX_ORTHOGRAPHIC);
    quad(8, 8, 632, 472, W32(VIEW_RECORDS + 40 * view));
}

void gx_meter(void) {
    const f32 x = (f32)(s16)W16(METER_X), y = (f32)(s16)W16(METER_Y);
    const s32 shown = (s16)W16(METER_SHOWN);
    quad(x, y, x + 10.0f * (f32)(shown > 0 ? shown : 0) + 2.0f, y + 16.0f, 0xF0D020FF);
    for (int i = 0; i < 3; ++i) {
        const f32 mx = F32(PLACEMENT + 24 * i), my = F32(PLACEMENT + 24 * i + 4);
        quad(mx, my, mx + 8.0f, my + 8.0f, 0x20E0E0FF);
    }
}

void gx_end_frame(void) { gx_title_end_frame(); }

void fn_8000C188(void);

// Frames 1 to 3 in two views, 4 to 6 in one; player 2 has half player 1's
// health.
void gx_pictures(void) {
    extern u32 sCopyLogOn;
    sCopyLogOn = 1;
    W16(P2 + A_HEALTH) = 3;
    fn_8000C188();
    for (int f = 1; f <= 12; ++f) {
        W32(VIEWS) = f <= 3 ? 2 : 1;
        game_frame();
    }
}
