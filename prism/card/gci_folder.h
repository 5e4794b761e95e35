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

    void set_codes(const char* game, const char* maker) override;
    CardResult open_by_number(std::int32_t fileNo, FileHandle& handle) override;
    CardResult find_file(const char* name, FileHandle& handle) override;
    CardResult create_file(const char* name, std::uint32_t size, FileHandle& handle) override;
    CardResult close_file(FileHandle& handle) override;
    CardResult delete_by_number(std::int32_t fileNo) override;
    CardResult delete_by_name(const char* name) override;
    CardResult delete_by_info(const FileHandle& handle) override;
    CardResult rename_file(const char* oldName, const char* newName) override;
    CardResult write_file(FileHandle& handle, const void* src, std::uint32_t length) override;
    CardResult read_file(FileHandle& handle, void* dst, std::uint32_t length) override;
    void seek_file(FileHandle& handle, std::int32_t offset, int whence) override;
    CardResult get_status(std::int32_t fileNo, CardStatus& out) override;
    CardResult get_status_by_info(const FileHandle& handle, CardStatus& out) override;
    CardResult set_status(std::int32_t fileNo, const CardStatus& in) override;
    CardResult set_status_by_info(const FileHandle& handle, const CardStatus& in) override;
    void set_game_code(const char* code) override;
    const char* get_game_code() const override;
    void set_maker_code(const char* code) override;
    const char* get_maker_code() const override;
    void get_serial(std::uint64_t& serial) override;
    void get_header_checksums(std::uint16_t& checksum, std::uint16_t& inverted) override;
    std::int32_t free_space(std::int32_t& bytes, std::int32_t& entries) override;
    std::uint16_t get_encoding(std::uint16_t& encoding) override;
    CardResult format(std::uint32_t slot, std::uint16_t megabits, std::uint16_t encoding) override;
    CardResult flush() override;
    bool load(const std::filesystem::path& path) override;
    void unload() override;
    std::filesystem::path path() const override;
    CardResult check() override;
    ProbeResult probe(const std::filesystem::path& path) override;

    const std::vector<GciEntry>& entries() const { return entries_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    GciEntry* live(std::int32_t fileNo);
    int findLive(const char* name) const;

    std::vector<GciEntry> entries_;
    std::filesystem::path folder_;
    CardResult state_ = kCardNoCard;
    std::uint16_t encoding_ = 0;
    char game_[5] = {};
    char maker_[3] = {};
};

}  // namespace prism::card

extern "C" std::size_t CARDGciFileName(const char* game, const char* maker, const char* name, char* buffer,
                                       std::size_t size);
