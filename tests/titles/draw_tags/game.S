# The game's draw and heap routines the draw-tag hooks wrap, at their
# canonical (USA) addresses, in two blocks of code. Most are a branch to the
# C body of the same name with "c_" in front (main.c). Written out here: the
# ghost loop, whose calls carry the ghost in r21; an emitter whose GX call
# lies in a caller-range rule's range, object and type in r30 and r29; and a
# caller whose stack back chain is broken.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

# ---- 0x80015000 to 0x80061300 -------------------------------------------------
        .section .dt_a, "ax", @progbits
        .set    A, 0x80015000
        TO      A, 0x80015844, fn_80015844      # world mesh
        TO      A, 0x80015BDC, fn_80015BDC      # world table
        TO      A, 0x80015CF4, fn_80015CF4      # world piece
        TO      A, 0x8001F098, fn_8001F098      # object list
        TO      A, 0x80027F08, fn_80027F08      # an empty object routine
        TO      A, 0x8002FA34, fn_8002FA34      # sky
        TO      A, 0x80044138, fn_80044138      # text box
        TO      A, 0x80057F90, fn_80057F90      # ghost set-up
        TO      A, 0x800581E8, fn_800581E8      # ghost material
        TO      A, 0x800597C0, fn_800597C0      # model part
        TO      A, 0x80059C54, fn_80059C54      # model
        TO      A, 0x8005A280, fn_8005A280      # keyed object
        TO      A, 0x8006033C, fn_8006033C      # view

# The ghost loop (r3 the ghost): both ghost routines called with r21 the
# ghost, from inside the loop's range.
        FN      A, 0x80060E70, ghost_loop
        stwu    r1, -32(r1)
        mflr    r0
        stw     r0, 36(r1)
        stw     r21, 28(r1)
        mr      r21, r3
        li      r3, 0
        bl      fn_80057F90
        li      r3, 0
        bl      fn_800581E8
        lwz     r0, 36(r1)
        mtlr    r0
        lwz     r21, 28(r1)
        addi    r1, r1, 32
        blr
        END     ghost_loop

# ---- 0x80127000 to 0x80130000 -------------------------------------------------
        .section .dt_b, "ax", @progbits
        .set    B, 0x80127000
        TO      B, 0x80127AA8, fn_80127AA8      # object release

# Allocation with a back chain that leaves main memory (r3-r5 as alloc's).
        FN      B, 0x80127B00, alloc_broken_chain
        mflr    r0
        stw     r0, 4(r1)
        stwu    r1, -32(r1)
        stw     r31, 28(r1)
        lwz     r31, 0(r1)
        lis     r6, 0x9000
        stw     r6, 0(r1)
        bl      alloc__10JKRExpHeapFUli
        stw     r31, 0(r1)
        lwz     r31, 28(r1)
        addi    r1, r1, 32
        lwz     r0, 4(r1)
        mtlr    r0
        blr
        END     alloc_broken_chain

# A particle emitter (r3 the particle, r4 its type, r5 its matrix): its
# matrix load is keyed by the first caller-range rule.
        FN      B, 0x8012FD00, emit_particle
        stwu    r1, -32(r1)
        mflr    r0
        stw     r0, 36(r1)
        stw     r30, 28(r1)
        stw     r29, 24(r1)
        mr      r30, r3
        mr      r29, r4
        mr      r3, r5
        li      r4, 0
        bl      GXLoadPosMtxImm                 # returns to 0x8012FD28, in the range
        lwz     r0, 36(r1)
        mtlr    r0
        lwz     r30, 28(r1)
        lwz     r29, 24(r1)
        addi    r1, r1, 32
        blr
        END     emit_particle
