#include "prism/gx/guest_window.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace prism::gx {

namespace {

uintptr_t g_base = 0;
uint64_t g_size = 0;

struct HostRange {
    uintptr_t base = 0;
    uint64_t size = 0;
};

// Sorted by base. Read per draw on the command-processor thread, changed by
// the game thread a few times a frame: readers share the lock, and the
// count lets a program without copies skip it.
std::shared_mutex g_trust_mutex;
std::vector<HostRange> g_trusted;
std::atomic<size_t> g_trusted_count{0};

// True when p lies in a trusted range (its end included, as for the
// window), with the bytes left from p to that end.
bool trusted(uintptr_t p, uint64_t& left) {
    if (g_trusted_count.load(std::memory_order_acquire) == 0) return false;
    std::shared_lock lock(g_trust_mutex);
    auto it = std::upper_bound(g_trusted.begin(), g_trusted.end(), p,
                               [](uintptr_t v, const HostRange& r) { return v < r.base; });
    if (it == g_trusted.begin()) return false;
    --it;
    const uint64_t offset = p - it->base;
    if (offset > it->size) return false;
    left = it->size - offset;
    return true;
}

}  // namespace

void set_guest_window(const void* base, uint64_t size) {
    g_base = reinterpret_cast<uintptr_t>(base);
    g_size = base ? size : 0;
}

bool guest_range_ok(const void* ptr, uint64_t length) {
    if (!ptr) return false;
    if (!g_base) return true;
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    if (p >= g_base && p - g_base <= g_size) return length <= g_size - (p - g_base);
    uint64_t left = 0;
    return trusted(p, left) && length <= left;
}

bool guest_window_holds(const void* ptr, uint64_t length) {
    if (!ptr) return false;
    if (!g_base) return true;
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    return p >= g_base && p - g_base <= g_size && length <= g_size - (p - g_base);
}

uint64_t guest_bytes_available(const void* ptr, uint64_t wanted) {
    if (!ptr) return 0;
    if (!g_base) return wanted;
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    if (p >= g_base && p - g_base < g_size) return std::min<uint64_t>(wanted, g_size - (p - g_base));
    uint64_t left = 0;
    return trusted(p, left) ? std::min<uint64_t>(wanted, left) : 0;
}

void trust_host_range(const void* base, uint64_t size) {
    if (!base || size == 0) return;
    const HostRange r{reinterpret_cast<uintptr_t>(base), size};
    std::unique_lock lock(g_trust_mutex);
    auto it = std::upper_bound(g_trusted.begin(), g_trusted.end(), r.base,
                               [](uintptr_t v, const HostRange& e) { return v < e.base; });
    g_trusted.insert(it, r);
    g_trusted_count.store(g_trusted.size(), std::memory_order_release);
}

void untrust_host_range(const void* base) {
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    std::unique_lock lock(g_trust_mutex);
    auto it = std::lower_bound(g_trusted.begin(), g_trusted.end(), b,
                               [](const HostRange& e, uintptr_t v) { return e.base < v; });
    if (it == g_trusted.end() || it->base != b) return;
    g_trusted.erase(it);
    g_trusted_count.store(g_trusted.size(), std::memory_order_release);
}

}  // namespace prism::gx
