// A game at 30 frames a second for as long as the program runs: each game
// frame lasts two retraces, and a white quad moves 8 units to the right a
// frame (its matrix loaded by the draw routine, as a game does), so a frame
// shown between two game frames has the quad between their two places.
#include "gx.h"

#define STEP 8.0f

typedef struct {
    f32 mtx[3][4];
} Object;

Object gQuad;
int gFrame;

void draw_object(Object* o) __attribute__((noinline));

// A quad of 40 x 40 units about the object's origin.
void draw_object(Object* o) {
    GXLoadPosMtxImm(o->mtx, GX_PNMTX0);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(-20, -20, -10);
    GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(20, -20, -10);
    GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(20, 20, -10);
    GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(-20, 20, -10);
    GXColor4u8(255, 255, 255, 255);
    GXEnd();
}

int main(void) {
    GXColor clear = {24, 40, 64, 255};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT0);
    for (gFrame = 1;; ++gFrame) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) gQuad.mtx[r][c] = (r == c) ? 1.0f : 0.0f;
        // Across the picture and back to the left edge every 70 frames.
        gQuad.mtx[0][3] = 40.0f + STEP * (f32)(gFrame % 70);
        gQuad.mtx[1][3] = 240.0f;
        draw_object(&gQuad);
        gx_title_end_frame();
        VIWaitForRetrace();
    }
    return 0;
}
