# The DVD calls of the map title; the common OS calls and start-up
# are in tests/recomp/ppc_guest/sdk_common.S.
#include "tests/recomp/ppc_guest/stub.inc"

        .section .hle.dvd, "ax", @progbits
        stub    DVDOpen
        stub    DVDClose
        stub    DVDReadPrio


        .section .note.GNU-stack, "", @progbits
