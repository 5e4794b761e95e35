# The GX calls of the bridge title; the recompiled run replaces each with the
# bridge's body of the same name.
#include "tests/recomp/ppc_guest/stub.inc"

        .section .hle.gx, "ax", @progbits
        stub    GXInit
        stub    GXFlush
        stub    GXSetVtxDesc
        stub    GXSetVtxAttrFmt
        stub    GXSetScissor
        stub    GXLoadPosMtxImm
        stub    GXSetTevColor
        stub    GXBegin
        stub    GXSetMisc
        stub    GXBeginDisplayList
        stub    GXEndDisplayList
        stub    GXCallDisplayList
        stub    GXCopyDisp

        .section .note.GNU-stack, "", @progbits
