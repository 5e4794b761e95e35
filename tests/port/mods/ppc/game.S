# The game's Yay0 routine at its own address, a branch to its C body.
#include "tests/recomp/ppc_guest/stub.inc"
#include "tests/titles/common/at_address.inc"

        .section .mods_a, "ax", @progbits
        .set    A, 0x80007000
        TO      A, 0x800071D0, fn_800071D0__18QVDvdFileInfoBlockFP18QVDvdFileInfoBlock

        .section .note.GNU-stack, "", @progbits
