// Windows side of the thread services. Processor placement comes with the
// Windows build of the shell's policy (CPU sets); until then the threads
// keep their affinity, and caches are not read.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "support/thread_services.h"

namespace support {

bool setThreadName(const std::string& name) {
    if (name.empty()) return false;
    const int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
    return SUCCEEDED(SetThreadDescription(GetCurrentThread(), wide.c_str()));
}

bool setThreadPriority(int level) {
    return SetThreadPriority(GetCurrentThread(), level >= 2 ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_ABOVE_NORMAL) !=
           0;
}

bool setThreadProcessors(const std::vector<std::uint32_t>&) { return false; }

std::optional<GroupAffinity> threadAffinity(std::uint16_t) { return std::nullopt; }

std::optional<CpuEntry> currentProcessor() {
    PROCESSOR_NUMBER p{};
    GetCurrentProcessorNumberEx(&p);
    return CpuEntry{p.Group, p.Number};
}

std::size_t logicalProcessors() {
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors;
}

std::vector<CacheRecord> cacheRecords() { return {}; }

}  // namespace support
