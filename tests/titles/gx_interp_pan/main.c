// A camera panning over a scene the way a game draws it: each object's
// matrix is the camera times its world placement, computed on the CPU before
// the load. The camera's eye slides 5 units a frame along x; eight objects
// stand still in the world and one quad moves 7 units a frame, so the
// in-between frames of the blended replay must keep the standing objects on
// their world places and the quad on the line between its two positions.
#include "tests/recomp/ppc_guest/report.h"
#include "tests/titles/common/gx.h"

#define OBJECTS 9
#define FRAMES 70
#define CAMERA ((volatile f32*)0x803A39ACu)

typedef struct {
    f32 mtx[3][4];
    GXColor colour;
    u32 pad[3];
} Object;

Object gObjects[OBJECTS];
int gFrame;

void draw_object(Object* o) __attribute__((noinline));

// A quad of 20 x 20 units about the object's origin.
void draw_object(Object* o) {
    GXLoadPosMtxImm(o->mtx, GX_PNMTX0);
    GXSetChanMatColor(GX_COLOR0A0, o->colour);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(-10, -10, 0);
    GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(10, -10, 0);
    GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(10, 10, 0);
    GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(-10, 10, 0);
    GXColor4u8(255, 255, 255, 255);
    GXEnd();
}

// camera (identity rotation, translation -eye) times a world translation.
static void place(Object* o, f32 eyeX, f32 x, f32 y, f32 z) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) o->mtx[r][c] = (r == c) ? 1.0f : 0.0f;
    o->mtx[0][3] = x - eyeX;
    o->mtx[1][3] = y;
    o->mtx[2][3] = z;
}

int main(void) {
    static const f32 persp[4][4] = {{1, 0, 0, 0}, {0, 1.33f, 0, 0}, {0, 0, -1.002f, -2.002f}, {0, 0, -1, 0}};
    GXColor clear = {0, 0, 0, 255};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT0);
    for (int i = 0; i < OBJECTS; ++i) {
        GXColor c = {(u8)(20 * i), 100, 200, 255};
        gObjects[i].colour = c;
    }
    for (gFrame = 1; gFrame <= FRAMES; ++gFrame) {
        const f32 eye = 5.0f * (f32)gFrame;
        for (int i = 0; i < 12; ++i) CAMERA[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        CAMERA[3] = -eye;
        for (int i = 0; i < OBJECTS; ++i) place(&gObjects[i], eye, 40.0f * (f32)i, 0, -300);
        gObjects[3].mtx[0][3] += 7.0f * (f32)gFrame;
        GXSetProjection(persp, GX_PERSPECTIVE);
        for (int i = 0; i < OBJECTS; ++i) draw_object(&gObjects[i]);
        gx_title_end_frame();
    }
    event("frames", gFrame - 1);
    OSReport(sLog);
    return 0;
}
