# The DVD calls of the DVD title; the common OS calls and start-up are in
# tests/recomp/ppc_guest/sdk_common.S.
#include "tests/recomp/ppc_guest/stub.inc"

        .section .hle.dvd, "ax", @progbits
        stub    DVDOpen
        stub    DVDFastOpen
        stub    DVDClose
        stub    DVDConvertPathToEntrynum
        stub    DVDReadPrio
        stub    DVDReadAsyncPrio
        stub    DVDOpenDir
        stub    DVDReadDir
        stub    DVDCloseDir

        .section .note.GNU-stack, "", @progbits
