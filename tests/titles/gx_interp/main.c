// A scene the way a game draws it, for frame interpolation: the camera
// matrix where the game keeps it, a perspective projection, and nine objects
// drawn each frame by one draw routine (matrix, material colour, a triangle
// through the pipe). The camera slides along x; object 3 moves 7 units a
// frame, the others stand. At frame 62 object 5's slot is reused by a new
// object (object_reborn), as a game frees and allocates.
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
void object_reborn(Object* o) __attribute__((noinline));

void draw_object(Object* o) {
    GXLoadPosMtxImm(o->mtx, GX_PNMTX0);
    GXSetChanMatColor(GX_COLOR0A0, o->colour);
    gx_title_colour_triangle();
}

// The game's allocator hands the slot to a new object.
void object_reborn(Object* o) { o->colour.a = (u8)(o->colour.a ^ 1); }

static void place(Object* o, f32 x, f32 y, f32 z) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) o->mtx[r][c] = (r == c) ? 1.0f : 0.0f;
    o->mtx[0][3] = x;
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
        // Identity rotation; the eye at (5 * frame, 0, 0).
        for (int i = 0; i < 12; ++i) CAMERA[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        CAMERA[3] = -5.0f * (f32)gFrame;
        for (int i = 0; i < OBJECTS; ++i) place(&gObjects[i], 40.0f * (f32)i, 0, -300);
        gObjects[3].mtx[0][3] += 7.0f * (f32)gFrame;
        if (gFrame == 66) object_reborn(&gObjects[5]);
        GXSetProjection(persp, GX_PERSPECTIVE);
        for (int i = 0; i < OBJECTS; ++i) draw_object(&gObjects[i]);
        gx_title_end_frame();
    }
    event("frames", gFrame - 1);
    OSReport(sLog);
    return 0;
}
