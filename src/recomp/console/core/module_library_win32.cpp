/*
 * Opens, searches and closes game modules through the Windows loader.
 */
#include <windows.h>

#include "src/recomp/console/core/module_library.h"

namespace recomp::module_library {

void* open(const std::filesystem::path& path, int& errorNumber, std::string& errorText) {
    HMODULE h = LoadLibraryW(path.c_str());
    if (!h) {
        errorNumber = static_cast<int>(GetLastError());
        // Windows gives only a number here, so the caller finds no text to log.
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
