// The system-free part of the thread services: the sysfs files that list
// processors and caches.
#include "support/thread_services.h"

#include <fstream>
#include <set>
#include <stdexcept>
#include <tuple>

namespace support {

namespace fs = std::filesystem;

namespace {

// Processor numbers past this are taken for a broken list.
constexpr unsigned long kMaxProcessors = 4096;

// A file that cannot be opened gives an empty string, which the callers below treat as no data.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// "0-3,8,10-11" to processor numbers; nothing for a malformed list.
std::vector<std::uint32_t> parseCpuList(const std::string& text) {
    std::vector<std::uint32_t> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(pos, end - pos);
        // Steps over the comma; after the last part this lands past the end and stops the loop.
        pos = end + 1;
        if (part.empty()) continue;
        try {
            std::size_t used = 0;
            // stoul stops at the first character that is no digit and stores its position in used.
            // For "10-11" lo is 10 and used is 2, where the '-' must stand, and hi is read from
            // position 3. A part without a range keeps hi equal to lo.
            const unsigned long lo = std::stoul(part, &used);
            unsigned long hi = lo;
            if (used < part.size()) {
                if (part[used] != '-') return {};
                hi = std::stoul(part.substr(used + 1));
            }
            // Checked before the loop, so a huge number in a broken list cannot fill memory.
            // Returning {} also drops the numbers of earlier parts.
            if (hi < lo || hi >= kMaxProcessors) return {};
            for (unsigned long c = lo; c <= hi; ++c) out.push_back(std::uint32_t(c));
        } catch (const std::exception&) {
            return {};
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint32_t> readCpuList(const fs::path& file) { return parseCpuList(firstLine(file)); }

std::vector<CacheRecord> cacheRecordsFrom(const fs::path& root) {
    // A shared cache is listed under each processor that shares it, so the same group, level, type
    // and mask turn up repeatedly; only the first becomes a record.
    std::set<std::tuple<std::uint16_t, std::uint32_t, std::uint8_t, std::uint64_t>> seen;
    std::vector<CacheRecord> out;
    std::error_code ec;
    for (fs::directory_iterator cpu(root, ec), end; !ec && cpu != end; cpu.increment(ec)) {
        const std::string dir = cpu->path().filename().string();
        // Takes "cpu0" or "cpu12" and passes over neighbours such as "cpufreq", as well as a bare
        // "cpu".
        if (dir.size() < 4 || dir.compare(0, 3, "cpu") != 0 ||
            dir.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        // A separate error code, so a processor without a cache folder is skipped and the outer
        // loop goes on.
        std::error_code ec2;
        for (fs::directory_iterator idx(cpu->path() / "cache", ec2), end2; !ec2 && idx != end2; idx.increment(ec2)) {
            if (idx->path().filename().string().rfind("index", 0) != 0) continue;
            const std::string type = firstLine(idx->path() / "type");
            const std::string level = firstLine(idx->path() / "level");
            CacheType kind;
            if (type == "Unified") kind = CacheType::Unified;
            else if (type == "Data") kind = CacheType::Data;
            else if (type == "Instruction") kind = CacheType::Instruction;
            else continue;
            std::uint32_t lv = 0;
            try {
                lv = std::uint32_t(std::stoul(level));
            } catch (const std::exception&) {
                continue;
            }
            // One record per group the cache spans, as processor groups have it.
            std::vector<std::pair<std::uint16_t, std::uint64_t>> groups;
            for (std::uint32_t c : readCpuList(idx->path() / "shared_cpu_list")) {
                // Processor 70 falls in group 1 (70 / 64) and sets bit 6 (70 % 64) of that group's
                // mask. A cache shared by 0-3 and 64-67 ends as two records, each with mask 0xF.
                // An empty list makes no group and so no record.
                const std::uint16_t g = std::uint16_t(c / 64);
                auto it = groups.begin();
                while (it != groups.end() && it->first != g) ++it;
                if (it == groups.end()) it = groups.insert(groups.end(), {g, 0});
                it->second |= std::uint64_t(1) << (c % 64);
            }
            for (const auto& [g, mask] : groups)
                if (seen.insert({g, lv, std::uint8_t(kind), mask}).second)
                    out.push_back(CacheRecord{kind, lv, g, mask});
        }
    }
    return out;
}

}  // namespace support
