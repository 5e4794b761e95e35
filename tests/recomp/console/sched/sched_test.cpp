// Guest threads on the scheduler, driven through the OS replacements as the
// game calls them: ready order, equal priorities, message queues, mutexes,
// sleeping and waking, cancel and exit, interrupts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/thread_stack.h"
#include "src/recomp/console/sched/host_thread.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace {

using namespace th;

// Guest addresses used by the scenarios.
constexpr u32 kThreadA = 0x80200000, kThreadB = 0x80200400, kThreadC = 0x80200800, kThreadD = 0x80200C00;
// kQueue2 is used only for sleeping and waking, never as a message queue. Words at kMsgs + 0x40
// and kMsgs + 0x80 serve as receive buffers, so a slot array placed at kMsgs must stay short of
// them.
constexpr u32 kQueue = 0x80210000, kQueue2 = 0x80210040, kMsgs = 0x80210100, kMutex = 0x80210200;
constexpr u32 kStacks = 0x80400000;  // 64 KiB per thread
constexpr u32 kStackSize = 0x10000;
constexpr u32 kBlock = 1;

Events g_ev;
std::atomic<int> g_count{0};

// Guest stacks grow down, so a thread is given the high end of its block. For i = 1 that is
// 0x80420000, and the block's lowest word is at 0x80410000.
u32 stackTop(int i) { return kStacks + (i + 1) * kStackSize; }

// Passes the seven arguments in r3 to r9 and takes 1 in r3 as success. The new thread stays
// suspended until OSResumeThread. A prio of -1 travels as 0xFFFFFFFF, which lets PriorityLimits
// test the lower bound.
bool createThread(Ctx& c, u32 rec, u32 entry, u32 arg, int i, int prio, u32 attr = 0) {
    return call(c, "OSCreateThread", rec, entry, arg, stackTop(i), kStackSize, static_cast<u32>(prio), attr) == 1;
}

// ---- thread entries (guest functions) ----------------------------------------------

void fnRecordArg(Ctx& c) {
    // The argument arrives in r3 and the return value leaves in r3, so it has to be recorded
    // before it is overwritten.
    g_ev.add("t" + std::to_string(c.r[3]));
    c.r[3] = c.r[3] * 10;  // result
}
// The boot thread (16) outranks this one (25), so the wake-up takes the turn away before the
// function returns. The thread is then ready, not terminated, when the boot thread looks at it.
void fnRecordThenWake(Ctx& c) {
    g_ev.add("t" + std::to_string(c.r[3]));
    call(c, "OSWakeupThread", kQueue2);
}
// Runs at the boot thread's own priority: waking an equal must not cost the waker its turn, so
// both events come before the boot thread's next one.
void fnEqualPrio(Ctx& c) {
    g_ev.add("X");
    call(c, "OSWakeupThread", kQueue2);
    g_ev.add("X-after-wake");
}
void fnConsumer(Ctx& c) {
    for (int i = 0; i < 5; ++i) {
        call(c, "OSReceiveMessage", kQueue, kMsgs + 0x80, kBlock);
        g_ev.add("c" + std::to_string(rd32(kMsgs + 0x80)));
    }
}
// The event is added only after the send has returned, so a p that appears late in the log shows
// that the send had to wait for room.
void fnProducer(Ctx& c) {
    for (u32 i = 1; i <= 5; ++i) {
        call(c, "OSSendMessage", kQueue, i, kBlock);
        g_ev.add("p" + std::to_string(i));
    }
}
// Takes the mutex once by waiting and once by trying. The owner's second lock succeeds and raises
// the count at +12 to 2, so two unlocks are needed to release it.
void fnLocker(Ctx& c) {
    g_ev.add("T-lock");
    call(c, "OSLockMutex", kMutex);
    g_ev.add("T-locked");
    g_ev.add("try=" + std::to_string(call(c, "OSTryLockMutex", kMutex)));
    g_ev.add("count=" + std::to_string(rd32(kMutex + 12)));
    call(c, "OSUnlockMutex", kMutex);
    call(c, "OSUnlockMutex", kMutex);
}
void fnSleeper(Ctx& c) {
    // Keep the id now: call() loads the queue address into r3 for OSSleepThread.
    const u32 id = c.r[3];
    call(c, "OSSleepThread", kQueue2);
    g_ev.add("w" + std::to_string(id));
}
// OSExitThread does not come back; its argument becomes the thread's result word, read by the test
// at +0x2D8.
void fnExitValue(Ctx& c) {
    g_ev.add("exiting");
    call(c, "OSExitThread", 77);
    g_ev.add("not reached");
}
void fnCancelSelf(Ctx& c) {
    c.r[3] = 5;
    call(c, "OSCancelThread", kThreadA);
    g_ev.add("not reached");
}
// Names its own record by address, so it suspends itself only when created at kThreadA. The second
// event can appear only after someone else resumes it.
void fnSuspendSelf(Ctx& c) {
    g_ev.add("suspending");
    call(c, "OSSuspendThread", kThreadA);
    g_ev.add("resumed");
}
// Reports the host stack of the calling thread in whole MiB through g_count. If the bounds can't
// be had, g_count keeps the 0 from SetUp and the test fails.
void fnStack(Ctx&) {
    std::uintptr_t lo = 0, hi = 0;
    if (currentThreadStack(lo, hi)) g_count.store(static_cast<int>((hi - lo) >> 20));
}

// Stress: workers pass tokens around a ring of queues under a shared mutex
// while a fast periodic alarm interrupts them.
constexpr int kRounds = 400;
// The four queue records end at 0x80212080. The slot arrays start at kRing + 0x200 and lie 16
// bytes apart, ending well below kStressMutex.
constexpr u32 kRing = 0x80212000;  // 4 queues of 32 bytes, arrays after them
constexpr u32 kStressMutex = 0x80212400, kCounter = 0x80212500, kTicks = 0x80212504;
std::atomic<int> g_stressDone{0};

// Worker id receives from queue id and sends to the next one, with worker 3 sending to queue 0.
// Each runs exactly kRounds rounds, so the final counter is known in advance.
void fnWorker(Ctx& c) {
    const u32 id = c.r[3];
    const u32 in = kRing + 32 * id, out = kRing + 32 * ((id + 1) % 4);
    for (int i = 0; i < kRounds; ++i) {
        // Each worker has its own receive word. With a shared one, another worker could overwrite
        // the token between the receive and the read below.
        call(c, "OSReceiveMessage", in, kMsgs + 0x80 + 4 * id, kBlock);
        const u32 token = rd32(kMsgs + 0x80 + 4 * id);
        call(c, "OSLockMutex", kStressMutex);
        // A plain read and write back, correct only because the mutex is held. A lost update would
        // leave the counter below 1600.
        wr32(kCounter, rd32(kCounter) + 1);
        // Yields with the mutex still held, so the lock has to survive a trip through the
        // scheduler.
        if (i % 7 == 0) call(c, "OSYieldThread");
        call(c, "OSUnlockMutex", kStressMutex);
        call(c, "OSSendMessage", out, token + 1, kBlock);
    }
    // Count first, then wake: the boot thread checks the count again when it runs, and a wake-up
    // seen with the old count could send it back to sleep with nobody left to wake it.
    ++g_stressDone;
    call(c, "OSWakeupThread", kQueue2);
}
// Runs as the alarm's interrupt handler, so this plain increment of guest memory needs no mutex.
void fnTick(Ctx&) { wr32(kTicks, rd32(kTicks) + 1); }

// Made-up guest code addresses, under which the module lists the host functions. OSCreateThread is
// given one of these, never a host pointer, so each must be distinct and have an entry in
// module().
constexpr u32 kFnRecordArg = 0x80010000, kFnRecordThenWake = 0x80010010, kFnEqualPrio = 0x80010020,
              kFnConsumer = 0x80010030, kFnProducer = 0x80010040, kFnLocker = 0x80010050, kFnSleeper = 0x80010060,
              kFnExitValue = 0x80010070, kFnCancelSelf = 0x80010080, kFnSuspendSelf = 0x80010090, kFnStack = 0x800100A0,
              kFnWorker = 0x800100B0, kFnTick = 0x800100C0;

// Static because install() hands out a pointer to the module's own table, which has to outlive
// each test. The functions carry no symbol names, as they are reached by address alone.
Module& module() {
    static Module m({{kFnRecordArg, fnRecordArg, nullptr},
                     {kFnRecordThenWake, fnRecordThenWake, nullptr},
                     {kFnEqualPrio, fnEqualPrio, nullptr},
                     {kFnConsumer, fnConsumer, nullptr},
                     {kFnProducer, fnProducer, nullptr},
                     {kFnLocker, fnLocker, nullptr},
                     {kFnSleeper, fnSleeper, nullptr},
                     {kFnExitValue, fnExitValue, nullptr},
                     {kFnCancelSelf, fnCancelSelf, nullptr},
                     {kFnSuspendSelf, fnSuspendSelf, nullptr},
                     {kFnStack, fnStack, nullptr},
                     {kFnWorker, fnWorker, nullptr},
                     {kFnTick, fnTick, nullptr}});
    return m;
}

class Sched : public ::testing::Test {
protected:
    // Memory is cleared first, so records that a scenario never wrote read as 0. The event list
    // and counter are globals and would otherwise carry over from the test before.
    void SetUp() override {
        freshMemory();
        module().install();
        g_ev = {};
        g_count = 0;
    }
    // runBoot has already reset the world in most tests. This covers those that post interrupts or
    // timers without it, so the reset must bear being run twice.
    void TearDown() override { resetWorld(); }
};

// ---- ready order and priorities --------------------------------------------------------

TEST_F(Sched, ReadyThreadsRunByPriorityThenCreationOrder) {
    // runBoot takes a plain function pointer, so scenario bodies cannot capture and report through
    // g_ev and g_count instead. A failed ASSERT leaves only the body; the checks after runBoot
    // still run.
    runBoot([](Ctx& c) {
        // All worse than the boot thread (16): nobody preempts until it sleeps.
        ASSERT_TRUE(createThread(c, kThreadA, kFnRecordArg, 20, 0, 20));
        ASSERT_TRUE(createThread(c, kThreadB, kFnRecordArg, 181, 1, 18));
        ASSERT_TRUE(createThread(c, kThreadC, kFnRecordThenWake, 25, 2, 25));
        ASSERT_TRUE(createThread(c, kThreadD, kFnRecordArg, 182, 3, 18));
        // The guest record of a fresh thread.
        EXPECT_EQ(rd16(kThreadB + 0x2C8), 1u);
        // The suspend count starts at 1, which keeps the new thread from running. Both priority
        // words that follow start at the requested 18.
        EXPECT_EQ(rd32(kThreadB + 0x2CC), 1u);
        EXPECT_EQ(rd32(kThreadB + 0x2D0), 18u);
        EXPECT_EQ(rd32(kThreadB + 0x2D4), 18u);
        // The record holds the high end of the stack and then the low end. Creation also writes a
        // marker into the lowest stack word.
        EXPECT_EQ(rd32(kThreadB + 0x304), stackTop(1));
        EXPECT_EQ(rd32(kThreadB + 0x308), stackTop(1) - kStackSize);
        EXPECT_EQ(rd32(stackTop(1) - kStackSize), 0xDEADBABEu);
        // OSResumeThread returns the suspend count from before the call, here 1, and leaves 0 in
        // the record.
        for (u32 t : {kThreadA, kThreadB, kThreadC, kThreadD}) EXPECT_EQ(call(c, "OSResumeThread", t), 1u);
        EXPECT_EQ(rd32(kThreadB + 0x2CC), 0u);
        g_ev.add("boot-sleeps");
        // Gives up the turn at last. The two threads of priority 18 run first, B before D as they
        // were made, then 20, then 25, whose wake-up brings the boot thread back.
        call(c, "OSSleepThread", kQueue2);
        g_ev.add("boot");
        EXPECT_EQ(rd16(kThreadB + 0x2C8), 8u);
        EXPECT_EQ(rd32(kThreadB + 0x2D8), 1810u);
        EXPECT_EQ(call(c, "OSIsThreadTerminated", kThreadB), 1u);
        EXPECT_EQ(call(c, "OSIsThreadTerminated", kThreadC), 0u);  // woke us, not yet finished
        EXPECT_EQ(rd16(kThreadC + 0x2C8), 1u);                     // ready, not running
    });
    EXPECT_EQ(g_ev.joined(), "boot-sleeps t181 t182 t20 t25 boot");
}

// Thread A has the boot thread's priority, 16. Neither resuming it nor yielding hands over the
// turn; only the sleep does. A's wake-up of the boot thread in turn does not interrupt A.
TEST_F(Sched, HolderKeepsTheTurnAgainstEquals) {
    runBoot([](Ctx& c) {
        ASSERT_TRUE(createThread(c, kThreadA, kFnEqualPrio, 0, 0, 16));
        call(c, "OSResumeThread", kThreadA);
        g_ev.add("after-resume");
        call(c, "OSYieldThread");
        g_ev.add("after-yield");
        EXPECT_EQ(rd16(0x80100000 + 0x2C8), 2u);  // the boot record runs
        call(c, "OSSleepThread", kQueue2);
        g_ev.add("boot-woke");
    });
    EXPECT_EQ(g_ev.joined(), "after-resume after-yield X X-after-wake boot-woke");
}

// Priorities 0 to 31 are accepted. A refused creation leaves no thread and no trace in the record,
// so the same address can be used again straight away.
TEST_F(Sched, PriorityLimits) {
    runBoot([](Ctx& c) {
        EXPECT_FALSE(createThread(c, kThreadA, kFnRecordArg, 1, 0, 32));
        EXPECT_EQ(call(c, "OSIsThreadTerminated", kThreadA), 1u);  // nothing was created
        EXPECT_EQ(rd16(kThreadA + 0x2C8), 0u);
        EXPECT_FALSE(createThread(c, kThreadA, kFnRecordArg, 1, 0, -1));
        EXPECT_TRUE(createThread(c, kThreadA, kFnRecordArg, 1, 0, 0));
        EXPECT_TRUE(createThread(c, kThreadB, kFnRecordArg, 2, 1, 31));
        EXPECT_EQ(call(c, "OSGetThreadPriority", kThreadA), 0u);
        EXPECT_EQ(call(c, "OSGetThreadPriority", kThreadB), 31u);
        // No thread was ever made at this address. The calls answer 0, which for the priority
        // looks the same as a real thread of priority 0.
        EXPECT_EQ(call(c, "OSGetThreadPriority", 0x80123450), 0u);
        EXPECT_EQ(call(c, "OSResumeThread", 0x80123450), 0u);
        EXPECT_EQ(call(c, "OSSuspendThread", 0x80123450), 0u);
        EXPECT_EQ(call(c, "OSGetCurrentThread"), 0x80100000u);
    });
}

// ---- message queues ---------------------------------------------------------------------

TEST_F(Sched, ProducerAndConsumerOverAMessageQueue) {
    // Producer 12 beats consumer 14 beats boot 16; capacity 2 makes the
    // producer wait for room.
    runBoot([](Ctx& c) {
        call(c, "OSInitMessageQueue", kQueue, kMsgs, 2);
        ASSERT_TRUE(createThread(c, kThreadA, kFnConsumer, 0, 0, 14));
        ASSERT_TRUE(createThread(c, kThreadB, kFnProducer, 0, 1, 12));
        call(c, "OSResumeThread", kThreadA);  // runs until the queue is empty
        g_ev.add("|");
        // Sends 1 and 2 fill both slots and the third waits. The consumer's first receive frees a
        // slot, and the producer takes the turn before the consumer can record c1, giving p3 c1.
        // The same happens with p4 c2 and p5 c3.
        call(c, "OSResumeThread", kThreadB);
        g_ev.add("boot");
    });
    EXPECT_EQ(g_ev.joined(), "| p1 p2 p3 c1 p4 c2 p5 c3 c4 c5 boot");
    EXPECT_EQ(rd32(kQueue + 16), kMsgs);
    EXPECT_EQ(rd32(kQueue + 20), 2u);
    // Guest memory outlives resetWorld, so the record can still be read here. Five messages
    // through two slots leave the first index at 5 mod 2 = 1, with message 5 in slot 0 and message
    // 4 in slot 1.
    EXPECT_EQ(rd32(kQueue + 24), 1u);  // first
    EXPECT_EQ(rd32(kQueue + 28), 0u);  // held
    EXPECT_EQ(rd32(kMsgs), 5u);
    EXPECT_EQ(rd32(kMsgs + 4), 4u);
}

TEST_F(Sched, MessageQueueRecordAfterEachCall) {
    runBoot([](Ctx& c) {
        // Fill the record with a pattern so that a word the init call forgets to write shows up.
        for (u32 off = 0; off < 32; off += 4) wr32(kQueue + off, 0xEEEEEEEE);
        call(c, "OSInitMessageQueue", kQueue, kMsgs, 3);
        // Four zero words come first, then the slot array, the capacity, the index of the oldest
        // message and the number held.
        const u32 init[8] = {0, 0, 0, 0, kMsgs, 3, 0, 0};
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd32(kQueue + 4 * i), init[i]) << i;
        EXPECT_EQ(call(c, "OSSendMessage", kQueue, 0xA, 0), 1u);
        EXPECT_EQ(call(c, "OSSendMessage", kQueue, 0xB, 0), 1u);
        EXPECT_EQ(rd32(kQueue + 28), 2u);
        // Jam: the next message received.
        EXPECT_EQ(call(c, "OSJamMessage", kQueue, 0xC, 0), 1u);
        // Jamming moves the first index back by one with wrap-around: (0 + 3 - 1) mod 3 = 2, so
        // the message lands in the last slot, at kMsgs + 8.
        EXPECT_EQ(rd32(kQueue + 24), 2u);
        EXPECT_EQ(rd32(kMsgs + 8), 0xCu);
        // Full: non-blocking calls fail and change nothing.
        EXPECT_EQ(call(c, "OSSendMessage", kQueue, 0xD, 0), 0u);
        EXPECT_EQ(call(c, "OSJamMessage", kQueue, 0xD, 0), 0u);
        EXPECT_EQ(rd32(kQueue + 24), 2u);
        EXPECT_EQ(rd32(kQueue + 28), 3u);
        std::string got;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 0), 1u);
            got += std::to_string(rd32(kMsgs + 0x40)) + ",";
        }
        EXPECT_EQ(got, "12,10,11,");  // C, A, B
        EXPECT_EQ(call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 0), 0u);
        // A receiving address of 0 still takes the oldest message.
        call(c, "OSSendMessage", kQueue, 0x1, 0);
        call(c, "OSSendMessage", kQueue, 0x2, 0);
        EXPECT_EQ(call(c, "OSReceiveMessage", kQueue, 0, 0), 1u);
        // Getting 2 here proves that the receive without an address really removed message 1.
        EXPECT_EQ(call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 0), 1u);
        EXPECT_EQ(rd32(kMsgs + 0x40), 2u);
    });
}

// Slot indexes wrap by the capacity, so a capacity of 0 must be caught before the arithmetic, on
// the receiving side as well as the sending one.
TEST_F(Sched, QueueWithoutSlotsNeitherDividesByZeroNorDelivers) {
    runBoot([](Ctx& c) {
        call(c, "OSInitMessageQueue", kQueue, kMsgs, 0);
        EXPECT_EQ(call(c, "OSSendMessage", kQueue, 1, 0), 0u);
        EXPECT_EQ(call(c, "OSJamMessage", kQueue, 1, 0), 0u);
        // A damaged record: messages held but no capacity.
        wr32(kQueue + 28, 5);
        // A marker in the receive buffer: a failed receive must leave both it and the held count
        // as they were.
        wr32(kMsgs + 0x40, 0x1234);
        EXPECT_EQ(call(c, "OSReceiveMessage", kQueue, kMsgs + 0x40, 0), 0u);
        EXPECT_EQ(rd32(kMsgs + 0x40), 0x1234u);
        EXPECT_EQ(rd32(kQueue + 28), 5u);
    });
}

// ---- mutexes -------------------------------------------------------------------------------

TEST_F(Sched, MutexContentionAndRecursiveLocking) {
    runBoot([](Ctx& c) {
        for (u32 off = 0; off < 24; off += 4) wr32(kMutex + off, 0xEEEEEEEE);
        call(c, "OSInitMutex", kMutex);
        for (u32 off = 0; off < 24; off += 4) EXPECT_EQ(rd32(kMutex + off), 0u);
        call(c, "OSLockMutex", kMutex);
        call(c, "OSLockMutex", kMutex);
        // The owner's record address is at +8 and the lock count at +12; two locks by the same
        // thread give 2.
        EXPECT_EQ(rd32(kMutex + 8), 0x80100000u);
        EXPECT_EQ(rd32(kMutex + 12), 2u);
        ASSERT_TRUE(createThread(c, kThreadA, kFnLocker, 0, 0, 10));
        call(c, "OSResumeThread", kThreadA);  // T waits for the mutex
        g_ev.add("unlock1");
        // The count only drops from 2 to 1. The waiting thread stays blocked although it has the
        // better priority.
        call(c, "OSUnlockMutex", kMutex);
        EXPECT_EQ(rd32(kMutex + 12), 1u);
        g_ev.add("unlock2");
        call(c, "OSUnlockMutex", kMutex);  // T gets it and runs at once
        g_ev.add("boot");
        // Unlocking a mutex one does not own changes nothing.
        wr32(kMutex + 8, kThreadB);
        // Forge another owner in the record, so that the boot thread no longer counts as the
        // holder.
        wr32(kMutex + 12, 1);
        call(c, "OSUnlockMutex", kMutex);
        EXPECT_EQ(rd32(kMutex + 8), kThreadB);
        EXPECT_EQ(rd32(kMutex + 12), 1u);
        EXPECT_EQ(call(c, "OSTryLockMutex", kMutex), 0u);
    });
    EXPECT_EQ(g_ev.joined(), "T-lock unlock1 unlock2 T-locked try=1 count=2 boot");
}

// ---- sleeping, waking, exit, cancel, suspend --------------------------------------------

TEST_F(Sched, WakeupReleasesEverySleeperInPriorityOrder) {
    runBoot([](Ctx& c) {
        ASSERT_TRUE(createThread(c, kThreadA, kFnSleeper, 1, 0, 12));
        ASSERT_TRUE(createThread(c, kThreadB, kFnSleeper, 2, 1, 8));
        ASSERT_TRUE(createThread(c, kThreadC, kFnSleeper, 3, 2, 12));
        for (u32 t : {kThreadA, kThreadB, kThreadC}) call(c, "OSResumeThread", t);
        EXPECT_EQ(rd16(kThreadA + 0x2C8), 4u);  // waiting
        g_ev.add("wake");
        call(c, "OSWakeupThread", kQueue2);
        g_ev.add("boot");
    });
    EXPECT_EQ(g_ev.joined(), "wake w2 w1 w3 boot");
}

TEST_F(Sched, ExitCancelAndSelfSuspend) {
    runBoot([](Ctx& c) {
        ASSERT_TRUE(createThread(c, kThreadA, kFnExitValue, 0, 0, 10));
        call(c, "OSResumeThread", kThreadA);
        EXPECT_EQ(rd32(kThreadA + 0x2D8), 77u);
        EXPECT_EQ(rd16(kThreadA + 0x2C8), 8u);

        // Re-created at the address of an exited thread: the old record goes.
        ASSERT_TRUE(createThread(c, kThreadA, kFnCancelSelf, 0, 0, 10));
        call(c, "OSResumeThread", kThreadA);
        // A cancelled thread leaves 0 as its result, not what r3 happened to hold.
        EXPECT_EQ(rd32(kThreadA + 0x2D8), 0u);
        EXPECT_EQ(call(c, "OSIsThreadTerminated", kThreadA), 1u);

        // Cancelling a sleeper: it ends once nothing better is runnable.
        ASSERT_TRUE(createThread(c, kThreadB, kFnSleeper, 9, 1, 10));
        call(c, "OSResumeThread", kThreadB);
        // The sleeper has the better priority, yet this call returns first: the cancel takes
        // effect only when the sleeper is next given the turn.
        call(c, "OSCancelThread", kThreadB);
        EXPECT_EQ(call(c, "OSIsThreadTerminated", kThreadB), 0u);
        EXPECT_EQ(rd16(kThreadB + 0x2C8), 4u);  // guest fields are left alone
        // While the boot thread sleeps the cancelled one gets the turn and ends;
        // once it has ended, a host interrupt wakes the boot thread.
        std::thread poster([] {
            // The deadline turns a hang into a failure: past it the interrupt is posted anyway,
            // the boot thread wakes and the check for termination fails.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!sched::isTerminated(kThreadB) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            sched::postInterrupt([](Ctx&) { sched::wakeAll(kQueue); });
        });
        call(c, "OSSleepThread", kQueue);
        poster.join();
        EXPECT_EQ(call(c, "OSIsThreadTerminated", kThreadB), 1u);
        EXPECT_EQ(rd16(kThreadB + 0x2C8), 8u);
        g_ev.add("boot");
    });
    // No w9 in the list: the cancelled sleeper never returned from OSSleepThread into its own
    // code.
    EXPECT_EQ(g_ev.joined(), "exiting boot");
}

// Resumes thread A and wakes the boot thread once that sleeps (its record
// says waiting); run before then, it looks again a moment later.
void resumeOnceBootSleeps(Ctx&) {
    // The interrupt may arrive before the boot thread has gone to sleep. A wake-up sent then would
    // find nobody on the queue and be lost, and the boot thread would sleep on.
    if (rd16(0x80100000 + sched::kOffState) != 4) {
        sched::runAfter(0.0005, resumeOnceBootSleeps);
        return;
    }
    g_ev.add("irq");
    // Both threads are only marked ready here. After the handler, A (10) runs before the boot
    // thread (16).
    sched::resume(kThreadA);
    sched::wakeAll(kQueue);
}

TEST_F(Sched, SelfSuspendLeavesNobodyUntilResumedFromAnInterrupt) {
    // Now resume the suspended thread from an interrupt posted by a host thread.
    runBoot([](Ctx& c) {
        ASSERT_TRUE(createThread(c, kThreadA, kFnSuspendSelf, 0, 0, 10));
        call(c, "OSResumeThread", kThreadA);
        std::thread poster([] { sched::postInterrupt(resumeOnceBootSleeps); });
        call(c, "OSSleepThread", kQueue);
        g_ev.add("boot-woke");
        poster.join();
    });
    EXPECT_EQ(g_ev.joined(), "suspending irq resumed boot-woke");
}

TEST_F(Sched, FailedHostThreadStartRollsBack) {
    runBoot([](Ctx& c) {
        // A pattern over the whole record, and another in the word where creation puts its stack
        // marker, reveal any write that the failed creation did not undo.
        for (u32 off = 0; off < sched::kThreadRecordSize; off += 4) wr32(kThreadA + off, 0xEEEEEEEE);
        wr32(stackTop(0) - kStackSize, 0x11111111);
        sched::setGuestStackSize(std::size_t(1) << 50);  // no system can give this
        EXPECT_FALSE(createThread(c, kThreadA, kFnRecordArg, 1, 0, 10));
        // The size is a setting of the scheduler, so it is put back before any check that could
        // leave the scenario early.
        sched::setGuestStackSize(sched::kGuestHostStack);
        EXPECT_EQ(call(c, "OSIsThreadTerminated", kThreadA), 1u);
        // Guest memory is as it was: no half-made thread record, no stack mark.
        for (u32 off = 0; off < sched::kThreadRecordSize; off += 4) ASSERT_EQ(rd32(kThreadA + off), 0xEEEEEEEEu) << off;
        EXPECT_EQ(rd32(stackTop(0) - kStackSize), 0x11111111u);
        // A timeout of 0 only asks whether guest threads are live. The answer is true although the
        // boot thread itself is still running.
        EXPECT_TRUE(sched::waitForThreads(0.0));  // not counted as live
        ASSERT_TRUE(createThread(c, kThreadA, kFnRecordArg, 1, 0, 10));
        call(c, "OSResumeThread", kThreadA);
    });
    EXPECT_EQ(g_ev.joined(), "t1");
}

TEST_F(Sched, GuestThreadsHaveDeepHostStacks) {
    runBoot([](Ctx& c) {
        ASSERT_TRUE(createThread(c, kThreadA, kFnStack, 0, 0, 10));
        call(c, "OSResumeThread", kThreadA);
    });
    EXPECT_GE(g_count.load(), 15);  // MiB
}

// Registers a boot thread by hand because shutdown is requested in mid-scenario. Both ways of
// waiting for the turn must then end in ThreadExit, so the count reaches 2.
TEST_F(Sched, AfterShutdownWaitsNeverReturn) {
    std::atomic<int> ends{0};
    std::thread host([&] {
        Ctx boot;
        sched::registerBootThread(0x80100000u, boot);
        sched::requestShutdown();
        try {
            sched::sleepOn(kQueue);
        } catch (const sched::ThreadExit&) {
            ++ends;
        }
        try {
            sched::reacquireTurn();
        } catch (const sched::ThreadExit&) {
            ++ends;
        }
    });
    host.join();
    EXPECT_EQ(ends.load(), 2);
}

TEST_F(Sched, StressRingOfQueuesUnderAFastAlarm) {
    g_stressDone = 0;
    runBoot([](Ctx& c) {
        // Two slots per queue are enough: only two messages are ever put into the ring, so a
        // worker's send cannot find its target full.
        for (u32 q = 0; q < 4; ++q) call(c, "OSInitMessageQueue", kRing + 32 * q, kRing + 0x200 + 16 * q, 2);
        call(c, "OSInitMutex", kStressMutex);
        call(c, "OSCreateAlarm", 0x80212600);
        const u64 now = timeBase(), period = 40500;  // 1 ms
        // A 64-bit argument takes an odd and even register pair, so r4 is skipped with a 0. The
        // start time goes in r5 and r6, the period in r7 and r8, the handler in r9.
        call(c, "OSSetPeriodicAlarm", 0x80212600, 0, static_cast<u32>(now >> 32), static_cast<u32>(now),
             static_cast<u32>(period >> 32), static_cast<u32>(period), kFnTick);
        // All are better than the boot thread's 16, and two are equal.
        const int prios[4] = {10, 12, 12, 14};
        for (u32 id = 0; id < 4; ++id) {
            ASSERT_TRUE(createThread(c, kThreadA + 0x400 * id, kFnWorker, id, static_cast<int>(id), prios[id]));
            call(c, "OSResumeThread", kThreadA + 0x400 * id);
        }
        call(c, "OSSendMessage", kRing, 1000, kBlock);       // one token starts the ring
        call(c, "OSSendMessage", kRing + 64, 5000, kBlock);  // and a second one
        // Test before sleeping: the workers outrank the boot thread and may all have finished by
        // now, in which case no further wake-up would come.
        while (g_stressDone.load() < 4) {                    // read under the turn
            call(c, "OSSleepThread", kQueue2);               // each worker wakes us when it is done
        }
    });
    EXPECT_EQ(g_stressDone.load(), 4);
    EXPECT_EQ(rd32(kCounter), 4u * kRounds);
    // Only a lower bound, as the number of ticks depends on how long the run takes.
    EXPECT_GT(rd32(kTicks), 0u);
}

TEST(SchedDeath, SleepOutsideAGuestThreadIsFatal) {
    // The threadsafe style runs the test binary afresh for the child instead of relying on a fork
    // of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(sched::sleepOn(0x80001234), "sleepOn\\(80001234\\) outside a guest thread");
}

// ---- interrupts -------------------------------------------------------------------------------

TEST_F(Sched, PostWithNobodyHoldingDrainsOnThePosterIncludingNestedPosts) {
    const auto me = std::this_thread::get_id();
    // Static so that the handler, a lambda without captures, can reach it.
    static std::thread::id seen;
    // No guest thread holds the turn, so the handler runs on this very thread before the call
    // returns.
    sched::postInterrupt([](Ctx& c) {
        seen = std::this_thread::get_id();
        g_ev.add("H1 msr=" + std::to_string(c.msr) + (sched::inInterrupt() ? " in" : " out"));
        // A post from inside a handler is queued, not run on the spot, which is why H1-end comes
        // before H2.
        sched::postInterrupt([](Ctx&) { g_ev.add("H2"); });
        g_ev.add("H1-end");
    });
    EXPECT_EQ(g_ev.joined(), "H1 msr=0 in H1-end H2");
    EXPECT_EQ(seen, me);
    EXPECT_FALSE(*sched::irqPendingFlag());
    EXPECT_FALSE(sched::inInterrupt());
}

TEST_F(Sched, InterruptsWaitWhileDisabledAndRunOnRestore) {
    runBoot([](Ctx& c) {
        EXPECT_EQ(call(c, "OSDisableInterrupts"), 1u);
        sched::postInterrupt([](Ctx&) { g_ev.add("irq"); });
        g_ev.add("posted");
        c.poll();  // EE clear: nothing
        // Restoring level 0 keeps interrupts off, so the posted one stays queued. Both calls
        // return the level that was in force before them.
        EXPECT_EQ(call(c, "OSRestoreInterrupts", 0), 0u);
        g_ev.add("restore0");
        EXPECT_EQ(sched::queuedInterrupts(), 1u);
        // Switching interrupts on runs what is queued inside the call, before restore1 is
        // recorded.
        EXPECT_EQ(call(c, "OSRestoreInterrupts", 1), 0u);
        g_ev.add("restore1");
        EXPECT_EQ(c.msr & 0x8000u, 0x8000u);
        sched::postInterrupt([](Ctx&) { g_ev.add("irq2"); });
        c.poll();
        g_ev.add("polled");
        EXPECT_EQ(call(c, "OSDisableInterrupts"), 1u);
        EXPECT_EQ(call(c, "OSEnableInterrupts"), 0u);
    });
    EXPECT_EQ(g_ev.joined(), "posted restore0 irq restore1 irq2 polled");
}

// The post comes before the poll event, yet irq follows it: the thread holding the turn takes
// interrupts only at its poll. The woken sleeper (10) then runs before poll() returns to the boot
// thread.
TEST_F(Sched, InterruptWakingABetterThreadPreemptsAtThePoll) {
    runBoot([](Ctx& c) {
        ASSERT_TRUE(createThread(c, kThreadA, kFnSleeper, 1, 0, 10));
        call(c, "OSResumeThread", kThreadA);
        sched::postInterrupt([](Ctx&) {
            g_ev.add("irq");
            sched::wakeAll(kQueue2);  // marks only: handlers never switch
            g_ev.add("irq-end");
        });
        g_ev.add("poll");
        c.poll();
        g_ev.add("boot");
    });
    EXPECT_EQ(g_ev.joined(), "poll irq irq-end w1 boot");
}

TEST_F(Sched, TimersFireInDeadlineOrderAndEqualOnesInInsertionOrder) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> order;
    // Makes a timer callback that records its id. Callbacks may run on another thread, so the list
    // is guarded by the mutex, and the id is captured by value because each callback needs its
    // own.
    auto rec = [&](int id) {
        return [&, id](Ctx&) {
            std::lock_guard<std::mutex> l(m);
            order.push_back(id);
            cv.notify_all();
        };
    };
    // Deadlines from one base, so a slow moment between the calls (a loaded
    // machine, a sanitizer) cannot reorder them.
    const s64 base = hostNanos();
    sched::runAtForTest(base + 600000000, rec(1));
    sched::runAtForTest(base + 300000000, rec(2));
    // Exactly equal deadlines: they fire in the order they were added.
    const s64 same = base + 450000000;
    for (int i = 3; i < 8; ++i) sched::runAtForTest(same, rec(i));
    sched::runAfter(-5.0, rec(0));    // already due
    sched::runAfter(1e300, rec(99));  // never within the test, and no overflow
    std::unique_lock<std::mutex> l(m);
    // Eight entries are due: 0 to 7. The timer with id 99 is left out of the count.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return order.size() == 8; }));
    // Due at once comes 0, at 300 ms 2, at 450 ms 3 to 7 as added, and at 600 ms 1.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 1}));
}

// The run log's lines as the watchdog writes them, so a test can wait for one.
std::mutex g_logMutex;
std::condition_variable g_logCv;
std::string g_log;
bool logOpen() { return true; }
void logWrite(const char* text, std::size_t n) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.append(text, n).push_back('\n');
    g_logCv.notify_all();
}
// Call with g_logMutex held, as the log may be growing. The search starts at the first pending
// line and then counts every later [stall] line, so any further one raises the result above 1.
int stallLines() {
    int n = 0;
    for (auto p = g_log.find("[stall] irq pending"); p != std::string::npos; p = g_log.find("[stall]", p + 1)) ++n;
    return n;
}

TEST(SchedStall, OnePendingEpisodeGivesOneStallLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, which keeps the environment variable and the hooks out of
    // other tests. The parent sees only the exit code and stderr, so the findings are printed
    // there.
    EXPECT_EXIT(
        {
            setenv("QV_IRQ_STALL", "1", 1);
            HostHooks hooks;
            hooks.runLogOpen = logOpen;
            hooks.runLogWrite = logWrite;
            setHostHooks(hooks);
            freshMemory();
            testing::internal::CaptureStdout();
            std::thread host([] {
                Ctx boot;
                Ctx& c = *sched::threadCtx(sched::registerBootThread(0x80100000u, boot));
                // With interrupts off, the one posted next stays pending, which is what the
                // watchdog reports.
                call(c, "OSDisableInterrupts");
                sched::postInterrupt([](Ctx&) {});
                {
                    // Held pending until the watchdog has spoken, then a little
                    // longer: the time in which a repeat of the line would show.
                    std::unique_lock<std::mutex> lock(g_logMutex);
                    // On a timeout the count stays 0 and the expected text does not match. The
                    // wait releases the mutex, without which logWrite could not add the line.
                    g_logCv.wait_for(lock, std::chrono::seconds(10), [] { return stallLines() > 0; });
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                call(c, "OSEnableInterrupts");
            });
            host.join();
            testing::internal::GetCapturedStdout();
            std::lock_guard<std::mutex> lock(g_logMutex);
            const bool named = g_log.find("running 80100000 prio 16") != std::string::npos;
            std::fprintf(stderr, "stall lines %d named %d\n", stallLines(), named ? 1 : 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "stall lines 1 named 1");
}

TEST(SchedTrace, MessageTrafficIsLoggedExceptOnTheRetraceQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QV_TRACE_MQ", "", 1);
            freshMemory();
            testing::internal::CaptureStdout();
            std::thread host([] {
                Ctx boot;
                Ctx& c = *sched::threadCtx(sched::registerBootThread(0x80100000u, boot));
                // The trace prints this as the caller's address.
                c.lr = 0x80004444;
                // Traffic on this queue must leave no line in the output. The same calls on kQueue
                // give one line each, with the number of messages held before the call: 0 for the
                // send, 1 for the receive.
                call(c, "OSInitMessageQueue", 0x803A3608, kMsgs, 4);
                call(c, "OSSendMessage", 0x803A3608, 1, 0);
                call(c, "OSReceiveMessage", 0x803A3608, 0, 0);
                call(c, "OSInitMessageQueue", kQueue, kMsgs + 0x40, 4);
                call(c, "OSSendMessage", kQueue, 0xAB, 1);
                call(c, "OSReceiveMessage", kQueue, 0, 0);
            });
            host.join();
            const std::string out = testing::internal::GetCapturedStdout();
            const bool ok = out ==
                            "[mq] send 80210000 msg 000000AB flags 1 (lr 80004444) used 0\n"
                            "[mq] recv 80210000 flags 0 (lr 80004444) used 1\n";
            std::fprintf(stderr, "trace %s\n", ok ? "ok" : out.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "trace ok");
}

TEST_F(Sched, DumpDescribesEveryThread) {
    testing::internal::CaptureStdout();
    runBoot([](Ctx& c) {
        ASSERT_TRUE(createThread(c, kThreadA, kFnSleeper, 1, 0, 10));
        call(c, "OSResumeThread", kThreadA);
        c.lr = 0x80005555;
        sched::threadCtx(sched::currentThread())->lr = 0x80005555;
        sched::dump();
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[sched] running=80100000 irqPending=0\n"), std::string::npos) << out;
    // State numbers in the dump are not those of the guest record: the running boot thread shows 0
    // and the sleeper below 1, where the records hold 2 and 4.
    EXPECT_NE(out.find("[sched]   80100000 prio 16 suspend 0 state 0 wait 00000000 lr 80005555 fn 00000000 msr 8000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[sched]   80200000 prio 10 suspend 0 state 1 wait 80210040 lr 00000000"), std::string::npos)
        << out;
    // This queue is listed though the scenario never set it up; its fields read 0 from the cleared
    // memory.
    EXPECT_NE(out.find("[sched]   mq 803A3608: used 0 base 0 interval 0 retrace 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[sched]   irq ctx: lr 00000000 fn 00000000, queued 0\n"), std::string::npos) << out;
}

}  // namespace
