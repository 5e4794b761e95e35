/*
 * Converts clock ticks to nanoseconds in integer arithmetic.
 */
#include "support/clock.h"

namespace support {

std::int64_t counterToNanos(std::int64_t counter, std::int64_t frequency) {
    // A tick lasts 41 2/3 ns: 3 ticks give 123 + 2 = 125.
    if (frequency == 24000000) return counter * 41 + counter * 2 / 3;
    if (frequency == 10000000) return counter * 100;
    if (frequency <= 0) return 0;
    return (counter / frequency) * 1000000000 + (counter % frequency) * 1000000000 / frequency;
}

}  // namespace support
