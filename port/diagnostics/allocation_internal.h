#pragma once
// What the allocation functions' files share.
#include <cstdint>

// The allocation functions live in a section of their own, so that a stack
// captured inside them can leave their frames out whatever the compiler
// inlined or turned into jumps.
#if defined(__ELF__)
#define QV_ALLOCATION_CODE __attribute__((section("qv_alloc_text")))
#else
#define QV_ALLOCATION_CODE
#endif

namespace port::mem::detail {

// The calling thread's re-entry flag (see ReentryScope).
extern thread_local std::uint32_t t_reentry __attribute__((tls_model("initial-exec")));

// True when the code address lies in the allocation functions' section.
bool inAllocationCode(std::uint64_t address);
// What the system needs to hear when heap mode starts recording.
void startHeapRecording();

}  // namespace port::mem::detail
