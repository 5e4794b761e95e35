// Windows side of the regular-file checks: the file's kind asked before it
// is opened (no pipes or devices stand at ordinary paths there; reparse
// points are refused where a link must not be followed).
#include <windows.h>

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
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (mode[0] == 'r') {
            errno = ENOENT;
            return nullptr;
        }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_DEVICE) ||
               (!followLink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        errno = EINVAL;
        return nullptr;
    }
    const std::wstring m(mode, mode + std::strlen(mode));
    std::FILE* f = _wfopen(path.c_str(), m.c_str());
    if (f && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
        std::fclose(f);
        errno = EINVAL;
        return nullptr;
    }
    return f;
}

bool plainFileOrNothing(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT));
}

}  // namespace support
