/*
 * Asks Windows for the calling thread's stack limits and rejects an empty range.
 */
#include <windows.h>

#include "src/recomp/console/core/thread_stack.h"

namespace recomp {

bool currentThreadStack(std::uintptr_t& low, std::uintptr_t& high) {
    ULONG_PTR lo = 0, hi = 0;
    GetCurrentThreadStackLimits(&lo, &hi);
    low = lo;
    high = hi;
    return hi > lo;
}

}  // namespace recomp
