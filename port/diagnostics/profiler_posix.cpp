// Sampling by signal: in each pass the sampler sends SIGPROF to every
// registered thread; each answers on its own, walking its interrupted stack
// into its slot, and the sampler waits for the answers before the next
// pass. The handler takes no lock and no memory.
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <sched.h>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "port/diagnostics/profiler_internal.h"
#include "port/diagnostics/stack_capture.h"
#include "support/clock.h"

namespace port::profile::detail {

namespace {

constexpr int kIdle = 0, kRequested = 1, kCapturing = 2, kDone = 3;

struct Slot {
    std::atomic<int> state{kIdle};
    std::uint64_t frames[kSampleFrames];
    int count = 0;
};
Slot g_slots[kMaxThreads];

thread_local int t_slot __attribute__((tls_model("initial-exec"))) = -1;

void onSample(int, siginfo_t*, void* context) {
    const int saved = errno;
    const int slot = t_slot;
    if (slot >= 0 && slot < kMaxThreads) {
        Slot& s = g_slots[slot];
        int expected = kRequested;
        if (s.state.compare_exchange_strong(expected, kCapturing)) {
            s.count = crash::captureFromContext(context, s.frames, kSampleFrames);
            s.state.store(kDone, std::memory_order_release);
        }
    }
    errno = saved;
}

}  // namespace

void installSampling() {
    static std::once_flag once;
    std::call_once(once, [] {
        crash::warmUp();
        struct sigaction action {};
        action.sa_sigaction = onSample;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPROF, &action, nullptr);
    });
}

void bindSlot(int slot) { t_slot = slot; }

void sampleThreads(const unsigned long* threads, const int* slots, int n, std::uint64_t (*frames)[kSampleFrames],
                   int* counts) {
    const pid_t pid = getpid();
    int asked = 0;
    for (int i = 0; i < n; ++i) {
        counts[i] = 0;
        Slot& s = g_slots[slots[i]];
        s.state.store(kRequested, std::memory_order_release);
        if (syscall(SYS_tgkill, pid, static_cast<pid_t>(threads[i]), SIGPROF) == 0) ++asked;
        else s.state.store(kIdle, std::memory_order_release);
    }
    // The answers come within microseconds; one that has not come after
    // 20 ms (the thread blocks the signal) is given up for this pass.
    const std::int64_t start = support::steadyNanos();
    for (int spins = 0;; ++spins) {
        bool waiting = false;
        for (int i = 0; i < n && !waiting; ++i) {
            const int state = g_slots[slots[i]].state.load(std::memory_order_acquire);
            waiting = state == kRequested || state == kCapturing;
        }
        if (!waiting || asked == 0) break;
        if (support::steadyNanos() - start > 20000000) {
            bool capturing = false;
            for (int i = 0; i < n; ++i) {
                int expected = kRequested;
                g_slots[slots[i]].state.compare_exchange_strong(expected, kIdle);
                capturing = capturing || g_slots[slots[i]].state.load() == kCapturing;
            }
            if (!capturing) break;
        }
        if (spins < 16) sched_yield();
        else napMicroseconds(20);
    }
    for (int i = 0; i < n; ++i) {
        Slot& s = g_slots[slots[i]];
        if (s.state.load(std::memory_order_acquire) == kDone) {
            counts[i] = s.count < kSampleFrames ? s.count : kSampleFrames;
            for (int k = 0; k < counts[i]; ++k) frames[i][k] = s.frames[k];
        }
        s.state.store(kIdle, std::memory_order_release);
    }
}

void napMicroseconds(long microseconds) {
    timespec t{microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {}
}

unsigned long threadId() { return crash::threadId(); }

}  // namespace port::profile::detail
