#pragma once
// pack.ini: the text file of a pack folder, one "key=value" a line. A key
// counts only at the very start of a line, in its exact case; LF and CR LF
// line ends both work. What each key means is its reader's business (the
// texture packs take the first name= and the last of the others).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace port::packs {

// The lines of a pack folder's pack.ini (a trailing CR cut off each); none
// when the file is missing or cannot be opened.
std::vector<std::string> readPackIni(const std::filesystem::path& packFolder);

// The rest of the first or the last line that starts with `key` (which
// ends in "="); none when no line does.
std::optional<std::string> firstValue(const std::vector<std::string>& lines, std::string_view key);
std::optional<std::string> lastValue(const std::vector<std::string>& lines, std::string_view key);
// The leading decimal number of a value, as atoi reads it (0 when none).
int leadingNumber(const std::string& value);
// The value without any CR characters.
std::string withoutCarriageReturns(std::string value);

// A pack folder's name: 1 to 40 ASCII letters, digits, "_" or "-". No other
// name is listed, enabled, deleted or stored.
bool isValidFolderName(std::string_view name);

}  // namespace port::packs
