#pragma once
// The replacements of the three OS units, gathered into one registration
// table in os.cpp.

#include "src/recomp/ctx.h"

namespace recomp::os {

// Threads, thread queues, message queues, mutexes.
void hle_OSCreateThread(Ctx& c);
void hle_OSResumeThread(Ctx& c);
void hle_OSSuspendThread(Ctx& c);
void hle_OSCancelThread(Ctx& c);
void hle_OSExitThread(Ctx& c);
void hle_OSGetCurrentThread(Ctx& c);
void hle_OSGetThreadPriority(Ctx& c);
void hle_OSIsThreadTerminated(Ctx& c);
void hle_OSDetachThread(Ctx& c);
void hle_OSInitThreadQueue(Ctx& c);
void hle_OSSleepThread(Ctx& c);
void hle_OSWakeupThread(Ctx& c);
void hle_OSInitMessageQueue(Ctx& c);
void hle_OSSendMessage(Ctx& c);
void hle_OSJamMessage(Ctx& c);
void hle_OSReceiveMessage(Ctx& c);
void hle_OSInitMutex(Ctx& c);
void hle_OSLockMutex(Ctx& c);
void hle_OSTryLockMutex(Ctx& c);
void hle_OSUnlockMutex(Ctx& c);

// Alarms, time, interrupts.
void hle_OSCreateAlarm(Ctx& c);
void hle_OSSetAlarm(Ctx& c);
void hle_OSSetPeriodicAlarm(Ctx& c);
void hle_OSCancelAlarm(Ctx& c);
void hle_OSDisableInterrupts(Ctx& c);
void hle_OSEnableInterrupts(Ctx& c);
void hle_OSRestoreInterrupts(Ctx& c);
void hle_OSYieldThread(Ctx& c);
void hle_OSGetTime(Ctx& c);
void hle_OSGetTick(Ctx& c);
void hle_OSTicksToCalendarTime(Ctx& c);

}  // namespace recomp::os
