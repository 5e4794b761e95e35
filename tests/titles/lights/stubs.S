# The game functions of the lighting title at their canonical addresses. Each
# is a branch to its body in main.c; functions that lie near each other share
# a section, the space between them left empty, so the title fits the
# executable's seven code sections.

        .macro  jump name, body
        .globl  \name
        .type   \name, @function
\name:
        b       \body
        .size   \name, . - \name
        .endm

        .section .lt_8000BB98, "ax", @progbits
        jump    fn_8000BB98, body_8000BB98

        .section .lt_80029050, "ax", @progbits
        jump    fn_80029050, body_80029050
        .org    0x800293A8 - 0x80029050
        jump    fn_800293A8, body_800293A8

        .section .lt_8005D8CC, "ax", @progbits
        jump    fn_8005D8CC, body_8005D8CC
        .org    0x8005D984 - 0x8005D8CC
        jump    fn_8005D984, body_8005D984
        .org    0x8005DCA0 - 0x8005D8CC
        jump    fn_8005DCA0, body_8005DCA0
        .org    0x8005DD50 - 0x8005D8CC
        jump    fn_8005DD50, body_8005DD50
        .org    0x80060E70 - 0x8005D8CC
        jump    fn_80060E70, body_80060E70

        .section .note.GNU-stack, "", @progbits
