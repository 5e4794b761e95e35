/*
 * Takes a non-blocking flock on a descriptor that stays open as the handle.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "support/file_lock.h"

namespace support::lock_platform {

std::intptr_t lock(const std::filesystem::path& file, bool& busy) {
    busy = false;
    // O_CLOEXEC closes the descriptor on exec; a child that kept it would keep the lock alive.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        busy = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

void unlock(std::intptr_t handle) { ::close(static_cast<int>(handle)); }  // the lock goes with it

}  // namespace support::lock_platform
