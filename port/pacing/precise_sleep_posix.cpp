// The precise sleep on a POSIX system: an absolute sleep on the monotonic
// clock (steady_clock's own) to a margin before the deadline, then a spin.
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <chrono>

#include "port/pacing/precise_sleep.h"

namespace port::pacing {

namespace {
// The kernel's timer slack (50 us by default) plus the wake-up latency of a
// busy machine.
constexpr std::int64_t kSpinMargin = 300000;
}  // namespace

std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void preciseSleepUntil(std::int64_t deadline) {
    const std::int64_t wake = deadline - kSpinMargin;
    if (wake > steadyNow()) {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(wake / 1000000000);
        ts.tv_nsec = static_cast<long>(wake % 1000000000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
    }
    while (steadyNow() < deadline) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        sched_yield();
#endif
    }
}

}  // namespace port::pacing
