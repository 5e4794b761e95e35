# Leaves whose frame words the translation keeps as locals, in shapes a C
# compiler gives only now and then.
        .section .text

# s32 truncAtReturn(double x): fctiwz stored through an address into the
# frame and loaded back; the address is still in r9 at the return.
        .globl  truncAtReturn
        .type   truncAtReturn, @function
truncAtReturn:
        stwu    r1, -32(r1)
        fctiwz  f0, f1
        addi    r9, r1, 12
        stfiwx  f0, 0, r9
        lwz     r3, 12(r1)
        addi    r1, r1, 32
        blr
        .size   truncAtReturn, .-truncAtReturn

# u32 halfTouched(u32 a, u32 b): the double at 8(r1) is built from a word
# store and a byte store over the word before it; its low word read back.
        .globl  halfTouched
        .type   halfTouched, @function
halfTouched:
        stwu    r1, -32(r1)
        stw     r3, 8(r1)
        stw     r4, 12(r1)
        stb     r4, 9(r1)
        lfd     f0, 8(r1)
        stfd    f0, 16(r1)
        lwz     r3, 16(r1)
        lwz     r4, 20(r1)
        xor     r3, r3, r4
        addi    r1, r1, 32
        blr
        .size   halfTouched, .-halfTouched
