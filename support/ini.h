#pragma once
// The one reader of the program's INI files (settings.ini, install.ini,
// last_run_state.ini).

#include <cstddef>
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
// The same for a file; false when it cannot be read (nothing is called).
bool readIniFile(const std::filesystem::path& path, const std::function<void(const IniEntry&)>& entry);

}  // namespace support
