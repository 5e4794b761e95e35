#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/result.h"

namespace port {

struct DataLocation;

// One system folder that a move back fills through its staging folder.
struct MoveTarget {
    std::filesystem::path folder;
    std::filesystem::path staging;
    bool swapped = false;
};

// Carries out a move request left next to the program, if any.
void runPendingDataMove(DataLocation& location);
// Waits at most 15 s; false when the process still runs.
bool waitForProcessExit(std::uint32_t pid);
// Move the data folders; a success carries a note for the user (folders
// left behind), empty when there is none.
support::Result<std::string> moveDataToPortable(const std::filesystem::path& programDir);
support::Result<std::string> moveDataToSystem(const std::filesystem::path& programDir);
// Copies a file or folder tree, checking each copied file's size. Links are
// copied as links, never followed.
support::Result<> copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace port
