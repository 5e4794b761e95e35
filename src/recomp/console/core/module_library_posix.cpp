/*
 * Opens, searches and closes game modules through the dlopen family.
 */
#include <dlfcn.h>

#include <cerrno>

#include "src/recomp/console/core/module_library.h"

namespace recomp::module_library {

void* open(const std::filesystem::path& path, int& errorNumber, std::string& errorText) {
    // dlopen need not set errno on failure; without the reset, an earlier call's number could be
    // reported.
    errno = 0;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        errorNumber = errno;
        const char* text = dlerror();
        errorText = text ? text : "";
    }
    return h;
}

void* symbol(void* handle, const char* name) { return dlsym(handle, name); }

void close(void* handle) {
    if (handle) dlclose(handle);
}

}  // namespace recomp::module_library
