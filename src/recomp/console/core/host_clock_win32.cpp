/*
 * Reads the system's performance counter; dividing a difference of two readings by
 * performanceFrequency() gives seconds.
 */
#include <windows.h>

#include "src/recomp/console/core/host_clock.h"

namespace recomp {

std::int64_t readPerformanceCounter() {
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return v.QuadPart;
}

std::int64_t performanceFrequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

}  // namespace recomp
