// The display-list title's set-up and recorded shape, shared with the title
// that calls hostile lists beside it.
#pragma once
#include "gx.h"
#include "scene.h"

static void dlist_setup(void) {
    GXColor clear = {kDlistClear[0], kDlistClear[1], kDlistClear[2], kDlistClear[3]};
    gx_title_setup(clear);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
}

static void dlist_shape(void) {
    GXBegin(GX_QUADS, GX_VTXFMT3, 4);
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(kDlistQuad[i][0], kDlistQuad[i][1], kDlistQuad[i][2]);
        GXColor4u8(kDlistQuadColor[i][0], kDlistQuadColor[i][1], kDlistQuadColor[i][2], kDlistQuadColor[i][3]);
    }
    GXEnd();
    GXBegin(GX_TRIANGLES, GX_VTXFMT3, 3);
    for (int i = 0; i < 3; ++i) {
        GXPosition3f32(kDlistTri[i][0], kDlistTri[i][1], kDlistTri[i][2]);
        GXColor4u8(kDlistTriColor[0], kDlistTriColor[1], kDlistTriColor[2], kDlistTriColor[3]);
    }
    GXEnd();
}

// The list's call under the position matrix of call `call`.
static void dlist_call(int call, const void* list, u32 size) {
    const f32 m[3][4] = {{1, 0, 0, kDlistOffset[call][0]}, {0, 1, 0, kDlistOffset[call][1]}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXCallDisplayList(list, size);
}
