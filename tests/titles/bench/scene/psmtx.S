# The paired-single matrix library of the scene benchmark, written as a
# game's is: psq_l and psq_st through GQR 0 (plain floats), ps_muls0 and the
# fused ps_madds0/1 for a row of products, ps_madd and ps_sum0 for a vector.
        .section .text

# psMtxConcat(a r3, b r4, ab r5): row r of ab is a[r][0] * b0 + a[r][1] * b1
# + a[r][2] * b2 with a[r][3] added to the translation; ab may be a or b.
        .globl  psMtxConcat
        .type   psMtxConcat, @function
psMtxConcat:
        psq_l   f6, 0(r4), 0, 0         # b0: (b00, b01), (b02, b03)
        psq_l   f7, 8(r4), 0, 0
        psq_l   f8, 16(r4), 0, 0        # b1
        psq_l   f9, 24(r4), 0, 0
        psq_l   f10, 32(r4), 0, 0       # b2
        psq_l   f11, 40(r4), 0, 0
        lis     r9, .Lzero@ha
        addi    r9, r9, .Lzero@l
        psq_l   f12, 0(r9), 0, 0
        li      r6, 3
        mtctr   r6
        li      r7, 0
# A row of a is read whole before the same row of ab is written.
1:      add     r9, r3, r7
        psq_l   f0, 0(r9), 0, 0         # (a0, a1)
        psq_l   f1, 8(r9), 0, 0         # (a2, a3)
        ps_muls0 f2, f6, f0
        ps_muls0 f3, f7, f0
        ps_madds1 f2, f8, f0, f2
        ps_madds1 f3, f9, f0, f3
        ps_madds0 f2, f10, f1, f2
        ps_madds0 f3, f11, f1, f3
        ps_merge01 f4, f12, f1          # (0, a3)
        ps_add  f3, f3, f4
        add     r10, r5, r7
        psq_st  f2, 0(r10), 0, 0
        psq_st  f3, 8(r10), 0, 0
        addi    r7, r7, 16
        bdnz    1b
        blr
        .size   psMtxConcat, . - psMtxConcat

# psMtxMultVecArray(m r3, src r4, dst r5, n r6): each (x, y, z) to
# (m0 . (x, y, z, 1), m1 . ..., m2 . ...), a row as ps_mul of (m0, m1) by
# (x, y), ps_madd of (m2, m3) by (z, 1) and ps_sum0 of the two halves.
        .globl  psMtxMultVecArray
        .type   psMtxMultVecArray, @function
psMtxMultVecArray:
        cmpwi   r6, 0
        beqlr
        psq_l   f6, 0(r3), 0, 0
        psq_l   f7, 8(r3), 0, 0
        psq_l   f8, 16(r3), 0, 0
        psq_l   f9, 24(r3), 0, 0
        psq_l   f10, 32(r3), 0, 0
        psq_l   f11, 40(r3), 0, 0
        mtctr   r6
        addi    r4, r4, -12
        addi    r5, r5, -4
3:      psq_lu  f0, 12(r4), 0, 0        # (x, y)
        psq_l   f1, 8(r4), 1, 0         # (z, 1)
        ps_mul  f2, f6, f0
        ps_madd f2, f7, f1, f2
        ps_sum0 f2, f2, f2, f2
        ps_mul  f3, f8, f0
        ps_madd f3, f9, f1, f3
        ps_sum0 f3, f3, f3, f3
        ps_mul  f4, f10, f0
        ps_madd f4, f11, f1, f4
        ps_sum0 f4, f4, f4, f4
        stfsu   f2, 4(r5)
        stfsu   f3, 4(r5)
        stfsu   f4, 4(r5)
        bdnz    3b
        blr
        .size   psMtxMultVecArray, . - psMtxMultVecArray

        .section .rodata
        .balign 8
.Lzero: .long   0, 0

        .section .note.GNU-stack, "", @progbits
