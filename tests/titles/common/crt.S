# Start-up of a test title.
# Under qemu-ppc the kernel enters _start, which runs main and exits with its
# result. In the recompiled run the host boots main itself and only reads the
# two immediates of __init_registers (the initial stack top).
        .section .text
        .globl  _start
        .type   _start, @function
_start:
        bl      main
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
