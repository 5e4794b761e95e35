// Host tools that read whole disc files (the archive reader) go through the
// DVD layer like the game does.
#include <memory>

#include "port/archive/rarc.h"
#include "prism/dvd/dvd.h"

namespace port::archive {
namespace {

bool openFile(void*, const char* path, void** file, uint32_t* length) {
    auto info = std::make_unique<DVDFileInfo>();
    if (!DVDOpen(path, info.get())) return false;
    *length = info->length;
    *file = info.release();
    return true;
}

int32_t readFile(void*, void* file, void* dst, int32_t length, int32_t offset, int32_t priority) {
    return DVDReadPrio(static_cast<DVDFileInfo*>(file), dst, length, offset, priority);
}

void closeFile(void*, void* file) {
    auto* info = static_cast<DVDFileInfo*>(file);
    DVDClose(info);
    delete info;
}

struct Install {
    Install() {
        DiscFileCalls calls;
        calls.open = openFile;
        calls.read = readFile;
        calls.close = closeFile;
        setDiscFileCalls(calls);
    }
} s_install;

}  // namespace
}  // namespace port::archive
