#include "prism/gx/guest_window.h"

#include <algorithm>

namespace prism::gx {

namespace {
uintptr_t g_base = 0;
uint64_t g_size = 0;
}  // namespace

void set_guest_window(const void* base, uint64_t size) {
    g_base = reinterpret_cast<uintptr_t>(base);
    g_size = base ? size : 0;
}

bool guest_range_ok(const void* ptr, uint64_t length) {
    if (!ptr) return false;
    if (!g_base) return true;
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    return p >= g_base && p - g_base <= g_size && length <= g_size - (p - g_base);
}

uint64_t guest_bytes_available(const void* ptr, uint64_t wanted) {
    if (!ptr) return 0;
    if (!g_base) return wanted;
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    if (p < g_base || p - g_base >= g_size) return 0;
    return std::min<uint64_t>(wanted, g_size - (p - g_base));
}

}  // namespace prism::gx
