/*
 * Wraps the Windows loader behind void* handles: one from open serves symbol lookups until it is
 * passed to close, which ignores null.
 */
#include <windows.h>

#include "recomp/module_library.h"

namespace recomp::module_library {

void* open(const std::filesystem::path& path, int& errorNumber, std::string& errorText) {
    // Extended-length form so that long game folders work.
    std::wstring p = path.wstring();
    // Relative paths cannot carry the prefix and stay as given. \\server\games becomes
    // \\?\UNC\server\games.
    if (p.rfind(L"\\\\?\\", 0) != 0 && path.is_absolute()) {
        p = (p.rfind(L"\\\\", 0) == 0) ? L"\\\\?\\UNC\\" + p.substr(2) : L"\\\\?\\" + p;
    }
    HMODULE h = LoadLibraryW(p.c_str());
    if (!h) {
        errorNumber = static_cast<int>(GetLastError());
        errorText.clear();
    }
    return h;
}

void* symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close(void* handle) {
    if (handle) FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace recomp::module_library
