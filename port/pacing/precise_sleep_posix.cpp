// The precise sleep on a POSIX system: an absolute sleep on the monotonic
// clock (the one support::steadyNanos reads) to a margin before the deadline, then a spin.
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "port/pacing/precise_sleep.h"
#include "support/clock.h"

namespace port::pacing {

namespace {
// The kernel's timer slack (50 us by default) plus the wake-up latency of a
// busy machine.
constexpr std::int64_t kSpinMargin = 300000;
}  // namespace

void preciseSleepUntil(std::int64_t deadline) {
    const std::int64_t wake = deadline - kSpinMargin;
    if (wake > support::steadyNanos()) {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(wake / 1000000000);
        ts.tv_nsec = static_cast<long>(wake % 1000000000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
    }
    while (support::steadyNanos() < deadline) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        sched_yield();
#endif
    }
}

}  // namespace port::pacing
