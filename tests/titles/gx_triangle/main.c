// A clear colour and one triangle with a colour at each vertex, written to
// the pipe as three floats and four bytes a vertex.
#include "gx.h"
#include "scene.h"

// Built again as gx_endless: the same picture until the program ends.
#ifndef TRIANGLE_ENDLESS
#define TRIANGLE_ENDLESS 0
#endif

int main(void) {
    GXColor clear = {kTriangleClear[0], kTriangleClear[1], kTriangleClear[2], kTriangleClear[3]};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT0);
    for (int frame = 0; TRIANGLE_ENDLESS || frame < TRIANGLE_FRAMES; ++frame) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int i = 0; i < 3; ++i) {
            GXPosition3f32(kTrianglePos[i][0], kTrianglePos[i][1], kTrianglePos[i][2]);
            GXColor4u8(kTriangleColor[i][0], kTriangleColor[i][1], kTriangleColor[i][2], kTriangleColor[i][3]);
        }
        GXEnd();
        if (TRIANGLE_ENDLESS) {
            gx_title_end_frame();
            continue;
        }
        // The copy at the end of this frame clears for the next one.
        clear.b = (u8)(kTriangleClear[2] + (frame + 1) * TRIANGLE_CLEAR_STEP);
        GXSetCopyClear(clear, 0x00FFFFFF);
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
