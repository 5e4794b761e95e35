/*
 * Folds CLOCK_MONOTONIC's seconds and nanoseconds into one 64-bit count, widening the seconds
 * before the multiplication.
 */
#include <time.h>

#include "support/clock.h"

namespace support {

std::int64_t steadyNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace support
