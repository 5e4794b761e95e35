/*
 * Backs the guest block with write-watched VirtualAlloc memory and lists its written pages through
 * GetWriteWatch.
 */
#include <windows.h>

#include "recomp/guest_block.h"

namespace recomp::guest_block {

void* map(std::size_t size, bool& watched) {
    void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT | MEM_WRITE_WATCH, PAGE_READWRITE);
    watched = p != nullptr;
    return p;
}

bool writtenPages(void* base, std::size_t size, void** pages, std::size_t& count, std::size_t& pageSize) {
    // On entry count is the room in pages, in entries; on success it becomes the number filled in.
    ULONG_PTR n = count;
    ULONG granularity = 0;
    if (GetWriteWatch(0, base, size, pages, &n, &granularity) != 0) return false;
    count = n;
    pageSize = granularity;
    return true;
}

}  // namespace recomp::guest_block
