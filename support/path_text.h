#pragma once
// Paths as every file operation and every message uses them.

#include <filesystem>
#include <string>

namespace support {

// The form of a path every file operation uses: absolute and normalised
// (with the extended-length prefix where the system needs one).
std::filesystem::path longPath(const std::filesystem::path& path);
std::filesystem::path stripLongPathPrefix(const std::filesystem::path& path);
// The path's UTF-8 text as it is, and as a message shows it (no prefix).
std::string utf8Text(const std::filesystem::path& path);
std::string pathText(const std::filesystem::path& path);

}  // namespace support
