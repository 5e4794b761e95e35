#pragma once
// The profiler's system part: reading registered threads' stacks.
#include <cstdint>

#include "port/diagnostics/profiler.h"

namespace port::profile::detail {

inline constexpr int kMaxThreads = 256;

// Puts the sampling signal's handler in place (once).
void installSampling();
// The calling thread answers into slot `slot` from now on.
void bindSlot(int slot);
// Asks these threads (each with its slot) for their stacks at once and waits
// for the answers: counts[i] frames of thread i land in frames[i], 0 when it
// did not answer in time (it is gone, or blocks the signal).
void sampleThreads(const unsigned long* threads, const int* slots, int n, std::uint64_t (*frames)[kSampleFrames],
                   int* counts);
void napMicroseconds(long microseconds);
unsigned long threadId();

}  // namespace port::profile::detail
