// Windows side of the card file layer.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "prism/card/card_io.h"

namespace prism::card {

std::FILE* open_exclusive(const fs::path& p) {
    int fd = -1;
    // _O_EXCL refuses an existing name; _O_BINARY keeps newline bytes from being translated.
    if (_wsopen_s(&fd, p.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        return nullptr;
    std::FILE* f = _fdopen(fd, "w+b");
    if (!f) _close(fd);
    return f;
}

// _commit works on the descriptor, so data still in stdio's buffer must be flushed beforehand.
bool sync_file(std::FILE* f) { return _commit(_fileno(f)) == 0; }

void sync_folder(const fs::path&) {}

}  // namespace prism::card
