#pragma once
// One monotonic nanosecond clock for the log, the frame loop, the scheduler
// and the guest time base.

#include <cstdint>

namespace recomp {

// Nanoseconds of the host's performance counter.
std::int64_t hostNanos();
// Counter ticks at a given frequency to nanoseconds, exact for the common
// 24 MHz and 10 MHz counters and free of overflow for the others.
std::int64_t counterToNanos(std::int64_t counter, std::int64_t frequency);

// The platform counter behind hostNanos (host_clock_posix.cpp / _win32.cpp).
std::int64_t readPerformanceCounter();
std::int64_t performanceFrequency();

}  // namespace recomp
