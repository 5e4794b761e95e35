/*
 * Holds two process-wide folder strings behind one mutex; the getters return copies, so no caller
 * keeps a reference into the guarded state.
 */
#include "prism/platform/folders.h"

#include <mutex>

namespace prism::platform {
namespace {

std::mutex g_mu;
std::string g_cache;
std::string g_resource;

// Stops at one character so that "/" survives, while "a//" becomes "a".
std::string trimmed(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

}  // namespace

void set_cache_dir(std::string utf8) {
    std::lock_guard lock(g_mu);
    g_cache = trimmed(std::move(utf8));
}

std::string cache_dir() {
    std::lock_guard lock(g_mu);
    return g_cache;
}

void set_resource_dir(std::string utf8) {
    std::lock_guard lock(g_mu);
    g_resource = std::move(utf8);
}

std::string resource_dir() {
    std::lock_guard lock(g_mu);
    return g_resource;
}

}  // namespace prism::platform
