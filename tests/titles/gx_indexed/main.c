// Indexed positions and colours: GXSetArray points the vertex fetch at the
// title's arrays, and each vertex is an 8-bit position index and a 16-bit
// colour index written to the pipe.
#include "gx.h"
#include "scene.h"

#define INDEXED_FRAMES 2

int main(void) {
    GXColor clear = {kIndexedClear[0], kIndexedClear[1], kIndexedClear[2], kIndexedClear[3]};
    gx_title_setup(clear);
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, INDEXED_POS_FRAC);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetArray(GX_VA_POS, kIndexedPos, sizeof kIndexedPos[0]);
    GXSetArray(GX_VA_CLR0, kIndexedColor, sizeof kIndexedColor[0]);
    GXInvalidateVtxCache();
    for (int frame = 0; frame < INDEXED_FRAMES; ++frame) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT1, INDEXED_TRIS * 3);
        for (int i = 0; i < INDEXED_TRIS * 3; ++i) {
            const u8 p = kIndexedPosIndex[i];
            GXPosition1x8(p);
            GXColor1x16(kIndexedColorOf[p]);
        }
        GXEnd();
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
