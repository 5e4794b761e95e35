// The set-up and frame end every picture title shares.
#include "gx.h"

static u8 sFifo[256 * 1024] __attribute__((aligned(32)));
// The display copy's destination: one 640 x 480 picture in the console's
// two-bytes-a-pixel video format.
static u8 sFrameBuffer[GX_TITLE_WIDTH * GX_TITLE_HEIGHT * 2] __attribute__((aligned(32)));

void gx_title_setup(GXColor clear) {
    static const f32 identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // Orthographic, left 0, right 640, top 0, bottom 480, near 1, far 100.
    static const f32 ortho[4][4] = {
        {2.0f / 640, 0, 0, -1},
        {0, -2.0f / 480, 0, 1},
        {0, 0, -1.0f / 99, -100.0f / 99},
        {0, 0, 0, 1},
    };
    GXInit(sFifo, sizeof sFifo);
    GXSetCopyClear(clear, 0x00FFFFFF);
    GXSetViewport(0, 0, GX_TITLE_WIDTH, GX_TITLE_HEIGHT, 0, 1);
    GXSetScissor(0, 0, GX_TITLE_WIDTH, GX_TITLE_HEIGHT);
    GXSetDispCopySrc(0, 0, GX_TITLE_WIDTH, GX_TITLE_HEIGHT);
    GXSetDispCopyDst(GX_TITLE_WIDTH, GX_TITLE_HEIGHT);
    GXSetDispCopyYScale(1.0f);
    GXSetDispCopyGamma(GX_GM_1_0);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetCullMode(GX_CULL_NONE);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_DISABLE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    GXClearVtxDesc();
    // The first copy only clears the frame buffer to the clear colour, as a
    // game does at start-up; each frame's copy then clears it for the next.
    GXCopyDisp(sFrameBuffer, GX_TRUE);
}

void gx_title_colour_vertices(u32 fmt) {
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(fmt, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(fmt, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
}

void gx_title_end_frame(void) {
    GXCopyDisp(sFrameBuffer, GX_TRUE);
    GXDrawDone();
    VISetNextFrameBuffer(sFrameBuffer);
    VIWaitForRetrace();
}

void gx_title_colour_triangle(void) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition3f32(0, 0, 0);
    GXColor4u8(255, 0, 0, 255);
    GXPosition3f32(10, 0, 0);
    GXColor4u8(0, 255, 0, 255);
    GXPosition3f32(0, 10, 0);
    GXColor4u8(0, 0, 255, 255);
    GXEnd();
}

void gx_title_colour_rect(f32 x0, f32 y0, f32 x1, f32 y1, u8 r, u8 g, u8 b) {
    GXBegin(GX_QUADS, GX_VTXFMT4, 4);
    GXPosition3f32(x0, y0, -20);
    GXColor4u8(r, g, b, 255);
    GXPosition3f32(x1, y0, -20);
    GXColor4u8(r, g, b, 255);
    GXPosition3f32(x1, y1, -20);
    GXColor4u8(r, g, b, 255);
    GXPosition3f32(x0, y1, -20);
    GXColor4u8(r, g, b, 255);
    GXEnd();
}
