/*
 * Reads the monotonic clock as a count of nanoseconds, hence the fixed frequency of 1000000000 per
 * second.
 */
#include <time.h>

#include "src/recomp/console/core/host_clock.h"

namespace recomp {

std::int64_t readPerformanceCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t performanceFrequency() { return 1000000000; }

}  // namespace recomp
