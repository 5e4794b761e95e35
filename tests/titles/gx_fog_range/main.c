// Range-adjusted fog: the SDK's table for the view, then strips whose fog
// grows towards the sides of the screen with their true distance.
#include "gx.h"
#include "scene.h"

#define RANGE_FRAMES 2

// Sets the projection, linear fog and one adjustment table up front; each frame then redraws the
// three strips, changing only the range adjustment between them.
int main(void) {
    GXColor clear = {kRangeClear[0], kRangeClear[1], kRangeClear[2], kRangeClear[3]};
    const GXColor fog = {kRangeFogColor[0], kRangeFogColor[1], kRangeFogColor[2], kRangeFogColor[3]};
    const float n = RANGE_NEAR, f = RANGE_FAR;
    // Eye z of -n maps to depth -1 and -f to 0. The x and y scales undo range_eye's, so its
    // corners land on the intended pixels.
    const f32 persp[4][4] = {
        {n / RANGE_HALF_W, 0, 0, 0},
        {0, n / RANGE_HALF_H, 0, 0},
        {0, 0, -n / (f - n), -(f * n) / (f - n)},
        {0, 0, -1, 0},
    };
    static GXFogAdjTable table;
    gx_title_setup(clear);
    GXSetProjection(persp, GX_PERSPECTIVE);
    gx_title_colour_vertices(GX_VTXFMT7);
    GXSetFog(GX_FOG_LIN, RANGE_FOG_START, RANGE_FOG_END, RANGE_NEAR, RANGE_FAR, fog);
    GXInitFogAdjTable(&table, 640, persp);
    for (int frame = 0; frame < RANGE_FRAMES; ++frame) {
        for (int s = 0; s < RANGE_STRIPS; ++s) {
            // Set before each strip because it stays in force for later draws: strip 1 passes 0 to
            // drop what strip 0 enabled.
            GXSetFogRangeAdj(kRangeOn[s], kRangeCenter[s], &table);
            const float sx[4] = {0, 640, 640, 0};
            const float sy[4] = {kRangeTop[s], kRangeTop[s], kRangeBottom[s], kRangeBottom[s]};
            GXBegin(GX_QUADS, GX_VTXFMT7, 4);
            for (int i = 0; i < 4; ++i) {
                float e[3];
                // All four corners share z = -distance, so unadjusted fog is uniform across a
                // strip: at 40 it is (40 - 20) / (80 - 20), a third.
                range_eye(sx[i], sy[i], kRangeDistance[s], e);
                GXPosition3f32(e[0], e[1], e[2]);
                GXColor4u8(kRangeObject[0], kRangeObject[1], kRangeObject[2], kRangeObject[3]);
            }
            GXEnd();
        }
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
