// OS replacements: threads, thread queues, message queues and mutexes. The
// guest records keep the SDK's layout; all waiting is done by the scheduler
// on wait queues named by guest addresses.
#include <cstdlib>
#include <mutex>

#include "src/recomp/console/core/log.h"
#include "src/recomp/console/os/os_internal.h"
#include "src/recomp/console/sched/sched.h"
#include "support/environment.h"

namespace recomp::os {
namespace {

// Implements the guest's threads, message queues and mutexes on records in guest memory, while the
// scheduler does the sleeping and waking. A blocked call sleeps on an address inside the record,
// and the call that changes the state wakes everyone there. Waiters therefore test their condition
// again in a loop, since another thread may have been faster. No host lock guards the records, so
// this relies on one guest thread running at a time.
constexpr u32 kRetraceQueue = 0x803A3608;  // the game's retrace queue: too busy to trace

bool traceMq() {
    static std::once_flag once;
    static bool on = false;
    // The variable is read once, at the first traced call; later changes to it have no effect.
    std::call_once(once, [] { on = support::envFlag("QV_TRACE_MQ"); });
    return on;
}

// Message queue record.
constexpr u32 kMqSenders = 0, kMqReceivers = 8, kMqArray = 16, kMqCapacity = 20, kMqFirst = 24, kMqHeld = 28;
// Mutex record.
constexpr u32 kMxOwner = 8, kMxCount = 12;

// Waits for room; false (nothing changed) when the call may not block.
bool waitForRoom(u32 q, u32 flags) {
    // A capacity of 0 always counts as full, so callers may divide by the capacity after a true
    // result. Bit 0 of flags means the call may block.
    while (rd32(q + kMqHeld) >= rd32(q + kMqCapacity)) {
        if (!(flags & 1u)) return false;
        sched::sleepOn(q + kMqSenders);
    }
    return true;
}

}  // namespace

void hle_OSCreateThread(Ctx& c) {
    c.r[3] = sched::create(c.r[3], c.r[4], c.r[5], c.r[6], c.r[7], static_cast<int>(c.r[8]), c.r[9]) ? 1u : 0u;
}
void hle_OSResumeThread(Ctx& c) { c.r[3] = static_cast<u32>(sched::resume(c.r[3])); }
void hle_OSSuspendThread(Ctx& c) { c.r[3] = static_cast<u32>(sched::suspend(c.r[3])); }
void hle_OSCancelThread(Ctx& c) { sched::cancel(c.r[3]); }
void hle_OSExitThread(Ctx& c) { sched::exitThread(c.r[3]); }
void hle_OSGetCurrentThread(Ctx& c) { c.r[3] = sched::currentThreadAddress(); }
void hle_OSGetThreadPriority(Ctx& c) { c.r[3] = static_cast<u32>(sched::priority(c.r[3])); }
void hle_OSIsThreadTerminated(Ctx& c) { c.r[3] = sched::isTerminated(c.r[3]) ? 1u : 0u; }
void hle_OSDetachThread(Ctx& c) { sched::detach(c.r[3]); }

void hle_OSInitThreadQueue(Ctx& c) {
    wr32(c.r[3], 0);
    wr32(c.r[3] + 4, 0);
}
void hle_OSSleepThread(Ctx& c) { sched::sleepOn(c.r[3]); }
void hle_OSWakeupThread(Ctx& c) { sched::wakeAll(c.r[3]); }

void hle_OSInitMessageQueue(Ctx& c) {
    const u32 q = c.r[3];
    // Clears the sender and receiver wait queues, two words each, at offsets 0 and 8.
    for (u32 off = 0; off < 16; off += 4) wr32(q + off, 0);
    wr32(q + kMqArray, c.r[4]);
    wr32(q + kMqCapacity, c.r[5]);
    wr32(q + kMqFirst, 0);
    wr32(q + kMqHeld, 0);
}

void hle_OSSendMessage(Ctx& c) {
    const u32 q = c.r[3], msg = c.r[4], flags = c.r[5];
    if (traceMq() && q != kRetraceQueue)
        logf("[mq] send %08X msg %08X flags %u (lr %08X) used %u", q, msg, flags, c.lr, rd32(q + kMqHeld));
    if (!waitForRoom(q, flags)) {
        c.r[3] = 0;
        return;
    }
    // Capacity is not 0 here: a queue without slots is always full.
    const u32 cap = rd32(q + kMqCapacity), held = rd32(q + kMqHeld);
    // The slot after the newest message, wrapping at the end of the array: with capacity 4, first
    // 3 and 2 held, (3 + 2) % 4 is slot 1.
    const u32 slot = (rd32(q + kMqFirst) + held) % cap;
    wr32(rd32(q + kMqArray) + 4 * slot, msg);
    wr32(q + kMqHeld, held + 1);
    sched::wakeAll(q + kMqReceivers);
    c.r[3] = 1;
}

void hle_OSJamMessage(Ctx& c) {
    const u32 q = c.r[3], msg = c.r[4], flags = c.r[5];
    if (!waitForRoom(q, flags)) {
        c.r[3] = 0;
        return;
    }
    const u32 cap = rd32(q + kMqCapacity);
    // Steps the start back by one so this message is received next. Adding cap first avoids going
    // below zero: with capacity 4, first 0 becomes 3.
    const u32 first = (cap + rd32(q + kMqFirst) - 1) % cap;
    wr32(q + kMqFirst, first);
    wr32(rd32(q + kMqArray) + 4 * first, msg);
    wr32(q + kMqHeld, rd32(q + kMqHeld) + 1);
    sched::wakeAll(q + kMqReceivers);
    c.r[3] = 1;
}

void hle_OSReceiveMessage(Ctx& c) {
    const u32 q = c.r[3], out = c.r[4], flags = c.r[5];
    if (traceMq() && q != kRetraceQueue)
        logf("[mq] recv %08X flags %u (lr %08X) used %u", q, flags, c.lr, rd32(q + kMqHeld));
    // A record without slots holds nothing, whatever its count says (an
    // uninitialised or damaged queue must not divide by zero).
    while (rd32(q + kMqHeld) == 0 || rd32(q + kMqCapacity) == 0) {
        if (!(flags & 1u)) {
            c.r[3] = 0;
            return;
        }
        sched::sleepOn(q + kMqReceivers);
    }
    const u32 cap = rd32(q + kMqCapacity), first = rd32(q + kMqFirst);
    // With a null out pointer the message is still removed, just not delivered. The modulo keeps
    // the read inside the array even if the stored index is too large.
    if (out) wr32(out, rd32(rd32(q + kMqArray) + 4 * (first % cap)));
    wr32(q + kMqFirst, (first + 1) % cap);
    wr32(q + kMqHeld, rd32(q + kMqHeld) - 1);
    // Woken after the count has dropped, so a waiting sender finds the free slot when it tests
    // again.
    sched::wakeAll(q + kMqSenders);
    c.r[3] = 1;
}

void hle_OSInitMutex(Ctx& c) {
    for (u32 off = 0; off < 24; off += 4) wr32(c.r[3] + off, 0);
}

// The owner may lock again; each lock raises the count and needs its own unlock. Other threads
// sleep on the mutex address and compete again after a wake, as ownership is not handed over.
void hle_OSLockMutex(Ctx& c) {
    const u32 m = c.r[3];
    const u32 self = sched::currentThreadAddress();
    for (;;) {
        const u32 owner = rd32(m + kMxOwner);
        if (owner == 0) {
            wr32(m + kMxOwner, self);
            wr32(m + kMxCount, 1);
            return;
        }
        if (owner == self) {
            wr32(m + kMxCount, rd32(m + kMxCount) + 1);
            return;
        }
        sched::sleepOn(m);
    }
}

void hle_OSTryLockMutex(Ctx& c) {
    const u32 m = c.r[3];
    const u32 self = sched::currentThreadAddress();
    const u32 owner = rd32(m + kMxOwner);
    if (owner != 0 && owner != self) {
        c.r[3] = 0;
        return;
    }
    // Covers both the free and the already owned case: a free mutex has count 0, so it becomes 1,
    // and a repeated lock adds one.
    wr32(m + kMxOwner, self);
    wr32(m + kMxCount, rd32(m + kMxCount) + 1);
    c.r[3] = 1;
}

void hle_OSUnlockMutex(Ctx& c) {
    const u32 m = c.r[3];
    // An unlock by a thread that is not the owner changes nothing, which also keeps the count from
    // dropping below zero on a free mutex.
    if (rd32(m + kMxOwner) != sched::currentThreadAddress()) return;
    const u32 count = rd32(m + kMxCount) - 1;
    wr32(m + kMxCount, count);
    if (count == 0) {
        // The owner is cleared before the wake, or the woken threads would find the mutex taken
        // and sleep again.
        wr32(m + kMxOwner, 0);
        sched::wakeAll(m);
    }
}

}  // namespace recomp::os
