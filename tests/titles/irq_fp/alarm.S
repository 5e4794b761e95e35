# The OS alarm calls of the interrupt title. In the recompiled run the host
# replaces them (a periodic alarm is an interrupt its handler runs in, between
# two polls of the guest's loops). Under qemu-ppc a periodic alarm is a
# SIGALRM from an interval timer, whose handler calls the alarm's: the kernel
# saves the interrupted registers, floats included, and gives them back after
# it, as the console's interrupt does.
#include "../../recomp/ppc_guest/stub.inc"

        .section .hle.os, "ax", @progbits

        stub    OSCreateAlarm

# OSTime OSGetTime(void): only the alarms' start, which qemu-ppc's ignore.
        .globl  OSGetTime
        .type   OSGetTime, @function
OSGetTime:
        li      r3, 0
        li      r4, 0
        blr
        .size   OSGetTime, . - OSGetTime

# OSSetPeriodicAlarm(alarm r3, start r5:r6, period r7:r8 in 40.5 MHz ticks,
# handler r9): SIGALRM every period (at least 100 us) until OSCancelAlarm.
        .globl  OSSetPeriodicAlarm
        .type   OSSetPeriodicAlarm, @function
OSSetPeriodicAlarm:
        stwu    r1, -48(r1)
        lis     r10, sAlarm@ha
        stw     r3, sAlarm@l(r10)
        lis     r10, sHandler@ha
        stw     r9, sHandler@l(r10)
        # rt_sigaction(SIGALRM, {onSignal, SA_RESTART, 0, {0, 0}}, 0, 8)
        lis     r10, onSignal@ha
        addi    r10, r10, onSignal@l
        stw     r10, 8(r1)
        lis     r10, 0x1000
        stw     r10, 12(r1)
        li      r10, 0
        stw     r10, 16(r1)
        stw     r10, 20(r1)
        stw     r10, 24(r1)
        li      r3, 14
        addi    r4, r1, 8
        li      r5, 0
        li      r6, 8
        li      r0, 173
        sc
        # setitimer(ITIMER_REAL, {{0, us}, {0, us}}, 0), us = ticks * 2 / 81
        slwi    r8, r8, 1
        li      r10, 81
        divwu   r8, r8, r10
        cmplwi  r8, 100
        bge     1f
        li      r8, 100
1:      li      r10, 0
        stw     r10, 8(r1)
        stw     r8, 12(r1)
        stw     r10, 16(r1)
        stw     r8, 20(r1)
        li      r3, 0
        addi    r4, r1, 8
        li      r5, 0
        li      r0, 104
        sc
        addi    r1, r1, 48
        blr
        .size   OSSetPeriodicAlarm, . - OSSetPeriodicAlarm

# OSCancelAlarm(alarm): the interval timer stopped.
        .globl  OSCancelAlarm
        .type   OSCancelAlarm, @function
OSCancelAlarm:
        stwu    r1, -32(r1)
        li      r10, 0
        stw     r10, 8(r1)
        stw     r10, 12(r1)
        stw     r10, 16(r1)
        stw     r10, 20(r1)
        li      r3, 0
        addi    r4, r1, 8
        li      r5, 0
        li      r0, 104
        sc
        addi    r1, r1, 32
        blr
        .size   OSCancelAlarm, . - OSCancelAlarm

# OSDisableInterrupts and OSRestoreInterrupts: the alarm's signal is taken
# but its handler not called while they are off.
        .globl  OSDisableInterrupts
        .type   OSDisableInterrupts, @function
OSDisableInterrupts:
        lis     r10, sOff@ha
        lwz     r3, sOff@l(r10)
        xori    r3, r3, 1
        li      r9, 1
        stw     r9, sOff@l(r10)
        blr
        .size   OSDisableInterrupts, . - OSDisableInterrupts

        .globl  OSRestoreInterrupts
        .type   OSRestoreInterrupts, @function
OSRestoreInterrupts:
        lis     r10, sOff@ha
        lwz     r9, sOff@l(r10)
        xori    r9, r9, 1
        xori    r3, r3, 1
        stw     r3, sOff@l(r10)
        mr      r3, r9
        blr
        .size   OSRestoreInterrupts, . - OSRestoreInterrupts

# The signal's handler: the alarm's handler(alarm, 0) unless interrupts are off.
        .type   onSignal, @function
onSignal:
        stwu    r1, -16(r1)
        mflr    r0
        stw     r0, 20(r1)
        lis     r10, sOff@ha
        lwz     r10, sOff@l(r10)
        cmpwi   r10, 0
        bne     2f
        lis     r10, sHandler@ha
        lwz     r12, sHandler@l(r10)
        lis     r10, sAlarm@ha
        lwz     r3, sAlarm@l(r10)
        li      r4, 0
        mtctr   r12
        bctrl
2:      lwz     r0, 20(r1)
        mtlr    r0
        addi    r1, r1, 16
        blr
        .size   onSignal, . - onSignal

        .section .bss
        .balign 4
sAlarm: .space  4
sHandler: .space 4
sOff:   .space  4

        .section .note.GNU-stack, "", @progbits
