// The triangle title's picture, frame after frame for as long as the program
// runs: a game frame for the program's own window to show things over.
#include "../gx_triangle/scene.h"
#include "gx.h"

int main(void) {
    GXColor clear = {kTriangleClear[0], kTriangleClear[1], kTriangleClear[2], kTriangleClear[3]};
    gx_title_setup(clear);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    for (;;) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int i = 0; i < 3; ++i) {
            GXPosition3f32(kTrianglePos[i][0], kTrianglePos[i][1], kTrianglePos[i][2]);
            GXColor4u8(kTriangleColor[i][0], kTriangleColor[i][1], kTriangleColor[i][2], kTriangleColor[i][3]);
        }
        GXEnd();
        gx_title_end_frame();
    }
}
