/*
 * Paces retraces on a host thread and delivers each one to the game as an interrupt, while
 * replacement functions stand in for the game's own VI calls. retraceMain keeps the deadline and
 * posts onRetrace, which raises s_count, calls the guest callbacks and wakes the threads sleeping
 * on s_waitQueue. The replacements take arguments and return results through guest register r3.
 * startRetraceThread must run before a guest thread waits for a retrace, because it allocates that
 * queue.
 */
#include "src/recomp/console/vi/vi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/os/os.h"
#include "src/recomp/console/sched/host_thread.h"
#include "src/recomp/console/sched/sched.h"

namespace recomp::vi {
namespace {

constexpr u32 kPalRetracesPerFrame = 0x80390864;

std::atomic<u32> s_count{0};
u32 s_preCallback = 0;
u32 s_postCallback = 0;
bool s_black = false;
std::atomic<u32> s_waitQueue{0};
std::atomic<bool> s_pending{false};
std::atomic<bool> s_running{false};
sched::HostThread s_thread;
u32 s_palFrames = 0;

// Truncates to whole nanoseconds: 50 Hz gives 20000000, 60000/1001 Hz gives 16683333.
s64 periodNanos() { return static_cast<s64>(1.0 / retraceRate() * 1e9); }

// The retrace sleep is a wait that stopping cuts short, so that ending a run
// does not wait out the rest of a frame.
std::mutex s_sleepMutex;
std::condition_variable s_sleepSignal;

void sleepUntil(s64 deadline) {
    std::unique_lock<std::mutex> lock(s_sleepMutex);
    // The loop absorbs spurious wakeups: s_running and the clock are tested again after each wait,
    // under the lock.
    for (;;) {
        const s64 now = hostNanos();
        if (!s_running.load() || deadline <= now) return;
        s_sleepSignal.wait_for(lock, std::chrono::nanoseconds(deadline - now));
    }
}

void retraceMain() {
    host::applyThreadPolicy(HostThreadKind::Timer);
    s64 deadline = hostNanos() + periodNanos();
    while (s_running.load()) {
        const s64 period = periodNanos();
        const double s = frame::speedFactor();
        // Written as a negation so that a NaN speed also takes the normal path.
        if (!(s > 1.0)) {
            sleepUntil(deadline);
            deadline += period;
            const s64 now = hostNanos();
            // At 50 Hz the limit is 80 ms past the next deadline; a smaller lag is caught up with
            // retraces posted back to back.
            if (now - deadline > 4 * period) deadline = now + period;  // after a stall: no burst
            // The deadline moves on even while paused, so no retraces pile up for the moment of
            // resuming.
            if (!frame::paused()) sched::postInterrupt(onRetrace);
        } else {
            // At speed 2 and 50 Hz the step is 10 ms.
            const s64 step = static_cast<s64>(static_cast<double>(period) / s);
            while (s_running.load() && hostNanos() < deadline) std::this_thread::yield();
            // Never left in the past, so late retraces are not made up here.
            deadline = std::max(deadline + step, hostNanos());
            // While a posted retrace is still unhandled no other is queued; that tick is dropped
            // and s_count does not advance for it.
            if (!frame::paused() && !s_pending.exchange(true)) sched::postInterrupt(onRetrace);
        }
    }
}

// ---- replacements ------------------------------------------------------------------

void hle_nothing(Ctx&) {}
void hle_VISetBlack(Ctx& c) { s_black = c.r[3] != 0; }
void hle_VIGetRetraceCount(Ctx& c) { c.r[3] = s_count.load(); }
void hle_VIGetNextField(Ctx& c) { c.r[3] = 1; }
void hle_zero(Ctx& c) { c.r[3] = 0; }
void hle_VIGetTvFormat(Ctx& c) { c.r[3] = isPal() ? 1u : 0u; }

// r3 holds both the new callback and the result, so the old address is saved before either is
// overwritten. Address 0 removes the callback.
void hle_VISetPreRetraceCallback(Ctx& c) {
    const u32 prev = s_preCallback;
    s_preCallback = c.r[3];
    c.r[3] = prev;
}

void hle_VISetPostRetraceCallback(Ctx& c) {
    const u32 prev = s_postCallback;
    s_postCallback = c.r[3];
    c.r[3] = prev;
}

void hle_VIWaitForRetrace(Ctx& c) {
    // Waits for the count to change, since returning from sleepOn alone does not prove that a
    // retrace happened.
    const u32 start = s_count.load();
    while (s_count.load() == start) sched::sleepOn(s_waitQueue.load());
}

void hle_VISetNextFrameBuffer(Ctx& c) {
    if (isPal()) return;  // the copy for display ends the frame there
    frame::endGameFrame(c, c.r[3], s_black);
}

void hle_palfn_80007844(Ctx& c) {
    wr32(0x804C5700u, rd32(0x804C56FCu));
    callOriginal(c, "palfn_80007844");
}

struct Registrar {
    Registrar() {
        hleRegister("VIInit", hle_nothing);
        hleRegister("VIConfigure", hle_nothing);
        hleRegister("VIConfigurePan", hle_nothing);
        hleRegister("VIFlush", hle_nothing);
        hleRegister("VISetBlack", hle_VISetBlack);
        hleRegister("VIGetRetraceCount", hle_VIGetRetraceCount);
        hleRegister("VIGetNextField", hle_VIGetNextField);
        hleRegister("VIGetCurrentLine", hle_zero);
        hleRegister("VIGetTvFormat", hle_VIGetTvFormat);
        hleRegister("VIGetDTVStatus", hle_zero);
        hleRegister("VISetPreRetraceCallback", hle_VISetPreRetraceCallback);
        hleRegister("VISetPostRetraceCallback", hle_VISetPostRetraceCallback);
        hleRegister("VIWaitForRetrace", hle_VIWaitForRetrace);
        hleRegister("VISetNextFrameBuffer", hle_VISetNextFrameBuffer);
        hleRegister("palfn_80007844", hle_palfn_80007844);
        setViRegisterRead(readRegister);
    }
} s_registrar;

}  // namespace

void onRetrace(Ctx& c) {
    // Cleared before the callbacks run, so the retrace thread can already queue the next one
    // meanwhile.
    s_pending.store(false);
    // Raised before the wake below, or woken waiters would see the old count and sleep again.
    const u32 n = s_count.fetch_add(1) + 1;
    if (s_preCallback) callGuest(c, s_preCallback, n, 0, 0, 0);
    if (s_postCallback) callGuest(c, s_postCallback, n, 0, 0, 0);
    sched::wakeAll(s_waitQueue.load());
}

void startRetraceThread() {
    if (s_thread.joinable()) fatal("the VI retrace thread is already running");
    frame::FrameServices services;
    services.retraceCount = retraceCount;
    services.frameRetraceCount = frameRetraceCount;
    services.checkLowMemory = os::checkLowMemory;
    frame::setFrameServices(services);
    sched::setRetraceCountQuery(retraceCount);
    s_waitQueue.store(hleAlloc(8, 32));
    // Set before the thread starts, because retraceMain leaves its loop as soon as it reads false.
    s_running.store(true);
    if (!s_thread.start(retraceMain, sched::kGuestHostStack, "vi retrace")) {
        s_running.store(false);
        fatal("could not start the VI retrace thread");
    }
}

void stopRetraceThread() {
    {
        // The lock keeps the change from falling between sleepUntil's test and its wait, where the
        // notification would be lost.
        std::lock_guard<std::mutex> lock(s_sleepMutex);
        s_running.store(false);
    }
    s_sleepSignal.notify_all();
    if (s_thread.joinable()) s_thread.join();
}

u32 retraceCount() { return s_count.load(); }
bool blackFlag() { return s_black; }
bool isPal() { return ver::current().release == ver::Release::Europe; }

u32 frameRetraceCount() {
    if (!isPal()) return s_count.load();
    const u32 v = rd32(kPalRetracesPerFrame);
    // Each call advances the PAL total, so call it once per game frame. A guest value of 3 adds 3;
    // 0 or 9 is out of range and adds 2.
    s_palFrames += (v >= 1 && v <= 6) ? v : 2;
    return s_palFrames;
}

u32 readRegister(u32 address, int size) {
    // Both results agree in big-endian order: the upper halfword of 0x10000 is 1.
    if ((address & 0xFFFu) == 0x02Cu) return size == 4 ? 0x10000u : 1u;
    return 0;
}

double retraceRate() {
    if (isPal() && !host::pal60()) return 50.0;
    return 60000.0 / 1001.0;
}

void resetForTest() {
    stopRetraceThread();
    s_count.store(0);
    s_preCallback = s_postCallback = 0;
    s_black = false;
    s_pending.store(false);
    s_palFrames = 0;
}

}  // namespace recomp::vi
