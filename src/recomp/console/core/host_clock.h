#pragma once
// The runtime's name for the program's steady clock, which the log, the
// frame loop, the scheduler and the guest time base read.

#include <cstdint>

#include "support/clock.h"

namespace recomp {

// Nanoseconds of the host's steady clock.
inline std::int64_t hostNanos() { return support::steadyNanos(); }

}  // namespace recomp
