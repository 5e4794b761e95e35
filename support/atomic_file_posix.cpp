// POSIX side of the atomic writer.
#include <fcntl.h>
#include <unistd.h>

#include "support/atomic_file.h"

namespace support {

// O_EXCL makes creation fail if the name exists, so two writers cannot get the same temporary.
std::FILE* openExclusive(const std::filesystem::path& p) {
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) ::close(fd);
    return f;
}

// fsync covers only what has left the stdio buffer, so commit calls fflush first.
bool syncFile(std::FILE* f) { return ::fsync(::fileno(f)) == 0; }

void syncFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, meaning the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int processNumber() { return static_cast<int>(::getpid()); }

}  // namespace support
