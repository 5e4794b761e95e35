# The game functions of the boss-fight title at their canonical addresses,
# and the SDK calls the title's kit lacks.
#include "../../recomp/ppc_guest/stub.inc"

        .section .hle.pad, "ax", @progbits
        stub    PADInit
        stub    PADRead

        .section .bf_800112F8, "ax", @progbits
        .globl  fn_800112F8
        .type   fn_800112F8, @function
fn_800112F8:
        b       body_800112F8
        .size   fn_800112F8, . - fn_800112F8

        .section .bf_800C0F08, "ax", @progbits
        .globl  fn_800C0F08
        .type   fn_800C0F08, @function
fn_800C0F08:
        b       body_800C0F08
        .size   fn_800C0F08, . - fn_800C0F08

        .section .note.GNU-stack, "", @progbits
