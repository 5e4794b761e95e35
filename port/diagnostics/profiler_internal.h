#pragma once
// The profiler's system part: reading another thread's stack.
#include <cstdint>

namespace port::profile::detail {

// Puts the sampling signal's handler in place (once).
void installSampling();
// The stack of one thread of the process, innermost first; 0 when it could
// not be read (the thread is gone, or did not answer in time).
int sampleThread(unsigned long thread, std::uint64_t* frames, int max);
void napMicroseconds(long microseconds);
unsigned long threadId();

}  // namespace port::profile::detail
