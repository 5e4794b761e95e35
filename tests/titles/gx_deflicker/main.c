// Rows a display copy's vertical filter softens, frame after frame for as
// long as the program runs: single white lines on black, two-line red and
// blue stripes, and lines of two colours side by side, over a grey clear
// colour. The display copy is set up as games set up flicker reduction: the
// deflicker filter {8, 8, 10, 12, 10, 8, 8} and the gamma 1.7.
#include "gx.h"

static void rows(void) {
    gx_title_colour_rect(0, 40, 640, 140, 0, 0, 0);
    for (int y = 40; y < 140; y += 2) gx_title_colour_rect(0, (f32)y, 640, (f32)(y + 1), 255, 255, 255);
    for (int y = 160; y < 260; y += 4) {
        gx_title_colour_rect(0, (f32)y, 640, (f32)(y + 2), 220, 30, 20);
        gx_title_colour_rect(0, (f32)(y + 2), 640, (f32)(y + 4), 20, 40, 200);
    }
    for (int y = 280; y < 380; y += 4) {
        gx_title_colour_rect(0, (f32)y, 320, (f32)(y + 1), 250, 230, 10);
        gx_title_colour_rect(320, (f32)y, 640, (f32)(y + 1), 10, 240, 60);
    }
}

int main(void) {
    static const u8 kDeflicker[7] = {8, 8, 10, 12, 10, 8, 8};
    GXColor clear = {64, 64, 64, 255};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT4);
    GXSetCopyFilter(GX_FALSE, 0, GX_TRUE, kDeflicker);
    GXSetDispCopyGamma(GX_GM_1_7);
    for (;;) {
        rows();
        gx_title_end_frame();
    }
    return 0;
}
