# The AR, ARQ and DSP calls of the audio title; the common OS calls and
# start-up are in tests/recomp/ppc_guest/sdk_common.S.
#include "tests/recomp/ppc_guest/stub.inc"

        .section .hle.ar, "ax", @progbits
        stub    ARInit
        stub    ARAlloc
        stub    ARGetSize
        stub    ARQInit
        stub    ARQPostRequest
        stub    DSPSendCommands__FPUlUl
        stub    DSPReleaseHalt__Fv

        .section .note.GNU-stack, "", @progbits
