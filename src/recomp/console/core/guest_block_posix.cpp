// The block is a memory file, mapped once per view into an inaccessible
// reservation: every view is the same memory.
#include <sys/mman.h>
#include <unistd.h>

#include "src/recomp/console/core/guest_block.h"

namespace recomp::guest_block {

void* mapSpace(std::size_t size, std::size_t span, const View* views, std::size_t count) {
    const int fd = memfd_create("guest-memory", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* space = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        space = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    bool ok = space != MAP_FAILED;
    for (std::size_t i = 0; ok && i < count; ++i) {
        void* at = static_cast<char*>(space) + views[i].at;
        ok = mmap(at, views[i].length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
                  static_cast<off_t>(views[i].offset)) == at;
    }
    close(fd);  // the mappings keep the memory
    if (ok) return space;
    if (space != MAP_FAILED) munmap(space, span);
    return nullptr;
}

}  // namespace recomp::guest_block
