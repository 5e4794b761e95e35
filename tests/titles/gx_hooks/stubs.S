# The game functions of the hooks title at their canonical addresses. Each
# is a branch to its body in main.c; two callers make their calls from the
# game's own call sites (0x8000F370 and 0x8003E774, so their return
# addresses are 0x8000F374 and 0x8003E778). Functions that lie near each
# other share a section, the space between them left empty, so the title
# fits the executable's seven code sections.

        .macro  jump name, body
        .globl  \name
        .type   \name, @function
\name:
        b       \body
        .size   \name, . - \name
        .endm

        # A function whose call of `callee` sits 16 bytes after its start.
        .macro  caller name, callee
        .globl  \name
        .type   \name, @function
\name:
        stwu    %r1, -16(%r1)
        mflr    %r0
        stw     %r0, 20(%r1)
        nop
        bl      \callee
        lwz     %r0, 20(%r1)
        mtlr    %r0
        addi    %r1, %r1, 16
        blr
        .size   \name, . - \name
        .endm

        .section .hk_8000F360, "ax", @progbits
        caller  result_screen_draw, fn_80059C54     # the call at 0x8000F370
        .org    0x800115F8 - 0x8000F360
        jump    fn_800115F8, body_800115F8

        .section .hk_8003BE9C, "ax", @progbits
        jump    fn_8003BE9C, body_8003BE9C
        .org    0x8003E764 - 0x8003BE9C
        caller  scg_screen_draw, draw__9J2DScreenFiiPC14J2DGrafContext  # the call at 0x8003E774

        .section .hk_80050524, "ax", @progbits
        jump    fn_80050524, body_80050524

        .section .hk_80059C54, "ax", @progbits
        jump    fn_80059C54, body_80059C54
        .org    0x8005C9E4 - 0x80059C54
        jump    fn_8005C9E4, body_8005C9E4
        .org    0x8005CBBC - 0x80059C54
        jump    fn_8005CBBC, body_8005CBBC

        .section .hk_801142C4, "ax", @progbits
        jump    fn_801142C4, body_801142C4
        .org    0x80114E18 - 0x801142C4
        jump    fn_80114E18, body_80114E18

        .section .note.GNU-stack, "", @progbits
