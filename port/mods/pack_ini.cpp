#include "port/mods/pack_ini.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "support/regular_file.h"

namespace port::packs {

std::vector<std::string> readPackIni(const std::filesystem::path& packFolder) {
    std::vector<std::string> lines;
    // A few lines of text: a pipe, a device or a huge file in its place is
    // no pack.ini (and is never waited on or read to its end).
    constexpr std::uint64_t kPackIniLimit = 1u << 20;
    std::istringstream in(support::readRegularFile(packFolder / "pack.ini", kPackIniLimit).bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<std::string> firstValue(const std::vector<std::string>& lines, std::string_view key) {
    for (const std::string& l : lines)
        if (l.compare(0, key.size(), key) == 0) return l.substr(key.size());
    return std::nullopt;
}

std::optional<std::string> lastValue(const std::vector<std::string>& lines, std::string_view key) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->compare(0, key.size(), key) == 0) return it->substr(key.size());
    return std::nullopt;
}

int leadingNumber(const std::string& value) {
    // atoi's reading, without its undefined overflow.
    const long long v = std::strtoll(value.c_str(), nullptr, 10);
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

std::string withoutCarriageReturns(std::string value) {
    std::erase(value, '\r');
    return value;
}

bool isValidFolderName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (char c : name) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace port::packs
