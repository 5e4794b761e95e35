# Control flow the compiler does not write by itself: entries in the middle of
# functions, reached through data, through an address built in registers and
# through a branch from another function; conditional returns; CTR loops.

        .section .text

# u32 multi(u32 x): x * 3 + 100. Its second half is entered directly as
# multi_second (a code label) and as an address stored in data (.Lhidden).
        .globl  multi
        .type   multi, @function
multi:
        mulli   r3, r3, 3
        .globl  multi_second
multi_second:
        addi    r3, r3, 100
.Lhidden:
        xori    r3, r3, 0x5A5A
        blr
        .size   multi, . - multi

# u32 callBuilt(u32 x): calls into the middle of built_target through an
# address made with lis/addi, by bctrl and by blrl.
        .globl  callBuilt
        .type   callBuilt, @function
callBuilt:
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        stw     r31, 12(r1)
        lis     r4, .Lbuilt_mid@ha
        addi    r4, r4, .Lbuilt_mid@l
        mtctr   r4
        bctrl
        mr      r31, r3
        lis     r5, .Lbuilt_mid@ha
        addi    r5, r5, .Lbuilt_mid@l
        mtlr    r5
        blrl
        add     r3, r3, r31
        lwz     r31, 12(r1)
        lwz     r0, 20(r1)
        addi    r1, r1, 16
        mtlr    r0
        blr
        .size   callBuilt, . - callBuilt

        .globl  built_target
        .type   built_target, @function
built_target:
        addi    r3, r3, 1000
.Lbuilt_mid:
        slwi    r3, r3, 1
        addi    r3, r3, 7
        blr
        .size   built_target, . - built_target

# u32 tailA(u32 x): jumps into the middle of tailB.
        .globl  tailA
        .type   tailA, @function
tailA:
        addi    r3, r3, 5
        b       .LtailB_mid
        .size   tailA, . - tailA

        .globl  tailB
        .type   tailB, @function
tailB:
        mulli   r3, r3, 7
.LtailB_mid:
        neg     r3, r3
        blr
        .size   tailB, . - tailB

# u32 condReturn(s32 x): conditional returns on several CR fields.
        .globl  condReturn
        .type   condReturn, @function
condReturn:
        cmpwi   cr0, r3, 0
        cmpwi   cr1, r3, 100
        cmplwi  cr7, r3, 0x8000
        li      r4, 1
        beqlr   cr0             # 0 -> 0
        li      r4, 2
        mr      r5, r3
        li      r3, 11
        bgtlr   cr1             # > 100 -> 11
        li      r3, 22
        bltlr   cr0             # negative -> 22
        li      r3, 33
        bgelr   cr7             # unreachable for 1..100
        mr      r3, r5
        addi    r3, r3, 1
        cmpwi   cr6, r3, 50
        bnelr+  cr6             # x + 1 unless x == 49
        li      r3, 4949
        blr
        .size   condReturn, . - condReturn

# u32 ctrLoops(u32 n): bdnz, bdz and bdnzf loops; n >= 1.
        .globl  ctrLoops
        .type   ctrLoops, @function
ctrLoops:
        mtctr   r3
        li      r4, 0
1:      addi    r4, r4, 3
        bdnz    1b
        mtctr   r3
        li      r5, 0
2:      addi    r5, r5, 1
        bdz     3f
        b       2b
3:      mtctr   r3
        li      r6, 0
4:      addi    r6, r6, 1
        cmpwi   r6, 5
        bdnzf   eq, 4b          # stops at 5 or when CTR runs out
        mfctr   r7
        slwi    r4, r4, 16
        add     r3, r4, r5
        slwi    r6, r6, 8
        add     r3, r3, r6
        add     r3, r3, r7
        blr
        .size   ctrLoops, . - ctrLoops

# u32 ctrReturn(u32 n): bdnzlr returns while CTR has not run out.
        .globl  ctrReturn
        .type   ctrReturn, @function
ctrReturn:
        mtctr   r3
        li      r3, 77
        bdnzlr
        li      r3, 88
        blr
        .size   ctrReturn, . - ctrReturn

        .section .data
        .globl  kEntryTable
        .type   kEntryTable, @object
        .align  2
kEntryTable:
        .long   multi, multi_second, .Lhidden, tailB
        .size   kEntryTable, . - kEntryTable

        .section .note.GNU-stack, "", @progbits
