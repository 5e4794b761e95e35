#pragma once
// File operations of the updater: names inside the install folder, the
// containment test every deletion and install passes, and the system
// services behind them (update_files_posix.cpp, update_files_win32.cpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/result.h"

namespace port::update {

// `folder` joined with a relative name that uses "/" between folders.
std::filesystem::path joinRelative(const std::filesystem::path& folder, std::string_view relative);
// The path below `folder` as display text with "/" between folders.
std::string relativeText(const std::filesystem::path& folder, const std::filesystem::path& path);

// Whether `path` lies below `folder`: lexically (normalised, no ".." left,
// folder components compared as the file system compares names), and on the
// disk, where no folder between the two that exists is a link, so nothing
// written or deleted there can land outside.
bool isInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

// A file that is neither a folder nor a link (nor a junction); `ec` holds
// the error of reading its type.
bool isPlainFile(const std::filesystem::path& path, std::error_code& ec);
// The whole of a regular file of at most kUpdateFileLimit bytes, unchanged;
// false when it cannot be read (missing, a pipe or a device, larger).
inline constexpr std::uint64_t kUpdateFileLimit = std::uint64_t(64) << 20;
bool readWholeFile(const std::filesystem::path& path, std::string& out);
// Removes a file or a folder with everything in it; errors are ignored.
void removeQuietly(const std::filesystem::path& path);
bool pathExists(const std::filesystem::path& path);

std::string toLower(std::string_view text);
// The lines of a text split at line feeds, one carriage return at the end of
// each removed.
std::vector<std::string_view> textLines(std::string_view text);

// The system services.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t number = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The file itself, not what a link points at.
bool fileIdentity(const std::filesystem::path& path, FileIdentity& out);
// A second name for a file (a hard link); false where the file system has
// none, and the caller moves the file instead.
bool linkFile(const std::filesystem::path& existing, const std::filesystem::path& name, std::error_code& ec);
// Renames, replacing a file of the new name in one step.
bool renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);
// The system's text for an error.
std::string systemErrorText(const std::error_code& ec);
// Whether file names differ only in case on this system's file systems.
bool namesIgnoreCase();
// The tar program the updater unpacks with, or why there is none.
support::Result<std::filesystem::path> tarTool();

}  // namespace port::update
