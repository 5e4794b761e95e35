// Windows side of the atomic writer.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>

#include "support/atomic_file.h"

namespace support {

std::FILE* openExclusive(const std::filesystem::path& p) {
    int fd = -1;
    if (_wsopen_s(&fd, p.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        return nullptr;
    std::FILE* f = _fdopen(fd, "w+b");
    if (!f) _close(fd);
    return f;
}

bool syncFile(std::FILE* f) { return _commit(_fileno(f)) == 0; }

// A folder cannot be flushed on its own there; the rename is durable once
// the file it names is.
void syncFolder(const std::filesystem::path&) {}

int processNumber() { return _getpid(); }

}  // namespace support
