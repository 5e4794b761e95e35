# The game functions the mirror hooks, at their canonical (USA) addresses in
# blocks of code: each a branch to its C body (main.c) with "c_" in front.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

        .section .mr_a, "ax", @progbits
        .set    A, 0x80009148
        TO      A, 0x80009148, fn_80009148      # a wipe piece's x position

        .section .mr_c, "ax", @progbits
        .set    C, 0x80015BDC
        TO      C, 0x80015BDC, fn_80015BDC      # a world table's draw
        TO      C, 0x8001D894, fn_8001D894      # the map's focus
        TO      C, 0x80029DD4, fn_80029DD4      # the Scryglass map's draw
        TO      C, 0x8002A5A0, fn_8002A5A0      # camera resets during the map
        TO      C, 0x8002A74C, fn_8002A74C

# The map marker's caller (r3, r4 its position): the call at 0x8002B034,
# which the mirror's runtime patch sends to the stub fn_80164F58.
        FN      C, 0x8002B028, fn_8002B028
        stwu    r1, -16(r1)
        mflr    r0
        stw     r0, 20(r1)
        bl      fn_80164F5C                     # 0x8002B034
        lwz     r0, 20(r1)
        mtlr    r0
        addi    r1, r1, 16
        blr
        END     fn_8002B028

        .section .mr_d, "ax", @progbits
        .set    D, 0x80164F58
        FN      D, 0x80164F58, fn_80164F58      # an empty stub
        blr
        END     fn_80164F58
        TO      D, 0x80164F5C, fn_80164F5C      # the map marker's draw

        .section .mr_b, "ax", @progbits
        .set    B, 0x80041214
        TO      B, 0x80041214, fn_80041214      # the screen wipe
        TO      B, 0x80055C54, fn_80055C54      # the HUD projection
        TO      B, 0x8005F8B8, fn_8005F8B8      # the screen copy
        TO      B, 0x8007F9B8, fn_8007F9B8      # stick X, object at the word at r4
        TO      B, 0x800807EC, fn_800807EC      # stick X, object at r3
        TO      B, 0x800809CC, fn_800809CC      # stick X, object at r4

        .section .note.GNU-stack, "", @progbits
