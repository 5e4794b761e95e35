# The AI calls of the jukebox title; the common OS and VI calls are the
# title kit's.
#include "../../recomp/ppc_guest/stub.inc"

        .section .hle.ai, "ax", @progbits
        stub    AIRegisterDMACallback
        stub    AIInitDMA
        stub    AIStartDMA
        stub    AIStopDMA

        .section .note.GNU-stack, "", @progbits
