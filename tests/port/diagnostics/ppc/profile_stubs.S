# The host call of the profile title (an OS-unit stub: the units the
# recompiler replaces by name are the SDK libraries').
#include "tests/recomp/ppc_guest/stub.inc"

        .section .hle.os, "ax", @progbits
        stub    QVHostSpin

        .section .note.GNU-stack, "", @progbits
