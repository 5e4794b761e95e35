// Alpha blending: source alpha over destination, addition, subtraction, and
// an alpha ramp interpolated across a quad.
#include "gx.h"
#include "scene.h"

// Draws the same five quads every frame, an opaque band first and then one quad per blend setup.
// The blend mode stays set until the next GXSetBlendMode, so each quad depends on the call just
// before it.
#define BLEND_FRAMES 2

// r holds two opposite corners as x, y, x, y. The vertices run round the edge, so the first and
// last share the left alpha.
static void rect(const float r[4], const unsigned char c[4], u8 alphaLeft, u8 alphaRight) {
    GXBegin(GX_QUADS, GX_VTXFMT4, 4);
    GXPosition3f32(r[0], r[1], -30);
    GXColor4u8(c[0], c[1], c[2], alphaLeft);
    GXPosition3f32(r[2], r[1], -30);
    GXColor4u8(c[0], c[1], c[2], alphaRight);
    GXPosition3f32(r[2], r[3], -30);
    GXColor4u8(c[0], c[1], c[2], alphaRight);
    GXPosition3f32(r[0], r[3], -30);
    GXColor4u8(c[0], c[1], c[2], alphaLeft);
    GXEnd();
}

int main(void) {
    GXColor clear = {kBlendClear[0], kBlendClear[1], kBlendClear[2], kBlendClear[3]};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT4);
    for (int frame = 0; frame < BLEND_FRAMES; ++frame) {
        // The previous frame ends with blending on, so the band sets its own mode.
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
        rect(kBlendBand, kBlendBandColor, 255, 255);
        const unsigned char* c = kBlendQuadColor[BLEND_ALPHA];
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
        rect(kBlendQuad[BLEND_ALPHA], c, c[3], c[3]);
        c = kBlendQuadColor[BLEND_ADD];
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
        rect(kBlendQuad[BLEND_ADD], c, c[3], c[3]);
        c = kBlendQuadColor[BLEND_SUB];
        // Subtract mode ignores both factors and takes source from destination, stopping at 0: 100
        // less 150 gives 0.
        GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
        rect(kBlendQuad[BLEND_SUB], c, c[3], c[3]);
        c = kBlendQuadColor[BLEND_RAMP];
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
        rect(kBlendQuad[BLEND_RAMP], c, kBlendRampAlpha[0], kBlendRampAlpha[1]);
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
