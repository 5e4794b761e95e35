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

// The store calls, one line each: ICard declares them pure and every store
// overrides them all, so the list is written once.
#define PRISM_CARD_STORE_CALLS(X)                                                                 \
    X(void, set_codes, (const char* game, const char* maker), )                                   \
    X(CardResult, open_by_number, (std::int32_t fileNo, FileHandle & handle), )                   \
    X(CardResult, find_file, (const char* name, FileHandle& handle), )                            \
    X(CardResult, create_file, (const char* name, std::uint32_t size, FileHandle& handle), )      \
    X(CardResult, close_file, (FileHandle & handle), )                                            \
    X(CardResult, delete_by_number, (std::int32_t fileNo), )                                      \
    X(CardResult, delete_by_name, (const char* name), )                                           \
    X(CardResult, delete_by_info, (const FileHandle& handle), )                                   \
    X(CardResult, rename_file, (const char* oldName, const char* newName), )                      \
    X(CardResult, write_file, (FileHandle & handle, const void* src, std::uint32_t length), )     \
    X(CardResult, read_file, (FileHandle & handle, void* dst, std::uint32_t length), )            \
    X(void, seek_file, (FileHandle & handle, std::int32_t offset, int whence), )                  \
    X(CardResult, get_status, (std::int32_t fileNo, CardStatus & out), )                          \
    X(CardResult, get_status_by_info, (const FileHandle& handle, CardStatus& out), )              \
    X(CardResult, set_status, (std::int32_t fileNo, const CardStatus& in), )                      \
    X(CardResult, set_status_by_info, (const FileHandle& handle, const CardStatus& in), )         \
    X(void, set_game_code, (const char* code), )                                                  \
    X(const char*, get_game_code, (), const)                                                      \
    X(void, set_maker_code, (const char* code), )                                                 \
    X(const char*, get_maker_code, (), const)                                                     \
    X(void, get_serial, (std::uint64_t & serial), )                                               \
    X(void, get_header_checksums, (std::uint16_t & checksum, std::uint16_t & inverted), )         \
    X(std::int32_t, free_space, (std::int32_t & bytes, std::int32_t & entries), )                 \
    X(std::uint16_t, get_encoding, (std::uint16_t & encoding), )                                  \
    X(CardResult, format, (std::uint32_t slot, std::uint16_t megabits, std::uint16_t encoding), ) \
    X(CardResult, flush, (), )                                                                    \
    X(bool, load, (const std::filesystem::path& path), )                                          \
    X(void, unload, (), )                                                                         \
    X(std::filesystem::path, path, (), const)                                                     \
    X(CardResult, check, (), )                                                                    \
    X(ProbeResult, probe, (const std::filesystem::path& path), )
#define PRISM_CARD_PURE_CALL(ret, name, params, qual) virtual ret name params qual = 0;
#define PRISM_CARD_OVERRIDE_CALL(ret, name, params, qual) ret name params qual override;
// In a store's class body: the overrides of every store call.
#define PRISM_CARD_STORE_OVERRIDES PRISM_CARD_STORE_CALLS(PRISM_CARD_OVERRIDE_CALL)

// One card store. The API reaches a slot's card only through this interface.
class ICard {
public:
    virtual ~ICard() = default;
    PRISM_CARD_STORE_CALLS(PRISM_CARD_PURE_CALL)
};

}  // namespace prism::card
