# The OS and VI calls of the guest scheduler program. They sit in sections
# named .hle.<lib>, which the converter lists as SDK units: the recompiled run
# replaces every one with the host replacement of the same name.
        .macro  stub name
        .globl  \name
        .type   \name, @function
\name:
        blr
        .size   \name, . - \name
        .endm

        .section .hle.os, "ax", @progbits
        stub    OSInit
        stub    __init_user
        stub    OSReport
        stub    OSCreateThread
        stub    OSResumeThread
        stub    OSSuspendThread
        stub    OSExitThread
        stub    OSGetCurrentThread
        stub    OSIsThreadTerminated
        stub    OSInitThreadQueue
        stub    OSSleepThread
        stub    OSWakeupThread
        stub    OSYieldThread
        stub    OSInitMessageQueue
        stub    OSSendMessage
        stub    OSJamMessage
        stub    OSReceiveMessage
        stub    OSInitMutex
        stub    OSLockMutex
        stub    OSTryLockMutex
        stub    OSUnlockMutex
        stub    OSCreateAlarm
        stub    OSSetPeriodicAlarm
        stub    OSCancelAlarm
        stub    OSGetTime
        stub    OSDisableInterrupts
        stub    OSRestoreInterrupts

        .section .hle.vi, "ax", @progbits
        stub    VIWaitForRetrace
        stub    VISetNextFrameBuffer

        .section .text
        .globl  _start
        .type   _start, @function
_start:
        bl      main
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
