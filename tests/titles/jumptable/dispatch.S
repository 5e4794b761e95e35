# A switch through an absolute jump table: the table's words are the case
# addresses, loaded with lis/addi and lwzx and taken with bctr.

        .section .text
# u32 dispatch(u32 k, u32 v)
        .globl  dispatch
        .type   dispatch, @function
dispatch:
        cmplwi  r3, 5
        bgt     .Ldefault
        lis     r6, jumptable_dispatch@ha
        addi    r6, r6, jumptable_dispatch@l
        slwi    r5, r3, 2
        lwzx    r5, r6, r5
        mtctr   r5
        bctr
.Lcase0:
        addi    r3, r4, 1
        blr
.Lcase1:
        slwi    r3, r4, 3
        blr
.Lcase2:
        xori    r3, r4, 0xFFFF
        blr
.Lcase3:
        neg     r3, r4
        blr
.Lcase4:
        mullw   r3, r4, r4
        b       .Ljoin
.Lcase5:
        li      r3, 5
.Ljoin:
        addi    r3, r3, 0x100
        blr
.Ldefault:
        li      r3, -1
        blr
        .size   dispatch, . - dispatch

# u32 dispatch2(u32 k): a second site that shares one table load.
        .globl  dispatch2
        .type   dispatch2, @function
dispatch2:
        lis     r6, jumptable_small@ha
        addi    r6, r6, jumptable_small@l
        andi.   r5, r3, 1
        slwi    r5, r5, 2
        lwzx    r5, r6, r5
        mtctr   r5
        cmpwi   r3, 8
        blt     1f
        bctr
1:      addi    r3, r3, 1000
        bctr
.Lsmall0:
        addi    r3, r3, 2
        blr
.Lsmall1:
        mulli   r3, r3, 3
        blr
        .size   dispatch2, . - dispatch2

        .section .rodata
        .align  2
        .type   jumptable_dispatch, @object
jumptable_dispatch:
        .long   .Lcase0, .Lcase1, .Lcase2, .Lcase3, .Lcase4, .Lcase5
        .size   jumptable_dispatch, . - jumptable_dispatch
        .type   jumptable_small, @object
jumptable_small:
        .long   .Lsmall0, .Lsmall1
        .size   jumptable_small, . - jumptable_small

        .section .note.GNU-stack, "", @progbits
