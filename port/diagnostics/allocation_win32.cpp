// The allocation functions' system side on Windows: pages for the tables and
// the stack capture. The heap mode's hooks are not built here.
#include <windows.h>

#include "port/diagnostics/allocation.h"
#include "port/diagnostics/allocation_internal.h"

namespace port::mem {

void* mapPages(std::size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

namespace detail {
bool inAllocationCode(std::uint64_t) { return false; }
void startHeapRecording() {}
}  // namespace detail

int captureStack(std::uint64_t* frames, int max, std::uint32_t& hash) {
    void* raw[kSiteFrames];
    DWORD h = 0;
    const int n = RtlCaptureStackBackTrace(4, static_cast<DWORD>(max < kSiteFrames ? max : kSiteFrames), raw, &h);
    for (int i = 0; i < max; ++i) frames[i] = i < n ? reinterpret_cast<std::uint64_t>(raw[i]) : 0;
    hash = h;
    return n;
}

}  // namespace port::mem
