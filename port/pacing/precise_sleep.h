#pragma once
// A sleep that ends close to its deadline: the system's sleep up to a short
// margin before it, then a spin, so frame starts land on the pacing grid to
// well under a millisecond.
#include <cstdint>

namespace port::pacing {

// Returns at or just after `deadline` (support::steadyNanos); at once when it
// has passed.
void preciseSleepUntil(std::int64_t deadline);

}  // namespace port::pacing
