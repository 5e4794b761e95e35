# Empty bodies of the SDK's GX calls. They sit in a section of their own, so
# the converter lists them as the host-replaced GX unit: the recompiled run
# calls the host's graphics bridge by each name instead. An assembly body
# cannot be inlined or dropped by the compiler, so every call stays a call.
        .section .hle.gx, "ax", @progbits

#include "../../recomp/ppc_guest/stub.inc"

        stub  GXInit
        stub  GXFlush
        stub  GXDrawDone
        stub  GXInvalidateVtxCache
        stub  GXInvalidateTexAll
        stub  GXClearVtxDesc
        stub  GXSetVtxDesc
        stub  GXSetVtxAttrFmt
        stub  GXSetArray
        stub  GXBegin
        stub  GXSetProjection
        stub  GXLoadPosMtxImm
        stub  GXSetCurrentMtx
        stub  GXSetViewport
        stub  GXSetScissor
        stub  GXSetCullMode
        stub  GXSetClipMode
        stub  GXSetNumChans
        stub  GXSetChanCtrl
        stub  GXSetChanMatColor
        stub  GXSetChanAmbColor
        stub  GXInitLightPos
        stub  GXInitLightDir
        stub  GXInitLightColor
        stub  GXInitLightAttn
        stub  GXLoadLightObjImm
        stub  GXSetNumTexGens
        stub  GXSetTexCoordGen2
        stub  GXInitTexObj
        stub  GXInitTexObjCI
        stub  GXInitTexObjLOD
        stub  GXLoadTexObj
        stub  GXInitTlutObj
        stub  GXLoadTlut
        stub  GXSetNumTevStages
        stub  GXSetTevOp
        stub  GXSetTevOrder
        stub  GXSetTevColorIn
        stub  GXSetTevAlphaIn
        stub  GXSetTevColorOp
        stub  GXSetTevAlphaOp
        stub  GXSetTevColor
        stub  GXSetBlendMode
        stub  GXSetZMode
        stub  GXSetAlphaCompare
        stub  GXSetColorUpdate
        stub  GXSetAlphaUpdate
        stub  GXSetFog
        stub  GXBeginDisplayList
        stub  GXEndDisplayList
        stub  GXCallDisplayList
        stub  GXSetCopyClear
        stub  GXSetDispCopySrc
        stub  GXSetDispCopyDst
        stub  GXSetDispCopyYScale
        stub  GXSetDispCopyGamma
        stub  GXCopyDisp
        stub  GXSetTexCopySrc
        stub  GXSetTexCopyDst
        stub  GXCopyTex
        stub  GXSetCopyFilter
        stub  GXSetPixelFmt
        stub  GXSetDither
        stub  GXInitFogAdjTable
        stub  GXSetFogRangeAdj

        .section .note.GNU-stack, "", @progbits
