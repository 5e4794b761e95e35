# Leaves that save callee-saved FPRs in their frames, in the calling
# convention and out of it on purpose, and a driver that holds values in
# f14-f31 across a call to one of them and folds them into its result, so
# that a register a leaf leaves changed shows.
        .section .rodata
        .align  3
kHalf:  .double 0.5
kThird: .double 0.3333333333333333

        .section .text

# double probe(double (*leaf)(double), double x): f14-f31 = x, 2x, ... 18x
# across leaf(x), then leaf's result with each of them folded in.
        .globl  probe
        .type   probe, @function
probe:
        mflr    r0
        stwu    r1, -176(r1)
        stw     r0, 180(r1)
        stfd    f14, 24(r1)
        stfd    f15, 32(r1)
        stfd    f16, 40(r1)
        stfd    f17, 48(r1)
        stfd    f18, 56(r1)
        stfd    f19, 64(r1)
        stfd    f20, 72(r1)
        stfd    f21, 80(r1)
        stfd    f22, 88(r1)
        stfd    f23, 96(r1)
        stfd    f24, 104(r1)
        stfd    f25, 112(r1)
        stfd    f26, 120(r1)
        stfd    f27, 128(r1)
        stfd    f28, 136(r1)
        stfd    f29, 144(r1)
        stfd    f30, 152(r1)
        stfd    f31, 160(r1)
        fmr     f14, f1
        fadd    f15, f14, f1
        fadd    f16, f15, f1
        fadd    f17, f16, f1
        fadd    f18, f17, f1
        fadd    f19, f18, f1
        fadd    f20, f19, f1
        fadd    f21, f20, f1
        fadd    f22, f21, f1
        fadd    f23, f22, f1
        fadd    f24, f23, f1
        fadd    f25, f24, f1
        fadd    f26, f25, f1
        fadd    f27, f26, f1
        fadd    f28, f27, f1
        fadd    f29, f28, f1
        fadd    f30, f29, f1
        fadd    f31, f30, f1
        mtctr   r3
        bctrl
        lis     r4, kHalf@ha
        lfd     f2, kHalf@l(r4)
        fmadd   f1, f1, f2, f14
        fmadd   f1, f1, f2, f15
        fmadd   f1, f1, f2, f16
        fmadd   f1, f1, f2, f17
        fmadd   f1, f1, f2, f18
        fmadd   f1, f1, f2, f19
        fmadd   f1, f1, f2, f20
        fmadd   f1, f1, f2, f21
        fmadd   f1, f1, f2, f22
        fmadd   f1, f1, f2, f23
        fmadd   f1, f1, f2, f24
        fmadd   f1, f1, f2, f25
        fmadd   f1, f1, f2, f26
        fmadd   f1, f1, f2, f27
        fmadd   f1, f1, f2, f28
        fmadd   f1, f1, f2, f29
        fmadd   f1, f1, f2, f30
        fmadd   f1, f1, f2, f31
        lfd     f14, 24(r1)
        lfd     f15, 32(r1)
        lfd     f16, 40(r1)
        lfd     f17, 48(r1)
        lfd     f18, 56(r1)
        lfd     f19, 64(r1)
        lfd     f20, 72(r1)
        lfd     f21, 80(r1)
        lfd     f22, 88(r1)
        lfd     f23, 96(r1)
        lfd     f24, 104(r1)
        lfd     f25, 112(r1)
        lfd     f26, 120(r1)
        lfd     f27, 128(r1)
        lfd     f28, 136(r1)
        lfd     f29, 144(r1)
        lfd     f30, 152(r1)
        lfd     f31, 160(r1)
        lwz     r0, 180(r1)
        addi    r1, r1, 176
        mtlr    r0
        blr
        .size   probe, . - probe

# In the convention: f29 a scratch each iteration of a polled loop, f30 and
# f31 accumulators round it; all three restored.
        .globl  keepsAll
        .type   keepsAll, @function
keepsAll:
        stwu    r1, -32(r1)
        stfd    f29, 8(r1)
        stfd    f30, 16(r1)
        stfd    f31, 24(r1)
        li      r0, 40
        mtctr   r0
        fmr     f30, f1
        fmr     f31, f1
1:      fmul    f29, f1, f30
        fadd    f30, f30, f29
        fmsub   f31, f31, f1, f29
        fmul    f30, f30, f1
        bdnz    1b
        fadd    f1, f30, f31
        lfd     f29, 8(r1)
        lfd     f30, 16(r1)
        lfd     f31, 24(r1)
        addi    r1, r1, 32
        blr
        .size   keepsAll, . - keepsAll

# Out of it: f31 changed before it is saved, so the "restore" gives the
# caller x, not its own value.
        .globl  changesBeforeSave
        .type   changesBeforeSave, @function
changesBeforeSave:
        fmr     f31, f1
        stwu    r1, -16(r1)
        stfd    f31, 8(r1)
        fmul    f31, f1, f1
        fadd    f1, f31, f1
        lfd     f31, 8(r1)
        addi    r1, r1, 16
        blr
        .size   changesBeforeSave, . - changesBeforeSave

# Out of it: f30 restored, then changed again before the return.
        .globl  changesAfterRestore
        .type   changesAfterRestore, @function
changesAfterRestore:
        stwu    r1, -16(r1)
        stfd    f30, 8(r1)
        fmul    f30, f1, f1
        fsub    f1, f30, f1
        lfd     f30, 8(r1)
        fadd    f30, f30, f1
        addi    r1, r1, 16
        blr
        .size   changesAfterRestore, . - changesAfterRestore

# Out of it on one path: x above 1 returns without restoring f28.
        .globl  restoresOnOnePath
        .type   restoresOnOnePath, @function
restoresOnOnePath:
        stwu    r1, -16(r1)
        stfd    f28, 8(r1)
        lis     r4, kThird@ha
        lfd     f0, kThird@l(r4)
        fmul    f28, f1, f0
        fadd    f1, f28, f1
        fcmpu   cr0, f28, f0
        bgt     1f
        lfd     f28, 8(r1)
1:      addi    r1, r1, 16
        blr
        .size   restoresOnOnePath, . - restoresOnOnePath

# In the convention, but its save of f31 is read by its callee: peekSaved
# walks the back chain up to this frame and returns the saved word, the
# caller's f31, which then goes into the result.
        .globl  savedWordRead
        .type   savedWordRead, @function
savedWordRead:
        mflr    r0
        stwu    r1, -32(r1)
        stw     r0, 36(r1)
        stfd    f31, 24(r1)
        fadd    f31, f1, f1
        bl      peekSaved
        fadd    f1, f1, f31
        lfd     f31, 24(r1)
        lwz     r0, 36(r1)
        mtlr    r0
        addi    r1, r1, 32
        blr
        .size   savedWordRead, . - savedWordRead

# The saved f31 of its caller's 32-byte frame, read through the back chain.
        .type   peekSaved, @function
peekSaved:
        lwz     r9, 0(r1)
        lfd     f1, -8(r9)
        blr
        .size   peekSaved, . - peekSaved

        .section .note.GNU-stack, "", @progbits
