# The CARD calls of the card title; the common OS calls and start-up are in
# tests/recomp/ppc_guest/sdk_common.S.
#include "tests/recomp/ppc_guest/stub.inc"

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

        .section .note.GNU-stack, "", @progbits
