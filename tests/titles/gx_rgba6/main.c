// Blending into a 6-bit EFB (RGBA6_Z24): each blended colour is kept at six
// bits a channel, without and with the 2x2 dither.
#include "gx.h"
#include "scene.h"

// Two resolves a frame: 300 frames give the resolve timing its first
// report (600 resolves), with frames to spare.
#define RGBA6_FRAMES 320

static u8 sSplit[16 * 16 * 4] __attribute__((aligned(32)));

static void quad(f32 x0, f32 y0, const unsigned char c[3]) {
    gx_title_colour_rect(x0, y0, x0 + RGBA6_SIZE, y0 + RGBA6_SIZE, c[0], c[1], c[2]);
}

int main(void) {
    GXColor clear = {kRgba6Clear[0], kRgba6Clear[1], kRgba6Clear[2], kRgba6Clear[3]};
    gx_title_setup(clear);
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    gx_title_colour_vertices(GX_VTXFMT4);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
    for (int frame = 0; frame < RGBA6_FRAMES; ++frame) {
        GXSetDither(GX_FALSE);
        for (int q = 0; q < RGBA6_QUADS; ++q) quad(kRgba6Quad[q][0], kRgba6Quad[q][1], kRgba6Color[q]);
        // A copy ends the pass: the undithered quads are quantised with it.
        GXSetTexCopySrc(0, 0, 16, 16);
        GXSetTexCopyDst(16, 16, GX_TF_RGBA8, GX_FALSE);
        GXCopyTex(sSplit, GX_FALSE);
        GXSetDither(GX_TRUE);
        for (int q = 0; q < RGBA6_QUADS; ++q)
            quad(kRgba6Quad[q][0] + RGBA6_DITHER_DX, kRgba6Quad[q][1], kRgba6Color[q]);
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
