# The game functions of the portal title at their canonical (USA) addresses:
# each a branch to its C body (main.c) with "c_" in front.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

        .section .pt_a, "ax", @progbits
        .set    A, 0x8001333C
        TO      A, 0x8001333C, fn_8001333C      # a portal's screen rectangle
        TO      A, 0x80018238, fn_80018238      # a portal's four corners
        TO      A, 0x8001B278, fn_8001B278      # whether the game's rectangle stands

        .section .note.GNU-stack, "", @progbits
