// A game at 30 frames a second for as long as the program runs: each game
// frame lasts two retraces, and a white quad moves 8 units to the right a
// frame. The game's keyed-object draw routine (at its canonical address,
// wrapped by the draw-tag hooks) loads its matrix and draws it, so a frame
// shown between two game frames has the quad between their two places.
#include "gx.h"

#define STEP 8.0f

typedef struct {
    u32 id;
    u32 type;  // +4: the type word the object hooks read
    u32 pad[6];
    f32 mtx[3][4];  // +32
} Obj;

Obj gQuad = {1, 0x51554144};
// Read each frame, so a test input script reaches the game.
static u8 sPads[48] __attribute__((aligned(32)));
int PADInit(void);
u32 PADRead(u8* status);
int gFrame;

void fn_8005A280(Obj* o) __attribute__((section(".hk_8005A280"), noipa));

// A quad of 40 x 40 units about the object's origin.
void fn_8005A280(Obj* o) {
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
    PADInit();
    for (gFrame = 1;; ++gFrame) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) gQuad.mtx[r][c] = (r == c) ? 1.0f : 0.0f;
        // Across the picture and back to the left edge every 70 frames.
        gQuad.mtx[0][3] = 40.0f + STEP * (f32)(gFrame % 70);
        gQuad.mtx[1][3] = 240.0f;
        PADRead(sPads);
        fn_8005A280(&gQuad);
        gx_title_end_frame();
        VIWaitForRetrace();
    }
    return 0;
}
