// Linux side of the thread services: pthread names and affinity, nice
// values per thread, the current CPU and the caches from sysfs.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/thread_services.h"

namespace support {

namespace {

// The system keeps at most 15 bytes of a thread name.
constexpr std::size_t kNameBytes = 15;

}  // namespace

bool setThreadName(const std::string& name) {
    std::string cut = name.substr(0, kNameBytes);
    // Never end inside a UTF-8 sequence.
    if (name.size() > kNameBytes)
        while (!cut.empty() && (static_cast<unsigned char>(name[cut.size()]) & 0xC0) == 0x80) cut.pop_back();
    if (cut.empty()) return false;
    return pthread_setname_np(pthread_self(), cut.c_str()) == 0;
}

bool setThreadPriority(int level) {
    // Nice values of the calling thread; raising needs the right to, which a
    // normal user lacks: the caller reports the failure.
    const int nice = level >= 2 ? -10 : -5;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) == 0;
}

bool setThreadProcessors(const std::vector<std::uint32_t>& processors) {
    if (processors.empty()) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::uint32_t c : processors)
        if (c < CPU_SETSIZE) CPU_SET(c, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

std::optional<GroupAffinity> threadAffinity(std::uint16_t group) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return std::nullopt;
    GroupAffinity a;
    a.group = group;
    for (unsigned n = 0; n < 64; ++n)
        if (group * 64u + n < CPU_SETSIZE && CPU_ISSET(group * 64u + n, &set)) a.mask |= std::uint64_t(1) << n;
    return a;
}

std::optional<CpuEntry> currentProcessor() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return std::nullopt;
    return CpuEntry{std::uint16_t(cpu / 64), std::uint8_t(cpu % 64)};
}

std::size_t logicalProcessors() {
    const long n = sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::vector<CacheRecord> cacheRecords() { return cacheRecordsFrom("/sys/devices/system/cpu"); }

}  // namespace support
