#pragma once
// The one reader of the program's INI files (settings.ini, install.ini,
// last_run_state.ini).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct IniEntry {
    std::string_view section;  // empty before the first "[name]"
    std::string_view key;
    std::string_view value;  // everything after the first '='
    std::size_t line = 0;    // from 1
};

// Calls `entry` for every key=value line of `text`. Lines end in LF or CRLF;
// a UTF-8 byte order mark at the start of a line is passed over; a line
// starting with ';' or '#' is a comment; "[name]" starts a section (without
// its ']' the name runs to the end of the line); other lines without '=' say
// nothing; with `unread` set, their line numbers are noted there.
void readIni(std::string_view text, const std::function<void(const IniEntry&)>& entry,
             std::vector<std::size_t>* unread = nullptr);
// The same for a regular file of at most kIniFileLimit bytes; false when it
// cannot be read (nothing is called), with the reason in `error` unless the
// file is simply missing.
inline constexpr std::uint64_t kIniFileLimit = 1u << 20;
bool readIniFile(const std::filesystem::path& path, const std::function<void(const IniEntry&)>& entry,
                 std::string* error = nullptr);

}  // namespace support
