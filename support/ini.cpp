/*
 * Splits INI text into entries in one forward pass without copying: section, key and value are
 * views into the text, so a callback must copy what it keeps. For a file, they point into bytes
 * that are gone once readIniFile returns.
 */
#include "support/ini.h"

#include "support/regular_file.h"

namespace support {

void readIni(std::string_view text, const std::function<void(const IniEntry&)>& entry,
             std::vector<std::size_t>* unread) {
    std::string_view section;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // For "[a]b" close is 2, so the length is 1 and the name is "a"; what follows the
            // bracket is dropped.
            section = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            if (unread) unread->push_back(number);
            continue;
        }
        // Nothing is trimmed: "a = b=c" gives the key "a " and the value " b=c".
        entry(IniEntry{section, line.substr(0, eq), line.substr(eq + 1), number});
    }
}

bool readIniFile(const std::filesystem::path& path, const std::function<void(const IniEntry&)>& entry,
                 std::string* error) {
    const FileRead file = readRegularFile(path, kIniFileLimit);
    if (!file) {
        // A missing file clears error, which lets a caller tell it from a failed read.
        if (error) *error = file.outcome == FileRead::kMissing ? std::string() : file.error;
        return false;
    }
    readIni(file.bytes, entry);
    return true;
}

}  // namespace support
