#pragma once
// A sleep that ends close to its deadline: the system's sleep up to a short
// margin before it, then a spin, so frame starts land on the pacing grid to
// well under a millisecond.
#include <cstdint>

namespace port::pacing {

// Steady-clock nanoseconds (std::chrono::steady_clock).
std::int64_t steadyNow();
// Returns at or just after `deadline` (steady ns); at once when it has passed.
void preciseSleepUntil(std::int64_t deadline);

}  // namespace port::pacing
