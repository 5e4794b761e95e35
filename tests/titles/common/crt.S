# Start-up of a test title.
# Under qemu-ppc the kernel enters _start, which runs the title's constructor
# table (if it has one), then main, and exits with main's result. In the
# recompiled run the host boots main itself (its __init_user runs the table at
# the game's fixed address) and only reads the immediates of __init_registers
# (the initial stack top and, built with small data, the two base registers).
#include "../../recomp/ppc_guest/stub.inc"

        .section .text
        .weak   __title_ctors
        .globl  _start
        .type   _start, @function
_start:
#ifdef TITLE_SMALL_DATA
        # The kernel gave the stack; the small-data bases are ours to set.
        lis     r13, _SDA_BASE_@ha
        addi    r13, r13, _SDA_BASE_@l
        lis     r2, _SDA2_BASE_@ha
        addi    r2, r2, _SDA2_BASE_@l
#endif
        lis     r31, __title_ctors@ha
        addi    r31, r31, __title_ctors@l
        cmpwi   r31, 0
        beq     2f
1:      lwz     r7, 0(r31)
        cmpwi   r7, 0
        beq     2f
        mtctr   r7
        li      r3, 0
        li      r4, 0
        li      r5, 0
        li      r6, 0
        bctrl
        addi    r31, r31, 4
        b       1b
2:      bl      main
        li      r0, 1           # exit(r3)
        sc
        b       .               # exit does not come back
        .size   _start, . - _start

        init_registers

        .section .note.GNU-stack, "", @progbits
