// The depth test: a near triangle, then a far one behind it, then one in
// between; the compare decides each overlap.
#include "gx.h"
#include "scene.h"

#define DEPTH_FRAMES 2

int main(void) {
    GXColor clear = {kDepthClear[0], kDepthClear[1], kDepthClear[2], kDepthClear[3]};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT5);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    for (int frame = 0; frame < DEPTH_FRAMES; ++frame) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT5, DEPTH_TRIS * 3);
        for (int t = 0; t < DEPTH_TRIS; ++t)
            for (int i = 0; i < 3; ++i) {
                GXPosition3f32(kDepthTri[t][i][0], kDepthTri[t][i][1], kDepthTri[t][i][2]);
                GXColor1u32(((u32)kDepthColor[t][0] << 24) | ((u32)kDepthColor[t][1] << 16) |
                            ((u32)kDepthColor[t][2] << 8) | kDepthColor[t][3]);
            }
        GXEnd();
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
