/*
 * Turns the small text files of a report into values: readWholeFile gets the bytes, readKeyValues
 * sorts their lines and valueOf looks up one key.
 */
#include "port/diagnostics/report_files.h"

#include "support/regular_file.h"

namespace port::crash {

KeyValues readKeyValues(std::string_view text) {
    KeyValues out;
    size_t start = 0;
    // With <= an empty text gets one pass over an empty line; end + 1 passes size() after the last
    // line and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the first "=" splits: "a=b=c" gives key a and value "b=c".
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos) {
            const std::string key(line.substr(0, eq));
            std::string value(line.substr(eq + 1));
            if (key == "mod") out.mods.push_back(std::move(value));
            else out.values[key] = std::move(value);
        }
        start = end + 1;
    }
    return out;
}

std::string valueOf(const KeyValues& keyValues, const std::string& key) {
    auto it = keyValues.values.find(key);
    return it == keyValues.values.end() ? std::string() : it->second;
}

std::string readWholeFile(const std::filesystem::path& path) {
    support::FileRead read = support::readRegularFile(path, kReportFileLimit);
    return read ? std::move(read.bytes) : std::string();
}

}  // namespace port::crash
