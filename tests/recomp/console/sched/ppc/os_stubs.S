# The OS and VI calls of the guest scheduler program beyond the common ones
# (tests/recomp/ppc_guest/sdk_common.S).
#include "tests/recomp/ppc_guest/stub.inc"

        .section .hle.os, "ax", @progbits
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

        .section .note.GNU-stack, "", @progbits
