# The game functions of the ghost-hunt title at their canonical addresses,
# and the SDK calls the title's kit lacks.
#include "../../recomp/ppc_guest/stub.inc"

        .section .hle.pad, "ax", @progbits
        stub    PADInit
        stub    PADRead

        .section .hle.gx, "ax", @progbits
        stub    GXSetDstAlpha

        .section .gh_8000BB98, "ax", @progbits
        .globl  fn_8000BB98
        .type   fn_8000BB98, @function
fn_8000BB98:
        b       body_8000BB98
        .size   fn_8000BB98, . - fn_8000BB98

# The actor draw's destination alpha for a ghost: r3 the actor (kept in r21
# across the call, as the game keeps it), r4 the alpha; the call returns to
# 0x800611C4.
        .section .gh_800611A8, "ax", @progbits
        .globl  fn_800611A8
        .type   fn_800611A8, @function
fn_800611A8:
        stwu    1, -16(1)
        mflr    0
        stw     0, 20(1)
        stw     21, 8(1)
        mr      21, 3
        li      3, 1
        .org    0x800611C0 - 0x800611A8
        bl      GXSetDstAlpha
        lwz     21, 8(1)
        lwz     0, 20(1)
        mtlr    0
        addi    1, 1, 16
        blr
        .size   fn_800611A8, . - fn_800611A8

        .section .gh_800C0F08, "ax", @progbits
        .globl  fn_800C0F08
        .type   fn_800C0F08, @function
fn_800C0F08:
        b       body_800C0F08
        .size   fn_800C0F08, . - fn_800C0F08

        .section .note.GNU-stack, "", @progbits
