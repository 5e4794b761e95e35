#pragma once
// Guest threads, the guest turn, interrupts and host timers.
//
// Every guest thread has a host thread of its own, but only the holder of the
// turn runs guest code. All decisions are taken under one scheduler mutex and
// follow the console's rules: the runnable thread with the lowest priority
// number runs, the running thread keeps the turn against equals.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "src/recomp/ctx.h"

namespace recomp {

// The host record of one guest thread; owned by the scheduler, which frees it
// once the thread has exited and a new thread takes its guest address.
struct GuestThread {
    u32 guestAddr = 0;  // the game's OSThread record (0 allowed for the boot thread)
    Ctx ctx;
    s32 priority = 0;      // 0 best .. 31 worst; 32 only while being cancelled
    s32 suspendCount = 0;  // runnable only while <= 0
    u32 state = 0;         // sched::kReady, kWaiting, kExited
    u32 waitQueue = 0;     // guest address slept on, or sched::kHostWorkMarker
    bool cancelRequested = false;
    bool detached = false;
    u32 entry = 0;
    u32 argument = 0;
    std::condition_variable turnSignal;
};

namespace sched {

// Thrown to unwind a guest thread's host stack when the thread ends.
struct ThreadExit {};

inline constexpr u32 kReady = 0;
inline constexpr u32 kWaiting = 1;
inline constexpr u32 kExited = 2;
// Wait-queue marker of a thread that gave the turn away for host work.
inline constexpr u32 kHostWorkMarker = 0xFFFFFFFCu;

// Offsets in the game's 784-byte thread record.
inline constexpr u32 kThreadRecordSize = 784;
inline constexpr u32 kOffState = 0x2C8;
inline constexpr u32 kOffAttr = 0x2CA;
inline constexpr u32 kOffSuspend = 0x2CC;
inline constexpr u32 kOffPriority = 0x2D0;
inline constexpr u32 kOffBasePriority = 0x2D4;
inline constexpr u32 kOffResult = 0x2D8;
inline constexpr u32 kOffJoinQueue = 0x2E8;
inline constexpr u32 kOffStackBase = 0x304;
inline constexpr u32 kOffStackEnd = 0x308;

// Threads: false (nothing done) for a priority outside 0..31 or when no host
// thread could be started. The new thread starts suspended.
bool create(u32 thread, u32 entry, u32 argument, u32 stackTop, u32 stackSize, int priority, u32 attribute);
GuestThread* registerBootThread(u32 thread, const Ctx& ctx);
void setTemplateCtx(const Ctx& ctx, u32 interruptStackPointer);
Ctx* threadCtx(GuestThread* t);
u32 currentThreadAddress();
GuestThread* currentThread();
bool interruptsEnabled();
bool inInterrupt();
s32 resume(u32 thread);
s32 suspend(u32 thread);
void cancel(u32 thread);
[[noreturn]] void exitThread(u32 result);
bool isTerminated(u32 thread);
s32 priority(u32 thread);
void detach(u32 thread);

// Waiting and the turn.
void sleepOn(u32 queue);
void wakeAll(u32 queue);
void releaseTurn();
void reacquireTurn();

// Shutdown.
void requestShutdown();
bool shuttingDown();
bool waitForThreads(double seconds);
void dump();
// Where the dump's retrace count comes from (VI sets it when it starts).
void setRetraceCountQuery(u32 (*query)());

// Starts a detached host thread with a stack fit for guest code; false when
// the system refused.
bool startHostThread(std::function<void()> body, const char* name = "guest host");

// Interrupts: handlers run on the one interrupt context, MSR 0, on the
// interrupt stack, one drainer at a time.
using IrqHandler = std::function<void(Ctx&)>;
void postInterrupt(IrqHandler handler);
void runAfter(double seconds, IrqHandler handler);
void drainInterrupts();
std::size_t queuedInterrupts();
bool* irqPendingFlag();
Ctx& interruptCtx();

// Test support: forgets every record and the shutdown once no host thread of
// the scheduler runs any more (after requestShutdown and waitForThreads).
void resetForTest();
// runAfter with its deadline given on the host clock (nanoseconds), so that
// entries with exactly equal deadlines can be made.
void runAtForTest(std::int64_t deadlineNanos, IrqHandler handler);
// Stack given to the host threads of new guest threads.
void setGuestStackSize(std::size_t bytes);

}  // namespace sched
}  // namespace recomp
