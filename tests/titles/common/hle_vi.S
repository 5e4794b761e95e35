# Video stubs: in the recompiled run they are host replacements.
        .section .hle.vi, "ax", @progbits

        .globl  VIWaitForRetrace
        .type   VIWaitForRetrace, @function
VIWaitForRetrace:
        blr
        .size   VIWaitForRetrace, . - VIWaitForRetrace

        .globl  VISetNextFrameBuffer
        .type   VISetNextFrameBuffer, @function
VISetNextFrameBuffer:
        blr
        .size   VISetNextFrameBuffer, . - VISetNextFrameBuffer

        .section .note.GNU-stack, "", @progbits
