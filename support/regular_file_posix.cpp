// POSIX side of the regular-file checks: open() never blocks (O_NONBLOCK,
// cleared once the file is known to be regular), fstat on what was opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/regular_file.h"

namespace support {

std::FILE* openRegular(const std::filesystem::path& path, const char* mode, bool followLink) {
    if (!mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode[0]) {
        case 'r':
            flags |= plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    if (!followLink) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // O_NOFOLLOW on a link answers ELOOP; a pipe without a reader ENXIO.
        if (errno == ELOOP || errno == ENXIO) errno = EINVAL;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        ::close(fd);
        errno = S_ISREG(st.st_mode) ? e : EINVAL;
        return nullptr;
    }
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    std::string streamMode;
    for (const char* c = mode; *c; ++c)
        if (*c != 'x') streamMode += *c;
    std::FILE* f = ::fdopen(fd, streamMode.c_str());
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

bool plainFileOrNothing(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return S_ISREG(st.st_mode);
}

}  // namespace support
