/*
 * Runs each guest thread on its own host thread but lets just the one named by g_running proceed,
 * which makes guest scheduling cooperative and ordered by priority. A thread gives up the turn by
 * sleeping, suspending itself, releasing it for host work, exiting, or being preempted, and then
 * blocks in waitTurn. Interrupt handlers are queued by postInterrupt and drained by the turn
 * holder at its next poll, or by the posting thread when nobody runs. Timers feed the same queue.
 * Where locks nest, the order is g_timerMutex, g_mutex, g_irqMutex.
 */
#include "src/recomp/console/sched/sched.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/sched/host_thread.h"
#include "src/recomp/console/sched/timer_resolution.h"
#include "support/environment.h"

namespace recomp {

namespace sched {
namespace {

// Stands in until a query is installed, and again when a null one is set, so g_retraceCount can be
// called without a check.
u32 noRetraces() { return 0; }
std::atomic<u32 (*)()> g_retraceCount{noRetraces};

// ---- state -------------------------------------------------------------------

std::mutex g_mutex;  // the scheduler mutex
// The lists are never destroyed: detached host threads may still use them
// while the process exits.
std::vector<GuestThread*>& g_threads = *new std::vector<GuestThread*>;  // creation order, boot thread first
std::vector<GuestThread*>& g_kept = *new std::vector<GuestThread*>;     // records resetForTest could not free
GuestThread g_irqPseudo;  // holder marker while handlers drain with nobody runnable
// Null means nobody has the turn, and &g_irqPseudo means a host thread is draining handlers.
// Guarded by g_mutex.
GuestThread* g_running = nullptr;
bool g_shutdown = false;
// Counts threads made by create that have not passed finishThread; the boot thread is not
// included.
u32 g_live = 0;
std::condition_variable g_liveSignal;
std::atomic<std::size_t> g_guestStack{kGuestHostStack};

thread_local GuestThread* t_current = nullptr;
// True while this host thread runs handlers. Scheduling calls made then only change states, and
// whoever started the drain picks the next thread afterwards.
thread_local bool t_inIrq = false;

// Interrupts.
std::mutex g_irqMutex;  // the interrupt-queue mutex
std::deque<IrqHandler> g_irqQueue;
Ctx g_irqCtx;
Ctx g_template;  // boot context copy for threads created off guest threads
u32 g_irqSp = 0;
// Host time at which the queue last stopped being empty, or 0. It is set only when the watchdog is
// on.
std::atomic<std::int64_t> g_pendingSince{0};
std::once_flag g_watchdogOnce;
bool g_watchdogOn = false;

// Timers.
std::mutex g_timerMutex;
std::condition_variable g_timerSignal;
std::multimap<std::int64_t, IrqHandler> g_timers;
HostThread g_timerThread;
bool g_timerStarted = false;

// g_irqPending is the byte the game module polls (set up with guest memory).
void setPending(bool v) { (void)__atomic_exchange_n(g_irqPending, v, __ATOMIC_SEQ_CST); }
bool pending() { return __atomic_load_n(g_irqPending, __ATOMIC_SEQ_CST); }

bool isReal(const GuestThread* t) { return t && t != &g_irqPseudo; }
// The thread holding the turn is kReady as well, so it competes in pickNext like the others.
bool runnable(const GuestThread* t) { return t->state == kReady && t->suspendCount <= 0; }

// ---- guest record --------------------------------------------------------------

void setGuestState(const GuestThread* t, u32 state) {
    // The values written to the guest record here are 1 for ready, 2 for running, 4 for waiting
    // and 8 for exited. Records without a guest address are skipped.
    if (t->guestAddr) wr16(t->guestAddr + kOffState, state);
}

// ---- internal operations (scheduler mutex held) ----------------------------------

GuestThread* findThread(u32 addr) {
    for (GuestThread* t : g_threads)
        if (t->guestAddr == addr) return t;
    return nullptr;
}

GuestThread* pickNext(GuestThread* prefer) {
    GuestThread* best = nullptr;
    for (GuestThread* t : g_threads) {
        if (!runnable(t)) continue;
        // A smaller number is more urgent, and the strict comparison lets the earlier created
        // thread win a tie.
        if (!best || t->priority < best->priority) best = t;
    }
    // The preferred thread wins ties: at priority 16 it keeps the turn against another 16 but
    // loses it to a 15.
    if (prefer && runnable(prefer) && (!best || prefer->priority <= best->priority)) return prefer;
    return best;
}

void switchTo(GuestThread* t) {
    // Only a holder that could still run goes back to ready; one that slept or exited has already
    // written its own guest state.
    if (isReal(g_running) && g_running->state == kReady) setGuestState(g_running, 1);
    g_running = t;
    if (t) {
        setGuestState(t, 2);
        t->turnSignal.notify_all();
    }
}

void waitTurn(GuestThread* t, std::unique_lock<std::mutex>& lock) {
    while (g_running != t && !g_shutdown) t->turnSignal.wait(lock);
    host::sampleCore();
    if (g_shutdown || t->cancelRequested) {
        // Shutdown and cancellation both end a thread here, by an exception that threadMain
        // catches. The lock is dropped first, so unwinding does not hold the scheduler mutex.
        lock.unlock();
        throw ThreadExit{};
    }
}

std::size_t queueSize() {
    std::lock_guard<std::mutex> q(g_irqMutex);
    return g_irqQueue.size();
}

// Runs queued handlers, as the interrupt pseudo-thread, until the queue is
// empty; the lock is let go around each batch.
void drainAsPseudoThread(std::unique_lock<std::mutex>& lock) {
    // Taking the turn before unlocking stops postInterrupt and kickIfIdle from starting a second
    // drain or a guest thread meanwhile. The queue is checked again under the lock because a
    // handler posted just after the drain sees the turn taken and leaves its work to this loop.
    g_running = &g_irqPseudo;
    do {
        lock.unlock();
        drainInterrupts();
        lock.lock();
    } while (queueSize() != 0);
}

// Runs queued handlers on this host thread while nobody is runnable; returns
// the thread to run next.
GuestThread* pickWithIdleDrain(std::unique_lock<std::mutex>& lock) {
    GuestThread* n = pickNext(nullptr);
    // Handlers may be the only thing that can wake a sleeper, so pending ones run before the
    // scheduler goes idle.
    if (n || !pending()) return n;
    drainAsPseudoThread(lock);
    return pickNext(nullptr);
}

void preempt(GuestThread* t, std::unique_lock<std::mutex>& lock) {
    GuestThread* n = pickNext(t);
    if (n == t) return;
    // No candidate means that t itself cannot run, for instance after suspending itself. If
    // draining brings none either, the turn is left free and t waits.
    if (!n) n = pickWithIdleDrain(lock);
    if (n != t) switchTo(n);
    waitTurn(t, lock);
}

// A thread made runnable from a host thread while nobody holds the turn would
// otherwise wait for the next interrupt; hand it the turn now.
void kickIfIdle() {
    if (!g_running && !g_shutdown) switchTo(pickNext(nullptr));
}

bool callerHoldsTurn() { return t_current && !t_inIrq && g_running == t_current; }

// The host thread's last use of its record: once the state reads kExited
// under the scheduler mutex, the record may be freed.
void finishThread(GuestThread* t, u32 result) {
    std::lock_guard<std::mutex> lock(g_mutex);
    t->state = kExited;
    if (t->guestAddr) {
        wr32(t->guestAddr + kOffResult, result);
        setGuestState(t, 8);
    }
    // Threads sleeping on the exiting thread's join queue become ready before the next one is
    // picked, so a joiner can be chosen right away.
    const u32 join = t->guestAddr + kOffJoinQueue;
    for (GuestThread* w : g_threads)
        if (w->state == kWaiting && w->waitQueue == join && t->guestAddr) w->state = kReady;
    // A thread ended by shutdown may not hold the turn, and then it must not give away someone
    // else's.
    if (g_running == t) switchTo(pickNext(nullptr));
    if (--g_live == 0) g_liveSignal.notify_all();
}

void threadMain(GuestThread* t) {
    t_current = t;
    host::applyThreadPolicy(HostThreadKind::Guest);
    try {
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            // A thread cancelled before its first turn ends here, without entering guest code.
            waitTurn(t, lock);
        }
        t->ctx.r[3] = t->argument;
        t->ctx.lr = 0;
        t->ctx.call(t->entry);
    } catch (const ThreadExit&) {}
    // r3 holds the entry function's return value, or the result that exitThread stored before
    // throwing.
    finishThread(t, t->ctx.r[3]);
    t_current = nullptr;
}

// ---- interrupt helpers -------------------------------------------------------------

void watchdogMain() {
    std::int64_t reported = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::int64_t since = g_pendingSince.load();
        // Each waiting period is reported once; a new report needs a new start time and an age of
        // at least 10 ms.
        if (!since || since == reported) continue;
        const double age = static_cast<double>(hostNanos() - since) / 1e6;
        if (age < 10.0) continue;
        reported = since;
        std::unique_lock<std::mutex> lock(g_mutex);
        GuestThread* h = g_running;
        if (isReal(h)) {
            std::string recent;
            const u32 n = std::min<u32>(h->ctx.ringPos, 12);
            // ringPos keeps counting and the mask picks one of 32 slots: at 40 the last 12 entries
            // are 28 to 39, in slots 28 to 31 and 0 to 7.
            for (u32 i = h->ctx.ringPos - n; i < h->ctx.ringPos; ++i) {
                char item[16];
                std::snprintf(item, sizeof item, " %08X", h->ctx.ring[i & 31u]);
                recent += item;
            }
            // Copied under the lock, because the record may be freed once the lock is released for
            // logging.
            const u32 addr = h->guestAddr, lr = h->ctx.lr, fn = h->ctx.lastFn, msr = h->ctx.msr;
            const s32 prio = h->priority;
            lock.unlock();
            logf("[stall] irq pending %.1f ms: running %08X prio %d lr %08X fn %08X msr %04X recent%s", age, addr, prio,
                 lr, fn, msr, recent.c_str());
        } else {
            const char* who = h ? "irq" : "none";
            lock.unlock();
            logf("[stall] irq pending %.1f ms: running %s", age, who);
        }
    }
}

// Nanoseconds from seconds without overflow: negative and NaN delays are 0,
// huge ones stop at about 290 years.
std::int64_t delayNanos(double seconds) {
    // Written as a negated comparison so that NaN also gives 0.
    if (!(seconds > 0)) return 0;
    const double ns = seconds * 1e9;
    constexpr double kMax = 9.0e18;
    return ns >= kMax ? static_cast<std::int64_t>(kMax) : static_cast<std::int64_t>(ns);
}

std::int64_t addClamped(std::int64_t a, std::int64_t b) {
    // Only a positive b is checked, which is enough because delayNanos returns no negative value.
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    return a + b;
}

void timerMain() {
    host::applyThreadPolicy(HostThreadKind::Timer);
    raiseTimerResolution();
    std::unique_lock<std::mutex> lock(g_timerMutex);
    for (;;) {
        if (shuttingDown()) return;
        if (g_timers.empty()) {
            g_timerSignal.wait(lock);
            continue;
        }
        const std::int64_t d = g_timers.begin()->first;
        const std::int64_t now = hostNanos();
        constexpr std::int64_t kSpin = 3000000;
        // Sleeps until 3 ms before the deadline and yields for the rest: a timer 10 ms away sleeps
        // about 7 ms. The loop then starts over, since an earlier timer may have been added.
        if (now < d && d - now > kSpin) {
            g_timerSignal.wait_for(lock, std::chrono::nanoseconds(d - kSpin - now));
            continue;
        }
        if (now < d) {
            // Unlocking around the yield lets other threads add timers during the final wait.
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            continue;
        }
        IrqHandler h = std::move(g_timers.begin()->second);
        g_timers.erase(g_timers.begin());
        // postInterrupt may run the handler on this very thread, and the handler may call
        // runAfter, which takes g_timerMutex; holding it here would deadlock.
        lock.unlock();
        postInterrupt(std::move(h));
        lock.lock();
    }
}

struct TurnHooks {
    TurnHooks() {
        SchedHooks h;
        h.serviceIrq = service_irq_impl;
        h.currentThreadAddress = currentThreadAddress;
        h.inInterrupt = inInterrupt;
        setSchedHooks(h);
    }
    static void service_irq_impl(Ctx& c);
};

}  // namespace

// ---- threads --------------------------------------------------------------------------

bool startHostThread(std::function<void()> body, const char* name) {
    // The stack size is read at each start, so setGuestStackSize affects later threads only.
    return startDetached(std::move(body), g_guestStack.load(), name);
}

void setGuestStackSize(std::size_t bytes) { g_guestStack.store(bytes); }

bool create(u32 thread, u32 entry, u32 argument, u32 stackTop, u32 stackSize, int priority, u32 attribute) {
    // The unsigned cast rejects negative priorities too, leaving 0 to 31.
    if (static_cast<unsigned>(priority) > 31u) return false;
    auto* t = new GuestThread;
    if (t_current) {
        // A thread created by a guest thread starts from its creator's registers, any other from
        // the boot copy. The lines below replace what must differ.
        t->ctx = t_current->ctx;
    } else {
        std::lock_guard<std::mutex> q(g_irqMutex);
        t->ctx = g_template;
    }
    t->ctx.thread = t;
    // Rounds down to 8 bytes and leaves room for one frame header: 0x80001004 gives 0x80000FF8.
    t->ctx.r[1] = (stackTop & ~7u) - 8u;
    t->ctx.msr = 0x8000;
    t->guestAddr = thread;
    t->priority = priority;
    t->entry = entry;
    t->argument = argument;
    // A new thread starts suspended and cannot be picked until resume brings this to 0.
    t->suspendCount = 1;
    t->state = kReady;
    t->detached = (attribute & 1u) != 0;
    // The host thread comes first: when the system refuses it, neither the
    // scheduler nor guest memory has changed. Until the record is in the list
    // nobody can hand it the turn, so it only waits.
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Counted before the host thread starts, so waitForThreads cannot see zero while a start
        // is under way; a refused start takes the count back.
        ++g_live;
    }
    if (!startHostThread([t] { threadMain(t); }, "guest thread")) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (--g_live == 0) g_liveSignal.notify_all();
        }
        delete t;
        logf("[sched] could not start a host thread for guest thread %08X", thread);
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    wr32(t->ctx.r[1], 0);
    if (thread) {
        for (u32 off = 0; off < kThreadRecordSize; off += 4) wr32(thread + off, 0);
        wr16(thread + kOffState, 1);
        wr16(thread + kOffAttr, attribute);
        wr32(thread + kOffSuspend, 1);
        wr32(thread + kOffPriority, static_cast<u32>(priority));
        wr32(thread + kOffBasePriority, static_cast<u32>(priority));
        wr32(thread + kOffStackBase, stackTop);
        wr32(thread + kOffStackEnd, stackTop - stackSize);
        wr32(stackTop - stackSize, 0xDEADBABEu);
    }
    // An exited record at this address goes for good: its host thread left it
    // for the last time in finishThread, under this mutex.
    std::erase_if(g_threads, [&](GuestThread* o) {
        // findThread returns the first match, so an exited record left at this address would hide
        // the new one.
        if (o->guestAddr != thread || o->state != kExited) return false;
        delete o;
        return true;
    });
    g_threads.push_back(t);
    return true;
}

GuestThread* registerBootThread(u32 thread, const Ctx& ctx) {
    auto* t = new GuestThread;
    t->ctx = ctx;
    t->ctx.thread = t;
    t->guestAddr = thread;
    t->priority = 16;
    // No host thread is made: the calling thread itself becomes the boot thread and holds the turn
    // from here on, so this has to be called on the thread that will run the guest's boot code.
    t_current = t;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_threads.push_back(t);
        g_running = t;
    }
    if (thread) {
        wr16(thread + kOffState, 2);
        wr32(thread + kOffPriority, 16);
        wr32(thread + kOffBasePriority, 16);
    }
    return t;
}

Ctx* threadCtx(GuestThread* t) { return t ? &t->ctx : nullptr; }
GuestThread* currentThread() { return t_current; }
u32 currentThreadAddress() { return t_current ? t_current->guestAddr : 0; }
bool inInterrupt() { return t_inIrq; }
bool interruptsEnabled() { return t_current && !t_inIrq && (t_current->ctx.msr & 0x8000u); }

s32 resume(u32 thread) {
    std::unique_lock<std::mutex> lock(g_mutex);
    GuestThread* t = findThread(thread);
    if (!t) return 0;
    const s32 prev = t->suspendCount;
    // Only the step from 1 to 0 makes the thread eligible. With a count of 2 the call returns 2
    // and schedules nothing. A caller holding the turn may lose it to the resumed thread before
    // this returns.
    if (prev > 0) --t->suspendCount;
    if (t->guestAddr) wr32(t->guestAddr + kOffSuspend, static_cast<u32>(std::max(t->suspendCount, 0)));
    if (prev == 1) {
        if (callerHoldsTurn()) preempt(t_current, lock);
        else if (!t_inIrq) kickIfIdle();
    }
    return prev;
}

s32 suspend(u32 thread) {
    std::unique_lock<std::mutex> lock(g_mutex);
    GuestThread* t = findThread(thread);
    if (!t) return 0;
    const s32 prev = t->suspendCount;
    ++t->suspendCount;
    if (t->guestAddr) wr32(t->guestAddr + kOffSuspend, static_cast<u32>(t->suspendCount));
    // Suspending oneself blocks here until another thread or a handler resumes it.
    if (t == t_current && callerHoldsTurn()) preempt(t_current, lock);
    return prev;
}

void cancel(u32 thread) {
    std::unique_lock<std::mutex> lock(g_mutex);
    GuestThread* t = findThread(thread);
    if (!t || t->state == kExited) return;
    if (t == t_current && !t_inIrq) {
        // exitThread throws, so nothing below runs for a thread that cancels itself.
        lock.unlock();
        exitThread(0);
    }
    t->cancelRequested = true;
    t->state = kReady;
    // Below the valid range of 0 to 31, so every other runnable thread goes first. Being ready and
    // unsuspended, the cancelled thread still gets a turn, and waitTurn ends it there.
    t->priority = 32;
    t->suspendCount = 0;
    if (!t_inIrq && !callerHoldsTurn()) kickIfIdle();
}

void exitThread(u32 result) {
    if (t_current) t_current->ctx.r[3] = result;
    throw ThreadExit{};
}

bool isTerminated(u32 thread) {
    std::lock_guard<std::mutex> lock(g_mutex);
    GuestThread* t = findThread(thread);
    // An unknown address counts as terminated.
    return !t || t->state == kExited;
}

s32 priority(u32 thread) {
    std::lock_guard<std::mutex> lock(g_mutex);
    GuestThread* t = findThread(thread);
    return t ? t->priority : 0;
}

void detach(u32 thread) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (GuestThread* t = findThread(thread)) t->detached = true;
}

// ---- waiting and the turn ---------------------------------------------------------------

void sleepOn(u32 queue) {
    if (!t_current || t_inIrq) fatal("sleepOn(%08X) outside a guest thread", queue);
    GuestThread* self = t_current;
    std::unique_lock<std::mutex> lock(g_mutex);
    // Marked as waiting before the drain, so a handler that wakes this queue finds the thread. It
    // can then be picked again at once, and waitTurn returns without blocking.
    self->state = kWaiting;
    self->waitQueue = queue;
    setGuestState(self, 4);
    GuestThread* n = pickWithIdleDrain(lock);
    switchTo(n);
    waitTurn(self, lock);
}

void wakeAll(u32 queue) {
    std::unique_lock<std::mutex> lock(g_mutex);
    bool woke = false;
    for (GuestThread* t : g_threads) {
        if (t->state == kWaiting && t->waitQueue == queue) {
            // All waiters become ready before a single scheduling decision, so the most urgent one
            // goes first whatever the list order.
            t->state = kReady;
            t->waitQueue = 0;
            setGuestState(t, 1);
            woke = true;
        }
    }
    if (!woke) return;
    if (callerHoldsTurn()) preempt(t_current, lock);
    else if (!t_inIrq) kickIfIdle();
}

void releaseTurn() {
    if (!t_current || t_inIrq) return;
    GuestThread* self = t_current;
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_running != self) return;
    self->state = kWaiting;
    // The marker takes the place of a guest queue, so the thread stays out of pickNext during host
    // work until reacquireTurn recognises it, while other guest threads run.
    self->waitQueue = kHostWorkMarker;
    setGuestState(self, 4);
    switchTo(pickWithIdleDrain(lock));
}

void reacquireTurn() {
    if (!t_current || t_inIrq) return;
    GuestThread* self = t_current;
    std::unique_lock<std::mutex> lock(g_mutex);
    if (self->state == kWaiting && self->waitQueue == kHostWorkMarker) {
        self->state = kReady;
        self->waitQueue = 0;
        setGuestState(self, 1);
        if (!g_running) switchTo(pickNext(self));
        else if (isReal(g_running)) setPending(true);  // the holder preempts at its next poll
    }
    // A thread cancelled meanwhile is runnable at priority 32: it must still
    // wait for the turn, and waitTurn ends it there.
    waitTurn(self, lock);
}

// ---- shutdown ------------------------------------------------------------------------------

void requestShutdown() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_shutdown = true;
        // Each thread waits on its own signal, so all of them have to be notified.
        for (GuestThread* t : g_threads) t->turnSignal.notify_all();
    }
    // Taken only after g_mutex is released, because timerMain locks the two in the opposite order
    // through shuttingDown. Holding it for the notify keeps the timer thread from missing the
    // signal between its check and its wait.
    std::lock_guard<std::mutex> lock(g_timerMutex);
    g_timerSignal.notify_all();
}

bool shuttingDown() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_shutdown;
}

bool waitForThreads(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(delayNanos(seconds));
    std::unique_lock<std::mutex> lock(g_mutex);
    // Returns true once no created thread is live and false at the deadline; a delay of zero or
    // less just checks.
    return g_liveSignal.wait_until(lock, deadline, [] { return g_live == 0; });
}

void dump() {
    std::unique_lock<std::mutex> lock(g_mutex);
    // All ones stands for a drain in progress and 0 for no holder or one without a guest address.
    const u32 running = g_running == &g_irqPseudo ? 0xFFFFFFFFu : (g_running ? g_running->guestAddr : 0);
    logf("[sched] running=%08X irqPending=%d", running, pending() ? 1 : 0);
    for (GuestThread* t : g_threads) {
        logf("[sched]   %08X prio %d suspend %d state %d wait %08X lr %08X fn %08X msr %04X", t->guestAddr, t->priority,
             t->suspendCount, t->state, t->waitQueue, t->ctx.lr, t->ctx.lastFn, t->ctx.msr);
        if (t->state == kReady && t->ctx.ringPos != 0) {
            std::string line = "[sched]     recent:";
            const u32 n = std::min<u32>(t->ctx.ringPos, 32);
            for (u32 i = t->ctx.ringPos - n; i < t->ctx.ringPos; ++i) {
                char item[16];
                std::snprintf(item, sizeof item, " %08X", t->ctx.ring[i & 31u]);
                line += item;
            }
            logf("%s", line.c_str());
        }
    }
    logf("[sched]   mq 803A3608: used %u base %u interval %u retrace %u", rd32(0x803A3624u), rd32(0x803A3600u),
         rd32(0x803A3604u), g_retraceCount.load()());
    logf("[sched]   irq ctx: lr %08X fn %08X, queued %zu", g_irqCtx.lr, g_irqCtx.lastFn, queueSize());
}

// ---- interrupts ------------------------------------------------------------------------------

void setRetraceCountQuery(u32 (*query)()) { g_retraceCount.store(query ? query : noRetraces); }

bool* irqPendingFlag() { return g_irqPending; }
Ctx& interruptCtx() { return g_irqCtx; }

void setTemplateCtx(const Ctx& ctx, u32 interruptStackPointer) {
    std::lock_guard<std::mutex> q(g_irqMutex);
    g_irqCtx = ctx;
    g_irqCtx.thread = nullptr;
    // Copied before r1 is replaced, so the template does not take over the interrupt stack.
    g_template = g_irqCtx;
    g_irqSp = interruptStackPointer;
    g_irqCtx.r[1] = interruptStackPointer;
}

std::size_t queuedInterrupts() { return queueSize(); }

void drainInterrupts() {
    struct InIrq {
        // The earlier value is restored even when a handler throws, and a nested drain does not
        // clear the outer one's mark.
        bool saved = t_inIrq;
        InIrq() { t_inIrq = true; }
        ~InIrq() { t_inIrq = saved; }
    } guard;
    for (;;) {
        IrqHandler h;
        {
            std::lock_guard<std::mutex> q(g_irqMutex);
            if (g_irqQueue.empty()) {
                // Cleared under the mutex that postInterrupt holds while pushing, so a handler
                // added at this moment cannot lose its flag.
                setPending(false);
                break;
            }
            h = std::move(g_irqQueue.front());
            g_irqQueue.pop_front();
            if (g_irqQueue.empty()) g_pendingSince.store(0);
        }
        // Each handler starts with the interrupt stack pointer and with the interrupt bit clear,
        // whatever the one before left behind.
        g_irqCtx.r[1] = g_irqSp;
        g_irqCtx.msr = 0;
        h(g_irqCtx);  // an empty handler raises std::bad_function_call
    }
}

void postInterrupt(IrqHandler handler) {
    {
        std::lock_guard<std::mutex> q(g_irqMutex);
        std::call_once(g_watchdogOnce, [] {
            if (support::envFlag("QV_IRQ_STALL")) {
                g_watchdogOn = true;
                startDetached(watchdogMain, 1 << 20, "irq watchdog");
            }
        });
        // Only the first handler of a batch sets the time, so the age is that of the oldest
        // waiting work.
        if (g_watchdogOn && g_irqQueue.empty()) g_pendingSince.store(hostNanos());
        g_irqQueue.push_back(std::move(handler));
        setPending(true);
    }
    std::unique_lock<std::mutex> lock(g_mutex);
    // Whoever holds the turn will see the flag. With nobody running there is no one to poll, so
    // this host thread drains the queue and then hands out the turn.
    if (g_running || g_shutdown) return;
    drainAsPseudoThread(lock);
    switchTo(pickNext(nullptr));
}

void runAfter(double seconds, IrqHandler handler) {
    runAtForTest(addClamped(hostNanos(), delayNanos(seconds)), std::move(handler));
}

void runAtForTest(std::int64_t deadline, IrqHandler handler) {
    std::lock_guard<std::mutex> lock(g_timerMutex);
    if (!g_timerStarted) {
        // The thread is started by the first timer. If that fails the entry stays in the map, and
        // the next call tries again.
        g_timerStarted = g_timerThread.start(timerMain, kGuestHostStack, "sched timer");
        if (!g_timerStarted) logf("[sched] could not start the timer thread");
    }
    g_timers.emplace(deadline, std::move(handler));  // equal deadlines keep insertion order
    g_timerSignal.notify_all();
}

void TurnHooks::service_irq_impl(Ctx& c) {
    GuestThread* t = c.thread;
    // The interrupt context has no thread, so polls from guest code inside a handler return here.
    if (!t || t_inIrq || t != t_current) return;
    drainInterrupts();
    std::unique_lock<std::mutex> lock(g_mutex);
    // A handler may have readied a more urgent thread, so the turn is reconsidered before guest
    // code goes on.
    if (g_running == t) preempt(t, lock);
}

// ---- test support ------------------------------------------------------------------------------

void resetForTest() {
    {
        std::lock_guard<std::mutex> lock(g_timerMutex);
        g_timerSignal.notify_all();
    }
    // requestShutdown has to come first when the timer thread runs: timerMain returns only once
    // g_shutdown is set, and this join would otherwise not end. The flag is cleared further down,
    // after the join.
    if (g_timerThread.joinable()) g_timerThread.join();
    {
        std::lock_guard<std::mutex> lock(g_timerMutex);
        g_timers.clear();
        g_timerStarted = false;
    }
    {
        std::lock_guard<std::mutex> q(g_irqMutex);
        g_irqQueue.clear();
        setPending(false);
        g_pendingSince.store(0);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // Exited records are freed; any other (the boot thread's, or one whose host
    // thread outlived the wait) may still be in use and is kept.
    for (GuestThread* t : g_threads) {
        if (t->state == kExited) delete t;
        else g_kept.push_back(t);
    }
    g_threads.clear();
    g_running = nullptr;
    g_shutdown = false;
    g_live = 0;
    t_current = nullptr;
}

}  // namespace sched

namespace {
// Its constructor installs the scheduler's hooks during static initialisation; being defined last,
// it follows the scheduler's other globals in this translation unit.
sched::TurnHooks g_hooks;
}

}  // namespace recomp
