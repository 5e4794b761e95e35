/*
 * Turns QueryPerformanceCounter ticks into nanoseconds through counterToNanos, asking for the
 * frequency once because it stays fixed while the system runs.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "support/clock.h"

namespace support {

std::int64_t steadyNanos() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return counterToNanos(v.QuadPart, frequency);
}

}  // namespace support
