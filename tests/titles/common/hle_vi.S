# Video stubs: in the recompiled run they are host replacements.
#include "../../recomp/ppc_guest/stub.inc"

        .section .hle.vi, "ax", @progbits

        stub    VIWaitForRetrace
        stub    VISetNextFrameBuffer

        .section .note.GNU-stack, "", @progbits
