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
        blr
        .size   __init_registers, . - __init_registers

        .section .note.GNU-stack, "", @progbits
