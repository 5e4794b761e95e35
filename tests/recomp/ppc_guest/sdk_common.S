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

        init_registers

        .section .note.GNU-stack, "", @progbits
