#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "support/path_text.h"
#include "support/result.h"

namespace port {

// The form of a path every file operation of the port uses: absolute and
// normalised (with the extended-length prefix where the system needs one).
using support::longPath;
using support::stripLongPathPrefix;
bool longPathsEnabled();

inline constexpr std::size_t kGameFolderLimit = 234;
inline constexpr std::size_t kPlainPathLimit = 259;
inline constexpr std::size_t kDataFolderDepth = 52;

// Fails with the message why the program's folder is too long to run from.
support::Result<> checkGameFolderLength();
support::Result<> gameFolderLengthCheck(const std::string& folderText);
// Fails with the warning that files below the data folder may be too deep.
support::Result<> checkDataFolderLength();
support::Result<> dataFolderLengthCheck(const std::string& folderText, bool longPaths, bool portable);

// Starts the program anew with the same arguments (without --setup and
// --setup-auto; with --setup when asked). Returns only when an explicitly
// given program could not be started.
void restartProgram(bool addSetup, const std::filesystem::path& programPath);
// The argument list of such a restart.
std::vector<std::string> restartArguments(const std::vector<std::string>& current, bool addSetup);

}  // namespace port
