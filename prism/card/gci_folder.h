#pragma once
// A memory card kept as a folder with one GCI file per card file (its
// 64-byte directory entry, then its data blocks). File numbers are positions
// in the loaded list; a deleted file keeps its place until a new one takes it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "prism/card/card_types.h"
#include "prism/card/format.h"
#include "support/file_lock.h"

namespace prism::card {

struct GciEntry {
    DirEntry entry{};
    std::uint64_t fileSize = 0;
    std::string fileName;  // UTF-8, inside the card folder
    bool open = false;
    bool deleted = false;
    bool statusDirty = false;
};

// "{maker}-{game}-{name}.gci" with characters unsafe in file names replaced
// by '_'; empty unless the codes have 4 and 2 characters and the name at
// most 32.
std::string gci_file_name(const char* game, const char* maker, const char* name);
bool gci_name_is_canonical(const std::string& fileName);

class CardGciFolder final : public ICard {
public:
    CardGciFolder() = default;
    ~CardGciFolder() override = default;

    PRISM_CARD_STORE_OVERRIDES

    const std::vector<GciEntry>& entries() const { return entries_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    GciEntry* live(std::int32_t fileNo);
    // The path of the handle's open file once [offset, offset + length) lies
    // in its data and the file opens for writing; otherwise the call's result.
    CardResult dataFile(const FileHandle& handle, std::uint32_t length, std::filesystem::path& path) const;
    int findLive(const char* name) const;

    std::vector<GciEntry> entries_;
    std::filesystem::path folder_;
    CardResult state_ = kCardNoCard;
    std::uint16_t encoding_ = 0;
    char game_[5] = {};
    char maker_[3] = {};
    support::FileLock lock_;
};

}  // namespace prism::card

extern "C" std::size_t CARDGciFileName(const char* game, const char* maker, const char* name, char* buffer,
                                       std::size_t size);
