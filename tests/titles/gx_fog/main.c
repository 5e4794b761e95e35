// Linear fog in a perspective view: squares further away take more of the
// fog colour.
#include "gx.h"
#include "scene.h"

#define FOG_FRAMES 2

int main(void) {
    GXColor clear = {kFogClear[0], kFogClear[1], kFogClear[2], kFogClear[3]};
    const GXColor fog = {kFogColor[0], kFogColor[1], kFogColor[2], kFogColor[3]};
    const float n = FOG_NEAR, f = FOG_FAR;
    // The SDK's frustum: x and y scaled by the near plane's extent, z from -1
    // at the near plane to 0 at the far plane.
    const f32 persp[4][4] = {
        {n / FOG_HALF_W, 0, 0, 0},
        {0, n / FOG_HALF_H, 0, 0},
        {0, 0, -n / (f - n), -(f * n) / (f - n)},
        {0, 0, -1, 0},
    };
    gx_title_setup(clear);
    GXSetProjection(persp, GX_PERSPECTIVE);
    gx_title_colour_vertices(GX_VTXFMT7);
    GXSetFog(GX_FOG_LIN, FOG_START, FOG_END, FOG_NEAR, FOG_FAR, fog);
    for (int frame = 0; frame < FOG_FRAMES; ++frame) {
        for (int q = 0; q < FOG_QUADS; ++q) {
            const float sx[4] = {kFogQuad[q][0], kFogQuad[q][0] + FOG_SIZE, kFogQuad[q][0] + FOG_SIZE, kFogQuad[q][0]};
            const float sy[4] = {kFogQuad[q][1], kFogQuad[q][1], kFogQuad[q][1] + FOG_SIZE, kFogQuad[q][1] + FOG_SIZE};
            GXBegin(GX_QUADS, GX_VTXFMT7, 4);
            for (int i = 0; i < 4; ++i) {
                float e[3];
                fog_eye(sx[i], sy[i], kFogDistance[q], e);
                GXPosition3f32(e[0], e[1], e[2]);
                GXColor4u8(kFogObject[0], kFogObject[1], kFogObject[2], kFogObject[3]);
            }
            GXEnd();
        }
        gx_title_end_frame();
        report("frame %d\n", frame);
    }
    return 0;
}
