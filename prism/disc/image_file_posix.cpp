/*
 * Opens a path read-only and hands it out as a StreamSource whose callbacks share one
 * heap-allocated ImageFile. file_close releases both the descriptor and that object, so no other
 * callback may run after it.
 */
#include "prism/disc/image_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prism::disc {
namespace {

struct ImageFile {
    int fd;
    int64_t size;
};

int64_t file_read_at(void* user, uint64_t offset, void* dst, size_t len) {
    auto* f = static_cast<ImageFile*>(user);
    // A larger offset would turn negative as off_t.
    if (offset > uint64_t(INT64_MAX)) return -1;
    for (;;) {
        // pread takes its own offset, so the descriptor's position, which the size probe moves to
        // the end, does not matter.
        ssize_t n = pread(f->fd, dst, len, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

int64_t file_size(void* user) { return static_cast<ImageFile*>(user)->size; }

void file_close(void* user) {
    auto* f = static_cast<ImageFile*>(user);
    ::close(f->fd);
    delete f;
}

}  // namespace

support::Result<> open_image_file(const std::string& path, StreamSource& out) {
    // Non-blocking so that a named pipe or a device that waits for a writer is
    // refused at once instead of hanging the caller in open().
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return support::fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        return support::fail("the path is not a file");
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int64_t size = int64_t(st.st_size);
    // st_size does not give a block device's capacity, so it is found by seeking to the end.
    if (S_ISBLK(st.st_mode)) {
        off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0) {
            // The message is copied before close, which may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            return support::fail(why);
        }
        size = int64_t(end);
    }
    out = StreamSource{new ImageFile{fd, size}, file_read_at, file_size, file_close};
    return {};
}

}  // namespace prism::disc
