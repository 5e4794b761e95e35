#pragma once
// The one steady clock of the program: monotonic nanoseconds from an
// arbitrary start, for the log, the frame loop, the scheduler, the guest time
// base, pacing and every time-out and measurement. It reads the counter
// std::chrono::steady_clock reads (CLOCK_MONOTONIC on POSIX systems,
// QueryPerformanceCounter on Windows), so a value is also a steady_clock
// time point. Clocks a test injects stay the test's own.
#include <cstdint>

namespace support {

std::int64_t steadyNanos();

// Counter ticks at a given frequency to nanoseconds, exact for the common
// 24 MHz and 10 MHz counters and free of overflow for the others.
std::int64_t counterToNanos(std::int64_t counter, std::int64_t frequency);

}  // namespace support
