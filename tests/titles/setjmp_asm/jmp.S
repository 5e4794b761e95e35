# setjmp and longjmp as a console's C library writes them: the buffer holds
# LR, CR, r1, r2, r13-r31 and f14-f31; longjmp restores them all and returns
# through the saved LR into setjmp's caller, with r3 = val (1 when val is 0).
        .section .text
        .globl  setjmp
        .type   setjmp, @function
setjmp:
        mflr    r5
        mfcr    r6
        stw     r5, 0(r3)
        stw     r6, 4(r3)
        stw     r1, 8(r3)
        stw     r2, 12(r3)
        stmw    r13, 16(r3)
        stfd    f14, 96(r3)
        stfd    f15, 104(r3)
        stfd    f16, 112(r3)
        stfd    f17, 120(r3)
        stfd    f18, 128(r3)
        stfd    f19, 136(r3)
        stfd    f20, 144(r3)
        stfd    f21, 152(r3)
        stfd    f22, 160(r3)
        stfd    f23, 168(r3)
        stfd    f24, 176(r3)
        stfd    f25, 184(r3)
        stfd    f26, 192(r3)
        stfd    f27, 200(r3)
        stfd    f28, 208(r3)
        stfd    f29, 216(r3)
        stfd    f30, 224(r3)
        stfd    f31, 232(r3)
        li      r3, 0
        blr
        .size   setjmp, . - setjmp

        .globl  longjmp
        .type   longjmp, @function
longjmp:
        lwz     r5, 0(r3)
        lwz     r6, 4(r3)
        mtlr    r5
        mtcrf   255, r6
        lwz     r1, 8(r3)
        lwz     r2, 12(r3)
        lmw     r13, 16(r3)
        lfd     f14, 96(r3)
        lfd     f15, 104(r3)
        lfd     f16, 112(r3)
        lfd     f17, 120(r3)
        lfd     f18, 128(r3)
        lfd     f19, 136(r3)
        lfd     f20, 144(r3)
        lfd     f21, 152(r3)
        lfd     f22, 160(r3)
        lfd     f23, 168(r3)
        lfd     f24, 176(r3)
        lfd     f25, 184(r3)
        lfd     f26, 192(r3)
        lfd     f27, 200(r3)
        lfd     f28, 208(r3)
        lfd     f29, 216(r3)
        lfd     f30, 224(r3)
        lfd     f31, 232(r3)
        mr.     r3, r4
        bnelr
        li      r3, 1
        blr
        .size   longjmp, . - longjmp

        .section .note.GNU-stack, "", @progbits
