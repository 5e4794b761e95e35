/*
 * Asks pthreads for the calling thread's stack and turns base and size into two bounds.
 */
#include <pthread.h>

#include "src/recomp/console/core/thread_stack.h"

namespace recomp {

bool currentThreadStack(std::uintptr_t& low, std::uintptr_t& high) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* addr = nullptr;
    std::size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
    // The attributes are released before the result is judged, so failure frees them too.
    pthread_attr_destroy(&attr);
    if (!ok || !addr || size == 0) return false;
    low = reinterpret_cast<std::uintptr_t>(addr);
    high = low + size;
    return true;
}

}  // namespace recomp
