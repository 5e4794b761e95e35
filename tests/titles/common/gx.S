# Empty bodies of the SDK's GX calls. They sit in a section of their own, so
# the converter lists them as the host-replaced GX unit: the recompiled run
# calls the host's graphics bridge by each name instead. An assembly body
# cannot be inlined or dropped by the compiler, so every call stays a call.
        .section .hle.gx, "ax", @progbits

        .macro  GXSTUB name
        .globl  \name
        .type   \name, @function
\name:
        blr
        .size   \name, . - \name
        .endm

        GXSTUB  GXInit
        GXSTUB  GXFlush
        GXSTUB  GXDrawDone
        GXSTUB  GXInvalidateVtxCache
        GXSTUB  GXInvalidateTexAll
        GXSTUB  GXClearVtxDesc
        GXSTUB  GXSetVtxDesc
        GXSTUB  GXSetVtxAttrFmt
        GXSTUB  GXSetArray
        GXSTUB  GXBegin
        GXSTUB  GXSetProjection
        GXSTUB  GXLoadPosMtxImm
        GXSTUB  GXSetCurrentMtx
        GXSTUB  GXSetViewport
        GXSTUB  GXSetScissor
        GXSTUB  GXSetCullMode
        GXSTUB  GXSetClipMode
        GXSTUB  GXSetNumChans
        GXSTUB  GXSetChanCtrl
        GXSTUB  GXSetChanMatColor
        GXSTUB  GXSetChanAmbColor
        GXSTUB  GXSetNumTexGens
        GXSTUB  GXSetTexCoordGen2
        GXSTUB  GXInitTexObj
        GXSTUB  GXInitTexObjCI
        GXSTUB  GXInitTexObjLOD
        GXSTUB  GXLoadTexObj
        GXSTUB  GXInitTlutObj
        GXSTUB  GXLoadTlut
        GXSTUB  GXSetNumTevStages
        GXSTUB  GXSetTevOp
        GXSTUB  GXSetTevOrder
        GXSTUB  GXSetTevColorIn
        GXSTUB  GXSetTevAlphaIn
        GXSTUB  GXSetTevColorOp
        GXSTUB  GXSetTevAlphaOp
        GXSTUB  GXSetTevColor
        GXSTUB  GXSetBlendMode
        GXSTUB  GXSetZMode
        GXSTUB  GXSetAlphaCompare
        GXSTUB  GXSetColorUpdate
        GXSTUB  GXSetAlphaUpdate
        GXSTUB  GXSetFog
        GXSTUB  GXBeginDisplayList
        GXSTUB  GXEndDisplayList
        GXSTUB  GXCallDisplayList
        GXSTUB  GXSetCopyClear
        GXSTUB  GXSetDispCopySrc
        GXSTUB  GXSetDispCopyDst
        GXSTUB  GXSetDispCopyYScale
        GXSTUB  GXSetDispCopyGamma
        GXSTUB  GXCopyDisp

        .section .note.GNU-stack, "", @progbits
