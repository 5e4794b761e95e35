#pragma once
// What a saved crash report folder holds, as far as sending it needs: the
// folder and id of a report, its key=value files and the byte-exact reading
// of a file. Saving, listing and pruning reports belong to the report store
// of the crash handlers, which builds on these.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace port::crash {

struct SavedReport {
    std::filesystem::path folder;  // holds meta.txt, session.txt, log.txt, sent.txt
    std::string id;                // 16 lower-case hexadecimal digits
};

// key=value lines: LF or CR LF; lines without "=" are skipped; "mod" lines
// collect in order, any other key keeps its last value.
struct KeyValues {
    std::map<std::string, std::string> values;
    std::vector<std::string> mods;
};

KeyValues readKeyValues(std::string_view text);
std::string valueOf(const KeyValues& keyValues, const std::string& key);
// The bytes of a regular file of at most kReportFileLimit bytes; empty when
// it is missing, unreadable, not a regular file or larger.
inline constexpr std::uint64_t kReportFileLimit = std::uint64_t(64) << 20;
std::string readWholeFile(const std::filesystem::path& path);

}  // namespace port::crash
