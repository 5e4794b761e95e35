# Calls flagged with crxor 6,6,6 (no float arguments) from code that holds
# values in FPRs.
        .section .text

# f5 = x * x held across mixDoubles(0), whose prologue skips its saves of
# f1-f8 when no floats are passed and which writes no f5 (a caller built
# with interprocedural register allocation keeps a value there): x * x.
        .globl  keepsF5Across
        .type   keepsF5Across, @function
keepsF5Across:
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        fmul    f5, f1, f1
        li      r3, 0
        crxor   6, 6, 6
        bl      mixDoubles
        fadd    f1, f1, f5
        lwz     r0, 20(r1)
        addi    r1, r1, 16
        mtlr    r0
        blr
        .size   keepsF5Across, . - keepsF5Across

# f1 = x + 1 passed, against the flag, to a callee that reads it: 2x + 2.
        .globl  plainReader
        .type   plainReader, @function
plainReader:
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        lis     r4, kOne@ha
        lfd     f2, kOne@l(r4)
        fadd    f1, f1, f2
        crxor   6, 6, 6
        bl      doubles
        lwz     r0, 20(r1)
        addi    r1, r1, 16
        mtlr    r0
        blr
        .size   plainReader, . - plainReader

# (The branch keeps it from being inlined into its caller.)
        .type   doubles, @function
doubles:
        cmpwi   r3, 0
        bne     1f
1:      fadd    f1, f1, f1
        blr
        .size   doubles, . - doubles

# f1 = x * 3 passed, against the flag, to a variadic-looking callee that
# sets CR bit 6 itself before its bne cr1 and so saves and reads f1: 3x.
        .globl  crWrittenFirst
        .type   crWrittenFirst, @function
crWrittenFirst:
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        lis     r4, kThree@ha
        lfd     f2, kThree@l(r4)
        fmul    f1, f1, f2
        crxor   6, 6, 6
        bl      savesAfterSetting
        lwz     r0, 20(r1)
        addi    r1, r1, 16
        mtlr    r0
        blr
        .size   crWrittenFirst, . - crWrittenFirst

        .type   savesAfterSetting, @function
savesAfterSetting:
        stwu    r1, -80(r1)
        creqv   6, 6, 6
        bne     cr1, 1f
        stfd    f1, 8(r1)
        stfd    f2, 16(r1)
        stfd    f3, 24(r1)
        stfd    f4, 32(r1)
        stfd    f5, 40(r1)
        stfd    f6, 48(r1)
        stfd    f7, 56(r1)
        stfd    f8, 64(r1)
1:      lfd     f1, 8(r1)
        addi    r1, r1, 80
        blr
        .size   savesAfterSetting, . - savesAfterSetting

        .section .rodata
        .align  3
kOne:   .double 1.0
kThree: .double 3.0

        .section .note.GNU-stack, "", @progbits
