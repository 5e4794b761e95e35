# The PAD calls of the pad title; the common OS calls and start-up are in
# tests/recomp/ppc_guest/sdk_common.S.
#include "tests/recomp/ppc_guest/stub.inc"

        .section .hle.pad, "ax", @progbits
        stub    PADInit
        stub    PADRead
        stub    PADControlMotor

        .section .note.GNU-stack, "", @progbits
