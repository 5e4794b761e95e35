// POSIX side of the card file layer.
#include <fcntl.h>
#include <unistd.h>

#include "prism/card/card_io.h"

namespace prism::card {

std::FILE* open_exclusive(const fs::path& p) {
    // O_EXCL makes the open fail when the name exists, so another file's contents are not
    // overwritten.
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) ::close(fd);
    return f;
}

// fsync sees only what has reached the descriptor, so stdio's buffer must be flushed first.
bool sync_file(std::FILE* f) { return ::fsync(::fileno(f)) == 0; }

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace prism::card
