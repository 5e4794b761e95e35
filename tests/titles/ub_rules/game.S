# The game functions the Umbravale rules hook, at their canonical (USA)
# addresses in four blocks of code: each a branch to its C body (main.c)
# with "c_" in front.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

        .section .ur_a, "ax", @progbits
        .set    A, 0x8006D1B8
        TO      A, 0x8006D1B8, fn_8006D1B8      # a state timer

        .section .ur_b, "ax", @progbits
        .set    B, 0x8009FCA8
        TO      B, 0x8009FCA8, fn_8009FCA8      # the Babblet's parameter
        TO      B, 0x8009FD54, fn_8009FD54      # the Babblet's distance and speed
        TO      B, 0x800A441C, fn_800A441C      # the Skarrow's state
        TO      B, 0x800A47BC, fn_800A47BC      # the Skarrow gone
        TO      B, 0x800A5BA0, fn_800A5BA0      # the Skarrow's bomb throw
        TO      B, 0x800A926C, fn_800A926C      # a bomb's flight
        TO      B, 0x800AD39C, fn_800AD39C      # the player's record
        TO      B, 0x800B41E0, fn_800B41E0      # the damaging floor

        .section .ur_d, "ax", @progbits
        .set    D, 0x80043104
        TO      D, 0x80043104, fn_80043104      # the lab menu's choice box

        .section .ur_c, "ax", @progbits
        .set    C, 0x800E70BC
        TO      C, 0x800E70BC, fn_800E70BC      # the heart threshold, result form
        TO      C, 0x800E7698, fn_800E7698      # the heart threshold, value form

        .section .note.GNU-stack, "", @progbits
