# The game functions of the silly world title at their canonical (USA)
# addresses: each a branch to its C body (main.c) with "c_" in front; and a
# call that runs a function with r13 pointing at the title's small-data
# block, as the game's grain updates find their floats.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

        .section .sw_a, "ax", @progbits
        .set    A, 0x80059710
        TO      A, 0x80059710, fn_80059710      # S3D calcView

        .section .sw_b, "ax", @progbits
        .set    B, 0x800CD1F4
        TO      B, 0x800CD1F4, fn_800CD1F4      # treasure item fall state
        TO      B, 0x800E8904, fn_800E8904      # item spawn
        TO      B, 0x800E9750, fn_800E9750__Q24Veld9EnManagerFl

        .section .sw_c, "ax", @progbits
        .set    C, 0x8015066C
        TO      C, 0x8015066C, fn_8015066C      # bill grain update
        TO      C, 0x80151CC8, fn_80151CC8      # bill burst
        TO      C, 0x80157030, fn_80157030      # coin grain update
        TO      C, 0x801589A8, fn_801589A8      # coin burst
        TO      C, 0x80164F5C, fn_80164F5C      # effect spawner
        TO      C, 0x80197810, fn_80197810      # sound start

# withSmallData(fn, r13): calls fn() with r13 set, then puts r13 back.
        .text
        .globl  withSmallData
        .type   withSmallData, @function
withSmallData:
        mflr    r0
        stw     r0, 4(r1)
        stwu    r1, -16(r1)
        stw     r13, 8(r1)
        mr      r13, r4
        mtctr   r3
        bctrl
        lwz     r13, 8(r1)
        addi    r1, r1, 16
        lwz     r0, 4(r1)
        mtlr    r0
        blr
        .size   withSmallData, . - withSmallData

        .section .note.GNU-stack, "", @progbits
