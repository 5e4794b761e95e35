# Callees that break the calling convention on purpose, each called only by a
# direct bl from hand-written code: results in r5, r12 and cr0, an input in
# r11, a callee-saved register changed on purpose, and a "restore" from a
# slot that never held the saved value.
        .section .text

# u32 viaR5(u32 x): (x * 3 + 1) from r5, plus 1000 when cr0 says x > 10.
        .globl  viaR5
        .type   viaR5, @function
viaR5:
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        bl      produceR5
        mr      r3, r5
        ble     1f
        addi    r3, r3, 1000
1:      lwz     r0, 20(r1)
        addi    r1, r1, 16
        mtlr    r0
        blr
        .size   viaR5, . - viaR5

        .type   produceR5, @function
produceR5:
        mulli   r5, r3, 3
        addi    r5, r5, 1
        cmpwi   r3, 10
        li      r3, 0
        blr
        .size   produceR5, . - produceR5

# u32 viaR11(u32 x): takeR11 reads r11 = x ^ 0x5A and answers in r3 and r12.
        .globl  viaR11
        .type   viaR11, @function
viaR11:
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        xori    r11, r3, 0x5A
        li      r3, 0
        bl      takeR11
        add     r3, r3, r12
        lwz     r0, 20(r1)
        addi    r1, r1, 16
        mtlr    r0
        blr
        .size   viaR11, . - viaR11

        .type   takeR11, @function
takeR11:
        addi    r3, r11, 7
        slwi    r12, r11, 1
        blr
        .size   takeR11, . - takeR11

# u32 keepAndClobber(u32 x): r30 = x and r31 = x + 1 across a call that
# saves and restores r31 but leaves 77 in r30: 77 * 100 + 1.
        .globl  keepAndClobber
        .type   keepAndClobber, @function
keepAndClobber:
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        stw     r30, 8(r1)
        stw     r31, 12(r1)
        mr      r30, r3
        addi    r31, r3, 1
        bl      clobbers30
        mulli   r4, r30, 100
        subf    r3, r3, r31
        add     r3, r3, r4
        lwz     r30, 8(r1)
        lwz     r31, 12(r1)
        lwz     r0, 20(r1)
        addi    r1, r1, 16
        mtlr    r0
        blr
        .size   keepAndClobber, . - keepAndClobber

        .type   clobbers30, @function
clobbers30:
        stwu    r1, -16(r1)
        stw     r31, 12(r1)
        li      r31, 5
        add     r30, r31, r31
        mulli   r30, r30, 7
        addi    r30, r30, 7
        lwz     r31, 12(r1)
        addi    r1, r1, 16
        blr
        .size   clobbers30, . - clobbers30

# u32 fakeRestore(u32 x): the callee saves r31, then loads r31 from the slot
# of another word (x): the caller sees r31 = x, so the result is x + 1.
        .globl  fakeRestore
        .type   fakeRestore, @function
fakeRestore:
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        stw     r31, 12(r1)
        li      r31, 5
        bl      loadsOther
        addi    r3, r31, 1
        lwz     r31, 12(r1)
        lwz     r0, 20(r1)
        addi    r1, r1, 16
        mtlr    r0
        blr
        .size   fakeRestore, . - fakeRestore

        .type   loadsOther, @function
loadsOther:
        stwu    r1, -16(r1)
        stw     r31, 8(r1)
        stw     r3, 12(r1)
        lwz     r31, 12(r1)
        addi    r1, r1, 16
        blr
        .size   loadsOther, . - loadsOther

        .section .note.GNU-stack, "", @progbits
