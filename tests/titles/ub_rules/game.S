# The game functions the Umbravale rules hook, at their canonical (USA)
# addresses in blocks of code: each a branch to its C body (main.c)
# with "c_" in front.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

        .section .ur_a, "ax", @progbits
        .set    A, 0x80067CB0
        TO      A, 0x80067CB0, fn_80067CB0      # a ball placed
        TO      A, 0x8006D1B8, fn_8006D1B8      # a state timer

        .section .ur_e, "ax", @progbits
        .set    E, 0x8000965C
        TO      E, 0x8000965C, fn_8000965C      # an angle from two floats
        TO      E, 0x800168EC, fn_800168EC      # the room update

        .section .ur_g, "ax", @progbits
        .set    G, 0x8002D7C8
        TO      G, 0x8002D7C8, fn_8002D7C8      # the room's lightning field

        .section .ur_b, "ax", @progbits
        .set    B, 0x8009F1DC
        TO      B, 0x8009F1DC, fn_8009F1DC      # the Babblet's balls
        TO      B, 0x8009FCA8, fn_8009FCA8      # the Babblet's parameter
        TO      B, 0x8009FD54, fn_8009FD54      # the Babblet's distance and speed
        TO      B, 0x800A184C, fn_800A184C      # the rocking horse
        TO      B, 0x800A441C, fn_800A441C      # the Skarrow's state
        TO      B, 0x800A47BC, fn_800A47BC      # the Skarrow gone
        TO      B, 0x800A5BA0, fn_800A5BA0      # the Skarrow's bomb throw
        TO      B, 0x800A926C, fn_800A926C      # a bomb's flight
        TO      B, 0x800AC2B4, fn_800AC2B4      # the rocking horse's hit shapes
        TO      B, 0x800AD39C, fn_800AD39C      # the player's record
        TO      B, 0x800B41E0, fn_800B41E0      # the damaging floor
        TO      B, 0x800B783C, fn_800B783C      # the player update

        .section .ur_d, "ax", @progbits
        .set    D, 0x80043104
        TO      D, 0x80043104, fn_80043104      # the lab menu's choice box

        .section .ur_c, "ax", @progbits
        .set    C, 0x800E70BC
        TO      C, 0x800E70BC, fn_800E70BC      # the heart threshold, result form
        TO      C, 0x800E7698, fn_800E7698      # the heart threshold, value form

        .section .note.GNU-stack, "", @progbits
