#pragma once
// Result codes, file records and the store interface shared by the memory-card
// API and its two stores (raw card image, GCI folder).

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace prism::card {

enum CardResult : std::int32_t {
    kCardReady = 0,
    kCardNoCard = -3,
    kCardNoFile = -4,
    kCardIoError = -5,
    kCardBroken = -6,
    kCardExists = -7,
    kCardNoEntry = -8,
    kCardInsSpace = -9,
    kCardRefused = -10,
    kCardLimit = -11,
    kCardNameTooLong = -12,
    kCardFatal = -128,
};

// The API's file info: slot, file number, byte offset.
struct CardFileInfo {
    std::int32_t slot = 0;
    std::int32_t fileNo = -1;
    std::int32_t offset = 0;
};

// What a store works with: file number (-1 none) and byte offset.
struct FileHandle {
    std::int32_t fileNo = -1;
    std::int32_t offset = 0;
};

// The status record handed to the game (host byte order).
struct CardStatus {
    char fileName[32];
    std::uint32_t length;
    std::uint32_t time;
    char gameCode[4];
    char makerCode[2];
    std::uint8_t bannerFormat;
    std::uint8_t pad;
    std::uint32_t iconAddr;
    std::uint16_t iconFormats;
    std::uint16_t iconSpeeds;
    std::uint32_t commentAddr;
    std::uint32_t bannerOffset;
    std::uint32_t bannerPaletteOffset;
    std::uint32_t iconOffsets[8];
    std::uint32_t iconPaletteOffset;
    std::uint32_t dataOffset;
};
static_assert(sizeof(CardStatus) == 108, "status record is 108 bytes");
static_assert(offsetof(CardStatus, bannerOffset) == 0x3C && offsetof(CardStatus, dataOffset) == 0x68,
              "status record layout");

struct ProbeResult {
    std::int32_t result = kCardNoCard;
    std::int32_t memSize = 0;  // megabits
    std::int32_t sectorSize = 0;
};

// One card store. The API reaches a slot's card only through this interface.
class ICard {
public:
    virtual ~ICard() = default;
    virtual void set_codes(const char* game, const char* maker) = 0;
    virtual CardResult open_by_number(std::int32_t fileNo, FileHandle& handle) = 0;
    virtual CardResult find_file(const char* name, FileHandle& handle) = 0;
    virtual CardResult create_file(const char* name, std::uint32_t size, FileHandle& handle) = 0;
    virtual CardResult close_file(FileHandle& handle) = 0;
    virtual CardResult delete_by_number(std::int32_t fileNo) = 0;
    virtual CardResult delete_by_name(const char* name) = 0;
    virtual CardResult delete_by_info(const FileHandle& handle) = 0;
    virtual CardResult rename_file(const char* oldName, const char* newName) = 0;
    virtual CardResult write_file(FileHandle& handle, const void* src, std::uint32_t length) = 0;
    virtual CardResult read_file(FileHandle& handle, void* dst, std::uint32_t length) = 0;
    virtual void seek_file(FileHandle& handle, std::int32_t offset, int whence) = 0;
    virtual CardResult get_status(std::int32_t fileNo, CardStatus& out) = 0;
    virtual CardResult get_status_by_info(const FileHandle& handle, CardStatus& out) = 0;
    virtual CardResult set_status(std::int32_t fileNo, const CardStatus& in) = 0;
    virtual CardResult set_status_by_info(const FileHandle& handle, const CardStatus& in) = 0;
    virtual void set_game_code(const char* code) = 0;
    virtual const char* get_game_code() const = 0;
    virtual void set_maker_code(const char* code) = 0;
    virtual const char* get_maker_code() const = 0;
    virtual void get_serial(std::uint64_t& serial) = 0;
    virtual void get_header_checksums(std::uint16_t& checksum, std::uint16_t& inverted) = 0;
    virtual std::int32_t free_space(std::int32_t& bytes, std::int32_t& entries) = 0;
    virtual std::uint16_t get_encoding(std::uint16_t& encoding) = 0;
    virtual CardResult format(std::uint32_t slot, std::uint16_t megabits, std::uint16_t encoding) = 0;
    virtual CardResult flush() = 0;
    virtual bool load(const std::filesystem::path& path) = 0;
    virtual void unload() = 0;
    virtual std::filesystem::path path() const = 0;
    virtual CardResult check() = 0;
    virtual ProbeResult probe(const std::filesystem::path& path) = 0;
};

}  // namespace prism::card
