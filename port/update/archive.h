#pragma once
// Unpacking archives with the system's tar (bsdtar here, tar.exe on
// Windows), never with code of our own. An archive is listed first and
// refused unless every entry is a plain file or folder with a safe relative
// name and a bounded size; tar then unpacks it into an empty private folder
// with owners and special permission bits dropped, and every file it wrote is
// checked again on the disk before anyone uses it. A refused archive leaves
// nothing behind. Every failure is a failed support::Result with its text;
// nothing is thrown.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace port::update {

struct UnpackLimits {
    uint64_t maxEntries = 20000;                // files and folders
    uint64_t maxFileBytes = uint64_t(2) << 30;  // one file
    uint64_t maxTotalBytes = uint64_t(8) << 30;
    uint32_t tarTimeoutMs = 10 * 60 * 1000;  // each run of tar
};
// The limits every unpacking uses.
UnpackLimits& unpackLimits();

// Runs `program` with `args` in `workingFolder`, standard output into
// `outputFile` (none when empty), and waits at most `timeoutMs` (0: no
// limit) before it is killed. The exit code; -1 when it could not be started,
// support::kProcessTimedOut when it was killed.
int runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& workingFolder, const std::filesystem::path& outputFile, uint32_t timeoutMs);

// Unpacks an archive (a mod, say) into `destination`, which is made when
// missing and must be empty.
support::Result<> unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& destination);

// Unpacks the update package into the empty staging folder, without the one
// folder that holds everything when there is such a folder.
support::Result<> unpackPackage(const std::filesystem::path& package, const std::filesystem::path& staging);

// The one top folder of a listing (tar -t output: a name a line, "./" in
// front allowed, CR LF line ends accepted), or empty when entries lie at the
// top or under different folders.
std::string packageTopFolder(std::string_view listing);

}  // namespace port::update
