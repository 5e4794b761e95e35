# The game's functions the developer tools hook, call or look at, at their
# canonical (USA) addresses in three blocks of code: each a branch to its C
# body (main.c) with "c_" in front, and the HUD test's caller, whose call of
# the sprite draw returns to 0x80043930.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

        .section .dh_a, "ax", @progbits
        .set    A, 0x8000B4A0
        TO      A, 0x8000B4A0, fn_8000B4A0      # the scene manager's step
        TO      A, 0x8000C188, fn_8000C188      # map set-up

# The view setup's case choice: 0, or 3 (the bordered view) while patch
# switch 50 turns the instruction at 0x80010FD4 into a branch to its third case.
        FN      A, 0x80010F20, fn_80010F20
        b       1f
        .org    0x80010FD4 - A
1:      li      r3, 0
        blr
        .org    0x800110AC - A
        li      r3, 3
        blr
        END     fn_80010F20
        TO      A, 0x8002B6D4, fn_8002B6D4      # event trigger condition
        TO      A, 0x8003BEEC, fn_8003BEEC      # a HUD sprite draw
        TO      A, 0x8003EBB0, fn_8003EBB0      # the view before the font test

# The HUD test's caller: r3 is its sprite set, the draw returns to 0x80043930.
        FN      A, 0x80043920, fn_80043920
        stwu    r1, -16(r1)
        mflr    r0
        stw     r0, 20(r1)
        bl      fn_8003BEEC                     # 0x8004392C
        lwz     r0, 20(r1)
        mtlr    r0
        addi    r1, r1, 16
        blr
        END     fn_80043920

        .section .dh_b, "ax", @progbits
        .set    B, 0x80094170
        TO      B, 0x80094170, fn_80094170      # axis vectors of a matrix
        TO      B, 0x800B172C, fn_800B172C      # the player's draw pass
        TO      B, 0x800B783C, fn_800B783C      # the player update

        .section .dh_c, "ax", @progbits
        .set    C, 0x8018712C
        TO      C, 0x8018712C, fn_8018712C      # the gallery screen's set-up
        TO      C, 0x801D7114, fn_801D7114      # the report queue's entry

        .section .note.GNU-stack, "", @progbits
