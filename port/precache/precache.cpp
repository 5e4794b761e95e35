#include "port/precache/precache.h"

#include <atomic>
#include <chrono>

namespace port::precache {

namespace {
std::atomic<std::uint64_t> g_progress{0};
}

std::uint64_t progress() { return g_progress.load(std::memory_order_acquire); }

void setProgress(std::uint32_t built, std::uint32_t known) {
    g_progress.store((std::uint64_t(known) << 32) | built, std::memory_order_release);
}

const std::int64_t startTime =
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();

}  // namespace port::precache
