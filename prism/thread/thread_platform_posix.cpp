// Linux side of the thread services: pthread names and affinity, the
// current CPU, and the cache topology from sysfs.
#include <pthread.h>
#include <sched.h>

#include <fstream>
#include <set>
#include <tuple>

#include "prism/thread/thread_platform.h"

namespace prism::platform {

namespace fs = std::filesystem;

namespace {

// The system keeps at most 15 bytes of a thread name.
constexpr std::size_t kNameBytes = 15;

// A file that cannot be opened gives an empty line rather than an error. The cache scan copes with
// that: an empty type or level skips the cache, and an empty CPU list yields no record.
std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// "0-3,8,10-11" to CPU numbers; nothing for a malformed list.
std::vector<unsigned> parse_cpu_list(const std::string& text) {
    std::vector<unsigned> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(pos, end - pos);
        pos = end + 1;
        // Stray commas, such as a trailing one, are tolerated.
        if (part.empty()) continue;
        try {
            std::size_t used = 0;
            // stoul stops at the first non-digit and reports how far it got: for "8-11" lo is 8
            // and used is 1, so part[1] must be the dash and the rest is the upper end.
            const unsigned long lo = std::stoul(part, &used);
            unsigned long hi = lo;
            if (used < part.size()) {
                if (part[used] != '-') return {};
                hi = std::stoul(part.substr(used + 1));
            }
            // The upper bound keeps a corrupt range from filling memory and every number within
            // what cpu_set_t can hold.
            if (hi < lo || hi >= CPU_SETSIZE) return {};
            for (unsigned long c = lo; c <= hi; ++c) out.push_back(unsigned(c));
        } catch (const std::exception&) {
            return {};
        }
    }
    return out;
}

}  // namespace

// pthread_setname_np refuses a name longer than 15 bytes plus the terminator, so it is cut first.
// With 14 ASCII bytes followed by a two-byte character, byte 15 is a continuation byte, so the cut
// moves back to 14 and drops the whole character.
bool set_thread_description(const std::string& name) {
    std::string cut = name.substr(0, kNameBytes);
    // Never end inside a UTF-8 sequence.
    if (name.size() > kNameBytes)
        while (!cut.empty() && (static_cast<unsigned char>(name[cut.size()]) & 0xC0) == 0x80) cut.pop_back();
    // Reached for an empty name; the thread then keeps the name it had.
    if (cut.empty()) return false;
    return pthread_setname_np(pthread_self(), cut.c_str()) == 0;
}

// CPU 70 becomes group 1, number 6. The thread may move to another CPU right after the call unless
// it is pinned.
std::optional<CpuEntry> current_processor() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return std::nullopt;
    return CpuEntry{uint16_t(cpu / 64), uint8_t(cpu % 64)};
}

// Walks cpuN/cache/indexM below the root and turns each cache into records of type, level and
// processor mask. Entries that cannot be read or understood are skipped, so the result may be
// partial. The root is a parameter, so any folder laid out this way can be read.
std::vector<CacheRecord> cache_records_from(const fs::path& root) {
    // A shared cache appears under every CPU that uses it: a level 3 cache of 8 CPUs is listed 8
    // times. This set reduces those listings to one record.
    std::set<std::tuple<uint16_t, uint32_t, uint8_t, uint64_t>> seen;
    std::vector<CacheRecord> out;
    std::error_code ec;
    for (fs::directory_iterator cpu(root, ec), end; !ec && cpu != end; cpu.increment(ec)) {
        const std::string dir = cpu->path().filename().string();
        // Accepts "cpu" followed by digits only, which leaves out neighbours such as "cpufreq" and
        // "cpuidle".
        if (dir.size() < 4 || dir.compare(0, 3, "cpu") != 0 ||
            dir.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        // A separate error code, so a CPU without a cache folder is passed over without ending the
        // outer walk.
        std::error_code ec2;
        for (fs::directory_iterator idx(cpu->path() / "cache", ec2), end2; !ec2 && idx != end2; idx.increment(ec2)) {
            if (idx->path().filename().string().rfind("index", 0) != 0) continue;
            const std::string type = first_line(idx->path() / "type");
            const std::string level = first_line(idx->path() / "level");
            CacheType kind;
            if (type == "Unified") kind = CacheType::Unified;
            else if (type == "Data") kind = CacheType::Data;
            else if (type == "Instruction") kind = CacheType::Instruction;
            else continue;
            uint32_t lv = 0;
            try {
                lv = uint32_t(std::stoul(level));
            } catch (const std::exception&) {
                continue;
            }
            // One record per group the cache spans, as the processor groups of
            // the other system have it.
            std::vector<std::pair<uint16_t, uint64_t>> groups;
            // A list of "0-95" splits into group 0 with all 64 bits set and group 1 with the low
            // 32. A malformed list produces no group and so no record.
            for (unsigned c : parse_cpu_list(first_line(idx->path() / "shared_cpu_list"))) {
                const uint16_t g = uint16_t(c / 64);
                auto it = groups.begin();
                while (it != groups.end() && it->first != g) ++it;
                if (it == groups.end()) it = groups.insert(groups.end(), {g, 0});
                it->second |= uint64_t(1) << (c % 64);
            }
            // The type is part of the key, so level 1 data and instruction caches with the same
            // mask stay separate records.
            for (const auto& [g, mask] : groups)
                if (seen.insert({g, lv, uint8_t(kind), mask}).second) out.push_back(CacheRecord{kind, lv, g, mask});
        }
    }
    return out;
}

std::vector<CacheRecord> cache_records() { return cache_records_from("/sys/devices/system/cpu"); }

// Reads the whole CPU set and keeps the 64 bits of one group. A group outside the set, or one the
// thread may not use, gives a zero mask, not nullopt; nullopt means the query itself failed.
std::optional<GroupAffinity> thread_affinity(uint16_t group) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return std::nullopt;
    GroupAffinity a;
    a.group = group;
    for (unsigned n = 0; n < 64; ++n)
        if (group * 64u + n < CPU_SETSIZE && CPU_ISSET(group * 64u + n, &set)) a.mask |= uint64_t(1) << n;
    return a;
}

// Replaces the thread's whole affinity, so CPUs of other groups are no longer allowed afterwards.
bool set_thread_affinity(const GroupAffinity& a) {
    cpu_set_t set;
    CPU_ZERO(&set);
    bool any = false;
    for (unsigned n = 0; n < 64; ++n)
        if ((a.mask & (uint64_t(1) << n)) && a.group * 64u + n < CPU_SETSIZE) {
            CPU_SET(a.group * 64u + n, &set);
            any = true;
        }
    // An empty set is refused here without a system call; bits beyond CPU_SETSIZE do not count
    // towards it.
    return any && pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

}  // namespace prism::platform
