#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace setup {

namespace fs = std::filesystem;

// Two lowercase hex digits per byte, high nibble first, no separators.
std::string hexText(const void* bytes, std::size_t count);
// SHA-1 of a buffer as 40 lowercase hex digits.
std::string sha1Hex(std::string_view bytes);

// The whole of a regular file of at most kWholeFileLimit bytes; any other
// (missing, a pipe, larger) gives "".
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t(64) << 20;
std::string readWholeFile(const fs::path& path);
// Creates or truncates the file and writes the bytes; true on success.
bool writeFile(const fs::path& path, std::string_view bytes);
// First `limit` bytes of a file (the whole file when shorter).
std::string readFileHead(const fs::path& path, std::size_t limit);

// Removes `dir` with everything in it, but only when it lies strictly inside
// `root` once the folders above it are resolved (links included); a link at
// `dir` itself is removed as a link. False when refused or when the removal
// failed; a missing `dir` counts as removed.
bool removeTreeInside(const fs::path& dir, const fs::path& root);

}  // namespace setup
