#pragma once
// Bounds of the calling host thread's stack, for the runaway-recursion check.

#include <cstdint>

namespace recomp {

// low is the lowest usable address, high one past the top. False when unknown.
bool currentThreadStack(std::uintptr_t& low, std::uintptr_t& high);

}  // namespace recomp
