#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/path_text.h"

namespace port {

// Where this process keeps the user's files; decided once per process.
struct DataLocation {
    bool portable = false;
    std::filesystem::path portableDir;
    std::filesystem::path programDir;
    bool requested = false;
    bool forcedByEnv = false;
    std::string note;
    std::string moveResult;
    bool moveFailed = false;
};

inline constexpr const char* kSystemFolderName = "Quellhaven Recompiled";
inline constexpr std::uint64_t kMoveSpareBytes = 67108864;

DataLocation& dataLocation();
void chooseDataLocation(DataLocation& location);

std::filesystem::path configDir();
std::filesystem::path dataDir();
// The shader and pipeline caches: QV_CACHE_DIR (made when missing), else
// the data folder.
std::filesystem::path cacheDir();
std::filesystem::path umbravaleDir();
std::filesystem::path systemDataDir(bool create);
// The base under which the per-user folder lies (the user's data home);
// empty when the environment names none.
std::filesystem::path userDataBase();
std::filesystem::path programDir();
std::vector<std::filesystem::path> dataFolderCandidates();

using support::pathText;
using support::utf8Text;
bool canWriteFolder(const std::filesystem::path& folder);
bool programFolderWritable();
std::uint64_t folderSize(const std::filesystem::path& path);
std::uint64_t freeSpace(const std::filesystem::path& path);
std::string formatMegabytes(std::uint64_t bytes);
bool systemFolderUsable(const std::filesystem::path& path);
bool isPortableEntry(const std::filesystem::path& path);

std::string portableMenuText(bool toPortable);
std::string moveDataFolder(bool toPortable);

}  // namespace port
