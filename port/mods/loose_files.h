#pragma once
// Loose game files from texture packs: a pack's pack.ini may name, in its
// files= line, a folder of the pack laid out like the disc. The enabled
// packs' folders become one table that answers the game's disc opens in
// place of the disc's files (the pack that sorts last wins a path, as it does
// a texture). The table is rebuilt by every registration of the packs.
//
// A disc path matches a file when it equals "/" + the file's path below the
// folder, ASCII letters compared without case; the game's path is used as
// it is (only paths that begin with "/" can match). Identifiers carry the
// table's generation, so one handed out before a rebuild is no longer served.
// One mutex guards the table and the one open stream all reads share.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "port/providers/virtual_file.h"

namespace port::texturePacks {

// The disc path a file of a loose-file folder stands for: "/" + its path
// below the folder, "/" between names, ASCII upper case lowered.
std::string looseFileKey(const std::filesystem::path& relative);

// The loose-file folder a files= value names inside the pack folder; empty
// for an empty value, and for one that is absolute, holds "..", a drive or a
// backslash, or leads out of the pack (through a link as well).
std::filesystem::path looseFileFolder(const std::filesystem::path& packFolder, const std::string& value);

// Rebuilds the table from the enabled packs (folder names, ascending).
void rebuildLooseFiles(const std::vector<std::string>& enabledFolders);

// The provider's four operations.
providers::VirtualFileId openLooseFile(const char* path);
bool isLooseFileId(providers::VirtualFileId id);
std::int32_t looseFileSize(providers::VirtualFileId id);
std::int32_t readLooseFile(providers::VirtualFileId id, void* destination, std::int32_t length, std::int32_t offset);

// The provider record for the DVD layer's loose-file slot.
const providers::VirtualFileProvider& looseFileProvider();

// The files of the table: disc path key and host file, in table order.
struct LooseFileEntry {
    std::string key;
    std::filesystem::path hostPath;
    std::uint32_t size = 0;
};
std::vector<LooseFileEntry> looseFiles();

}  // namespace port::texturePacks
