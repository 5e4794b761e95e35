# The SDK calls of the card title. They sit in sections named .hle.<lib>, which
# the converter lists as SDK units: the recompiled run replaces every one with
# the host replacement of the same name.
        .macro  stub name
        .globl  \name
        .type   \name, @function
\name:
        blr
        .size   \name, . - \name
        .endm

        .section .hle.os, "ax", @progbits
        stub    OSInit
        stub    __init_user
        stub    OSReport

        .section .hle.card, "ax", @progbits
        stub    CARDInit
        stub    CARDProbeEx
        stub    CARDMount
        stub    CARDUnmount
        stub    CARDOpen
        stub    CARDCreate
        stub    CARDClose
        stub    CARDRead
        stub    CARDReadAsync
        stub    CARDWrite
        stub    CARDGetStatus
        stub    CARDSetStatus
        stub    CARDFreeBlocks

        .section .text
        .globl  _start
        .type   _start, @function
_start:
        bl      main
        b       _start
        .size   _start, . - _start

        # The initial stack top, as the boot code reads it.
        .globl  __init_registers
        .type   __init_registers, @function
__init_registers:
        lis     r1, 0x8100
        ori     r1, r1, 0x0000
        blr
        .size   __init_registers, . - __init_registers

        .section .note.GNU-stack, "", @progbits
