// The precise sleep on Windows: a high-resolution waitable timer (one per
// thread) to a margin before the deadline, then a spin. Without one (before
// Windows 10 1803) the coarse Sleep steps toward the margin instead.
#include <windows.h>

#include "port/pacing/precise_sleep.h"
#include "support/clock.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace port::pacing {

namespace {
constexpr std::int64_t kSpinMargin = 1000000;

struct ThreadTimer {
    HANDLE handle = nullptr;
    ThreadTimer() {
        handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    }
    ~ThreadTimer() {
        if (handle) CloseHandle(handle);
    }
};
}  // namespace

void preciseSleepUntil(std::int64_t deadline) {
    thread_local ThreadTimer timer;
    std::int64_t left = deadline - kSpinMargin - support::steadyNanos();
    if (left > 0) {
        if (timer.handle) {
            LARGE_INTEGER due;
            due.QuadPart = -(left / 100);  // relative, in 100 ns units
            if (SetWaitableTimerEx(timer.handle, &due, 0, nullptr, nullptr, nullptr, 0))
                WaitForSingleObject(timer.handle, INFINITE);
        } else {
            while ((left = deadline - kSpinMargin - support::steadyNanos()) > 2000000)
                Sleep(static_cast<DWORD>(left / 2000000));
        }
    }
    while (support::steadyNanos() < deadline) YieldProcessor();
}

}  // namespace port::pacing
