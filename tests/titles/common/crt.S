# Start-up of a test title.
# Under qemu-ppc the kernel enters _start, which runs the title's constructor
# table (if it has one), then main, and exits with main's result. In the
# recompiled run the host boots main itself (its __init_user runs the table at
# the game's fixed address) and only reads the two immediates of
# __init_registers (the initial stack top).
        .section .text
        .weak   __title_ctors
        .globl  _start
        .type   _start, @function
_start:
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
        b       _start
        .size   _start, . - _start

        .globl  __init_registers
        .type   __init_registers, @function
__init_registers:
        lis     r1, 0x8100
        ori     r1, r1, 0x0000
        blr
        .size   __init_registers, . - __init_registers

        .section .note.GNU-stack, "", @progbits
