#pragma once
#include <filesystem>

namespace port {

inline constexpr const char* kOldSystemFolderName = "Quellhaven PC";

// True when the folder can be listed and holds nothing but run logs.
bool holdsOnlyLauncherLogs(const std::filesystem::path& folder);
// Moves the data of an earlier release's folder under `base` to the current
// name, never overwriting data.
void migrateInstallFolder(const std::filesystem::path& base);

}  // namespace port
