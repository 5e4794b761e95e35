#pragma once
// The system's thread services, the one layer under every user of them: the
// name, priority and processors of the calling thread, the processor it runs
// on, and the machine's processors and caches. Policies stay with their
// users (prism/thread: prism's own threads; port/cpu: the program's
// thread placement; src/recomp/sched: guest and timer threads); this layer
// only asks the system and says whether it agreed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace support {

// One logical processor: its group of 64 and its number in the group. Its
// number across groups is group * 64 + number.
struct CpuEntry {
    std::uint16_t group = 0;
    std::uint8_t number = 0;
    bool operator==(const CpuEntry&) const = default;
};

enum class CacheType : std::uint8_t { Unified = 0, Instruction = 1, Data = 2, Trace = 3 };

// One cache and the processors of one group that share it.
struct CacheRecord {
    CacheType type = CacheType::Unified;
    std::uint32_t level = 0;
    std::uint16_t group = 0;
    std::uint64_t mask = 0;
};

struct GroupAffinity {
    std::uint16_t group = 0;
    std::uint64_t mask = 0;
};

// The calling thread's name as debuggers show it. The system may keep only
// its start (never cut inside a UTF-8 sequence); false for an empty name or
// when the system refused.
bool setThreadName(const std::string& name);
// The calling thread's priority: 1 above normal, 2 highest. Raising it may
// need a right the user lacks: false then.
bool setThreadPriority(int level);
// Restricts the calling thread to these processors (numbers across groups);
// false for none or when the system refused.
bool setThreadProcessors(const std::vector<std::uint32_t>& processors);
// The calling thread's affinity within a group.
std::optional<GroupAffinity> threadAffinity(std::uint16_t group);
// The processor the calling thread runs on now.
std::optional<CpuEntry> currentProcessor();
std::size_t logicalProcessors();
// Every cache of the machine with the processors sharing it; empty when the
// query fails.
std::vector<CacheRecord> cacheRecords();

// Cache records from a sysfs cpu folder ("/sys/devices/system/cpu").
std::vector<CacheRecord> cacheRecordsFrom(const std::filesystem::path& cpuRoot);
// The processor numbers of a sysfs list file ("0-3,8,10-11"); none for a
// missing file or a malformed list.
std::vector<std::uint32_t> readCpuList(const std::filesystem::path& file);

}  // namespace support
