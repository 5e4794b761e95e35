# The PAD calls of the harness title; the rest are the title kit's.
#include "../../recomp/ppc_guest/stub.inc"

        .section .hle.pad, "ax", @progbits
        stub    PADInit
        stub    PADRead

        .section .note.GNU-stack, "", @progbits
