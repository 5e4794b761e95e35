# The game's functions the gameplay options, the player states and the
# cutscene skip hook or call, at their canonical (USA) addresses in blocks of
# code: each a branch to its C body (main.c) with "c_" in front. The
# player's message handler sends a damage of its own from inside its body,
# which the damage hook must leave alone.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

        .section .gp_0, "ax", @progbits
        .set    Z, 0x8000C188
        TO      Z, 0x8000C188, fn_8000C188      # map set-up

        .section .gp_a, "ax", @progbits
        .set    A, 0x80045F58
        TO      A, 0x80045F58, fn_80045F58      # element meter update
        TO      A, 0x80046120, fn_80046120      # element meter draw
        TO      A, 0x800553FC, fn_800553FC      # portrait index of a type
        TO      A, 0x80074D60, fn_80074D60      # the control record's test
        TO      A, 0x8007CE04, fn_8007CE04      # fear event
        TO      A, 0x80081BCC, fn_80081BCC      # vacuum drain tick

        .section .gp_b, "ax", @progbits
        .set    B, 0x800AD39C
        TO      B, 0x800AD39C, fn_800AD39C      # the element meter record
        TO      B, 0x800AD3C0, fn_800AD3C0      # event record set-up
        TO      B, 0x800AD504, fn_800AD504      # the startling ghost
        TO      B, 0x800AD5AC, fn_800AD5AC      # player start
        TO      B, 0x800AE1A4, fn_800AE1A4      # player restore

# The player's message handler is its C body itself, at 0x800AEEA8 (main.c).

        .section .gp_d, "ax", @progbits
        .set    D, 0x800B9124
        TO      D, 0x800B9124, fn_800B9124      # damage event
        TO      D, 0x800B9488, fn_800B9488      # the player's new health
        TO      D, 0x800C08DC, fn_800C08DC      # portrait ghost health
        TO      D, 0x800C0F08, fn_800C0F08      # ghost message
        TO      D, 0x800D1458, fn_800D1458      # heart item set-up
        TO      D, 0x800E58D4, fn_800E58D4__Q24Veld9EnManagerFUlPQ24Veld8ToolDatal
        TO      D, 0x800E8904, fn_800E8904      # item spawn
        TO      D, 0x800E9750, fn_800E9750__Q24Veld9EnManagerFl
        TO      D, 0x800E9E48, fn_800E9E48      # portrait test of a type

        .section .gp_c, "ax", @progbits
        .set    C, 0x80188D04
        TO      C, 0x80188D04, fn_80188D04      # the restored health's use
        TO      C, 0x80189F78, fn_80189F78      # sound start

        .section .hle.pad, "ax", @progbits
        stub    PADInit
        stub    PADRead

        .section .hle.os, "ax", @progbits
# OSTime OSGetTime(void): 0 under qemu-ppc; the host's time in the
# recompiled run.
        .globl  OSGetTime
        .type   OSGetTime, @function
OSGetTime:
        li      r3, 0
        li      r4, 0
        blr
        .size   OSGetTime, . - OSGetTime

        .section .note.GNU-stack, "", @progbits
