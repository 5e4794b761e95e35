# Start-up and the OS calls every recompiled guest program of the tests uses.
#include "tests/recomp/ppc_guest/stub.inc"

        .section .hle.os, "ax", @progbits
        stub    OSInit
        stub    __init_user
        stub    OSReport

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
#ifdef TITLE_SMALL_DATA
        # and the small-data bases of programs built that way
        lis     r2, _SDA2_BASE_@h
        ori     r2, r2, _SDA2_BASE_@l
        lis     r13, _SDA_BASE_@h
        ori     r13, r13, _SDA_BASE_@l
#endif
        blr
        .size   __init_registers, . - __init_registers

        .section .note.GNU-stack, "", @progbits
