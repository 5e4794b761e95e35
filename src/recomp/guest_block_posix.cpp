// POSIX has no write-watch query: the block is a plain anonymous mapping and
// callers get the whole block as written.
#include <sys/mman.h>

#include "recomp/guest_block.h"

namespace recomp::guest_block {

void* map(std::size_t size, bool& watched) {
    watched = false;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool writtenPages(void*, std::size_t, void**, std::size_t& count, std::size_t& pageSize) {
    count = 0;
    pageSize = 0;
    return false;
}

}  // namespace recomp::guest_block
