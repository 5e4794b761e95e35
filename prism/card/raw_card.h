#pragma once
// A memory card kept as one raw card image file. The five system blocks live
// in memory; data is read from and written to the image directly; every
// change of the image goes through a temporary copy renamed over it.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "prism/card/card_io.h"
#include "prism/card/card_types.h"
#include "prism/card/format.h"

namespace prism::card {

// The image path, and whether it opened for reading and writing.
struct StoreFileRef {
    std::filesystem::path path;
    bool writable = false;

    void make(const std::filesystem::path& p, bool create = false);
    bool valid() const { return !path.empty() && writable; }
    bool read_at(std::int64_t offset, void* dst, std::size_t n) const;
    bool write_at(std::int64_t offset, const void* src, std::size_t n) const;
};

class CardRawFile final : public ICard {
public:
    CardRawFile();
    ~CardRawFile() override;

    PRISM_CARD_STORE_OVERRIDES

    // Permission bits of a file: bit 2 as stored, bits 3 and 4 stored inverted.
    bool permission(const FileHandle& handle, int bit);
    void set_permission(const FileHandle& handle, int bit, bool on);

    // For the image tools: the current directory's entry i (null when out of
    // range), and replacing it (committed like any change).
    const DirEntry* entry(int index);
    CardResult replace_entry(int index, const DirEntry& e);
    std::uint16_t block_count() const { return blockCount_; }
    std::uint16_t free_blocks();

    void repair_legacy_image();

private:
    CardResult prepare();
    void commit(const Directory& d, const BlockTable& t);
    bool write_system_blocks(AtomicFile& w);
    bool nullHandle(const FileHandle& h) const;
    CardResult deleteAt(std::int32_t index);
    Directory& dir() { return dirs_[curDir_]; }
    BlockTable& table() { return tables_[curTable_]; }

    CardHeader header_;
    std::filesystem::path path_;
    StoreFileRef ref_;
    Directory dirs_[2];
    BlockTable tables_[2];
    int curDir_ = 1;
    int curTable_ = 1;
    std::uint16_t blockCount_ = 2048;
    char game_[5] = {};
    char maker_[3] = {};
    bool dirty_ = false;
    bool prepared_ = false;
    bool loadFailed_ = false;  // the image exists but its system blocks could not be read
    support::FileLock lock_;
};

}  // namespace prism::card

// Image tools on a card image file (UTF-8 paths); none is used by the API.
extern "C" {
typedef void (*CARDRawFileCallback)(const std::uint8_t* entry64, void* user);
int CARDRawForEachFile(const char* path, const char* game, const char* maker, CARDRawFileCallback callback, void* user);
std::size_t CARDRawExportGci(const char* path, const char* game, const char* maker, const char* name, std::uint8_t* out,
                             std::size_t capacity);
int CARDRawImportGci(const char* path, const std::uint8_t* data, std::size_t size, int replace);
int CARDRawDeleteFile(const char* path, const char* game, const char* maker, const char* name);
}
