// Thread sampling is not built on this system yet: every sample is empty.
#include <windows.h>

#include "port/diagnostics/profiler_internal.h"

namespace port::profile::detail {

void installSampling() {}
void bindSlot(int) {}
void sampleThreads(const unsigned long*, const int*, int n, std::uint64_t (*)[kSampleFrames], int* counts) {
    for (int i = 0; i < n; ++i) counts[i] = 0;
}
void napMicroseconds(long microseconds) { Sleep(static_cast<DWORD>((microseconds + 999) / 1000)); }
unsigned long threadId() { return GetCurrentThreadId(); }

}  // namespace port::profile::detail
