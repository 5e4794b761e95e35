/*
 * One macro list drives both the declarations of the bridge's call bodies and the table that
 * registers them. Each row is handed to whatever macro the includer passes in: here it becomes a
 * body prototype, and in entry.cpp a row of kEntries holding the name as text, the entry wrapper
 * built around that body, and the hook flag. Start-up code there walks the table and gives each
 * name and wrapper to hleRegister. A guest call then runs the wrapper, which closes the direct
 * pipe, passes the frame gate, runs the hook if the row asks for it, and calls the body.
 */
#pragma once
// The GX calls the bridge registers, in registration order, with whether the
// per-call hook runs before the body (the object initialisers, the size
// query, the cache-region and fog-table calls touch no GX state and skip it).
// Each has a body body_<name>(Ctx&) in the unit of its group.

#include "src/recomp/ctx.h"

// A new call needs a row here and a body with the matching name; a row without a body fails at
// link time, because the table takes the body's address. The name is also turned into the
// registered string, so its spelling must be the SDK's. With false the wrapper leaves out
// onGxCall, so it neither closes the caller's open draw nor logs the call. Calls with nothing to
// do, such as GXSetDrawDone, keep a row and an empty body so that the gate and the hook still run.
#define GX_BRIDGE_CALLS(X)         \
    X(GXInit, true)                \
    X(GXFlush, true)               \
    X(GXDrawDone, true)            \
    X(GXSetDrawDone, true)         \
    X(GXWaitDrawDone, true)        \
    X(GXPixModeSync, true)         \
    X(GXSetMisc, true)             \
    X(GXInvalidateVtxCache, true)  \
    X(GXInvalidateTexAll, true)    \
    X(GXClearVtxDesc, true)        \
    X(GXSetVtxDesc, true)          \
    X(GXSetVtxDescv, true)         \
    X(GXGetVtxDesc, true)          \
    X(GXSetVtxAttrFmt, true)       \
    X(GXSetVtxAttrFmtv, true)      \
    X(GXSetArray, true)            \
    X(GXBegin, true)               \
    X(GXCallDisplayList, true)     \
    X(GXBeginDisplayList, true)    \
    X(GXEndDisplayList, true)      \
    X(GXDrawSphere1, true)         \
    X(GXDrawCube, true)            \
    X(GXDrawCylinder, true)        \
    X(GXSetNumTexGens, true)       \
    X(GXSetTexCoordGen2, true)     \
    X(GXSetProjection, true)       \
    X(GXLoadPosMtxImm, true)       \
    X(GXLoadNrmMtxImm, true)       \
    X(GXLoadNrmMtxImm3x3, true)    \
    X(GXLoadTexMtxImm, true)       \
    X(GXSetCurrentMtx, true)       \
    X(GXSetViewport, true)         \
    X(GXSetViewportJitter, true)   \
    X(GXSetScissor, true)          \
    X(GXSetClipMode, true)         \
    X(GXSetCullMode, true)         \
    X(GXSetCoPlanar, true)         \
    X(GXSetLineWidth, true)        \
    X(GXSetPointSize, true)        \
    X(GXEnableTexOffsets, true)    \
    X(GXSetNumChans, true)         \
    X(GXSetChanCtrl, true)         \
    X(GXSetChanMatColor, true)     \
    X(GXSetChanAmbColor, true)     \
    X(GXInitLightPos, false)       \
    X(GXInitLightDir, false)       \
    X(GXInitSpecularDir, false)    \
    X(GXInitLightColor, false)     \
    X(GXInitLightSpot, false)      \
    X(GXInitLightDistAttn, false)  \
    X(GXInitLightAttn, false)      \
    X(GXLoadLightObjImm, true)     \
    X(GXInitTexObj, false)         \
    X(GXInitTexObjCI, false)       \
    X(GXInitTexObjLOD, false)      \
    X(GXLoadTexObj, true)          \
    X(GXGetTexBufferSize, false)   \
    X(GXInitTexCacheRegion, false) \
    X(GXInitTlutObj, false)        \
    X(GXLoadTlut, true)            \
    X(GXSetNumTevStages, true)     \
    X(GXSetTevOp, true)            \
    X(GXSetTevOrder, true)         \
    X(GXSetTevColorIn, true)       \
    X(GXSetTevAlphaIn, true)       \
    X(GXSetTevColorOp, true)       \
    X(GXSetTevAlphaOp, true)       \
    X(GXSetTevColor, true)         \
    X(GXSetTevColorS10, true)      \
    X(GXSetTevKColor, true)        \
    X(GXSetTevKColorSel, true)     \
    X(GXSetTevKAlphaSel, true)     \
    X(GXSetTevSwapMode, true)      \
    X(GXSetTevSwapModeTable, true) \
    X(GXSetAlphaCompare, true)     \
    X(GXSetZTexture, true)         \
    X(GXSetNumIndStages, true)     \
    X(GXSetIndTexOrder, true)      \
    X(GXSetIndTexCoordScale, true) \
    X(GXSetIndTexMtx, true)        \
    X(GXSetTevDirect, true)        \
    X(GXSetTevIndWarp, true)       \
    X(GXSetTevIndirect, true)      \
    X(GXSetColorUpdate, true)      \
    X(GXSetAlphaUpdate, true)      \
    X(GXSetZMode, true)            \
    X(GXSetPixelFmt, true)         \
    X(GXSetDither, true)           \
    X(GXSetZCompLoc, true)         \
    X(GXSetBlendMode, true)        \
    X(GXSetDstAlpha, true)         \
    X(GXSetFog, true)              \
    X(GXSetFogRangeAdj, true)      \
    X(GXInitFogAdjTable, false)    \
    X(GXSetCopyClear, true)        \
    X(GXSetDispCopySrc, true)      \
    X(GXSetDispCopyDst, true)      \
    X(GXSetDispCopyYScale, true)   \
    X(GXSetDispCopyGamma, true)    \
    X(GXSetCopyClamp, true)        \
    X(GXSetCopyFilter, true)       \
    X(GXCopyDisp, true)            \
    X(GXSetTexCopySrc, true)       \
    X(GXSetTexCopyDst, true)       \
    X(GXCopyTex, true)

namespace recomp::gx {

// X(GXFlush, true) becomes the prototype of body_GXFlush. The hook flag goes unused here but must
// be accepted, since each row passes two arguments.
#define GX_BRIDGE_DECLARE(name, hook) void body_##name(Ctx& c);
GX_BRIDGE_CALLS(GX_BRIDGE_DECLARE)
#undef GX_BRIDGE_DECLARE

}  // namespace recomp::gx
