// Sampling by signal: the sampler sends SIGPROF to one registered thread,
// whose handler walks its own interrupted stack into a slot the sampler has
// ready, and waits for the answer before it asks the next thread. The
// handler takes no lock and no memory.
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "port/diagnostics/profiler.h"
#include "port/diagnostics/profiler_internal.h"
#include "port/diagnostics/stack_capture.h"

namespace port::profile::detail {

namespace {

constexpr int kIdle = 0, kRequested = 1, kCapturing = 2, kDone = 3;

struct Slot {
    std::atomic<int> state{kIdle};
    std::atomic<unsigned long> thread{0};
    std::uint64_t frames[kSampleFrames];
    int count = 0;
};
Slot g_slot;

void onSample(int, siginfo_t*, void* context) {
    const int saved = errno;
    if (g_slot.thread.load(std::memory_order_acquire) == crash::threadId()) {
        int expected = kRequested;
        if (g_slot.state.compare_exchange_strong(expected, kCapturing)) {
            g_slot.count = crash::captureFromContext(context, g_slot.frames, kSampleFrames);
            g_slot.state.store(kDone, std::memory_order_release);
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

int sampleThread(unsigned long thread, std::uint64_t* frames, int max) {
    g_slot.thread.store(thread, std::memory_order_release);
    g_slot.state.store(kRequested, std::memory_order_release);
    int count = 0;
    if (syscall(SYS_tgkill, getpid(), static_cast<pid_t>(thread), SIGPROF) == 0) {
        // A thread that does not answer within 20 ms (it blocks the signal)
        // is passed over for this pass.
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            const int state = g_slot.state.load(std::memory_order_acquire);
            if (state == kDone) break;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long waited = (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec);
            int expected = kRequested;
            if (waited > 20000000L && g_slot.state.compare_exchange_strong(expected, kIdle)) break;
            sched_yield();
        }
        if (g_slot.state.load(std::memory_order_acquire) == kDone) {
            count = g_slot.count < max ? g_slot.count : max;
            for (int i = 0; i < count; ++i) frames[i] = g_slot.frames[i];
        }
    }
    g_slot.state.store(kIdle, std::memory_order_release);
    g_slot.thread.store(0, std::memory_order_release);
    return count;
}

void napMicroseconds(long microseconds) {
    timespec t{microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {}
}

unsigned long threadId() { return crash::threadId(); }

}  // namespace port::profile::detail
