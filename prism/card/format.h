#pragma once
// The console's memory-card format: a raw image is the whole card (header,
// two directory copies, two block-table copies, then data blocks); a GCI file
// is one card file, its 64-byte directory entry followed by its blocks. All
// multi-byte values are big-endian on disk; these records keep them in host
// order and convert a whole block at a time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "prism/card/card_types.h"

namespace prism::card {

inline constexpr std::uint32_t kBlockSize = 8192;
inline constexpr int kDirEntryCount = 127;
inline constexpr std::uint16_t kNoBlock = 0xFFFF;
inline constexpr std::uint16_t kFirstDataBlock = 5;
inline constexpr std::uint16_t kDefaultMegabits = 128;
inline constexpr std::uint32_t kMegabitBytes = 131072;  // 16 blocks
inline constexpr std::uint32_t kNoAddress = 0xFFFFFFFF;

// 64-byte directory entry; first game-code byte 0xFF marks a free entry.
struct DirEntry {
    std::uint8_t gameCode[4];
    std::uint8_t makerCode[2];
    std::uint8_t unused;
    std::uint8_t bannerFormat;
    std::uint8_t fileName[32];
    std::uint32_t modTime;
    std::uint32_t iconAddr;
    std::uint16_t iconFormats;
    std::uint16_t iconSpeeds;
    std::uint8_t permissions;
    std::uint8_t copyCount;
    std::uint16_t firstBlock;
    std::uint16_t blockCount;
    std::uint16_t reserved;
    std::uint32_t commentAddr;

    bool in_use() const { return gameCode[0] != 0xFF; }
};
static_assert(sizeof(DirEntry) == 64, "directory entry is 64 bytes");

void encode_entry(const DirEntry& e, std::uint8_t out[64]);
DirEntry decode_entry(const std::uint8_t in[64]);
DirEntry free_entry();
// The name up to its first zero byte, at most 32 bytes.
std::string entry_name(const DirEntry& e);
// Sets the 32-byte name field: zero-padded, cut at 32 bytes.
void set_entry_name(DirEntry& e, const char* name);

struct Directory {
    DirEntry entries[kDirEntryCount];
    std::uint8_t padding[58];
    std::uint16_t updateCounter;
    std::uint16_t checksum;
    std::uint16_t checksumInv;
};
static_assert(sizeof(Directory) == kBlockSize, "directory is one block");

// Words: 0 checksum, 1 inverted, 2 update counter, 3 free blocks, 4 last
// allocated, 5.. the map (0 free, 0xFFFF last block, else the next block).
struct BlockTable {
    std::uint16_t words[kBlockSize / 2];
    std::uint16_t& checksum() { return words[0]; }
    std::uint16_t& checksumInv() { return words[1]; }
    std::uint16_t& updateCounter() { return words[2]; }
    std::uint16_t& freeBlocks() { return words[3]; }
    std::uint16_t& lastAllocated() { return words[4]; }
    std::uint16_t freeBlocks() const { return words[3]; }
    std::uint16_t lastAllocated() const { return words[4]; }
    std::uint16_t updateCounter() const { return words[2]; }
};
static_assert(sizeof(BlockTable) == kBlockSize, "block table is one block");

// Block 0, kept as its big-endian bytes with field accessors.
struct CardHeader {
    std::uint8_t bytes[kBlockSize];
    std::uint64_t formatTime() const;
    std::uint16_t sizeMegabits() const;
    std::uint16_t encoding() const;
    std::uint16_t updateCounter() const;
    std::uint16_t checksum() const;
    std::uint16_t checksumInv() const;
};

// Sum and inverted sum of n big-endian 16-bit words; 0xFFFF is stored as 0.
void card_checksum(const std::uint8_t* be, std::size_t words, std::uint16_t& sum, std::uint16_t& inverted);

// Local wall-clock seconds since 2000-01-01 00:00.
std::uint32_t card_time();
std::uint32_t card_time_at(std::int64_t unixSeconds);

bool valid_card_size(std::uint16_t megabits);

// Whole-block conversions.
void encode_directory(const Directory& d, std::uint8_t out[kBlockSize]);
void decode_directory(const std::uint8_t in[kBlockSize], Directory& d);
void encode_block_table(const BlockTable& t, std::uint8_t out[kBlockSize]);
void decode_block_table(const std::uint8_t in[kBlockSize], BlockTable& t);

// New blocks as a fresh card has them.
void new_directory(Directory& d);
void new_block_table(BlockTable& t, std::uint16_t cardBlocks);
void update_checksums(Directory& d);
void update_checksums(BlockTable& t);
void update_checksums(CardHeader& h);
bool checksums_valid(const Directory& d);
bool checksums_valid(const BlockTable& t);
bool checksums_valid(const CardHeader& h);

// Builds a formatted header: serial bytes from the slot's flash id, time,
// size, encoding, checksums.
void format_header(CardHeader& h, std::uint32_t slot, std::uint16_t megabits, std::uint16_t encoding,
                   std::uint64_t formatTime);
void serial_bytes(std::uint64_t formatTime, std::uint32_t slot, std::uint8_t out[12]);
// XOR of the four big-endian 64-bit words of header bytes 0-31.
std::uint64_t card_serial(const CardHeader& h);

// Block chains.
std::uint16_t next_block(const BlockTable& t, std::uint16_t block);
std::uint16_t find_free_block(const BlockTable& t, std::uint16_t limit, std::uint16_t start);
// Allocates a chain of count blocks; the first block, or kNoBlock (the table
// is then unusable and must be thrown away).
std::uint16_t allocate_blocks(BlockTable& t, std::uint16_t count, std::uint16_t cardBlocks);
// Frees the chain of entry `index` and clears the entry.
void free_file(Directory& d, BlockTable& t, int index);

// Directory lookups. Codes are compared only when they have their full
// length (4 and 2 characters); names on their first 32 bytes.
int find_entry(const Directory& d, const char* game, const char* maker, const char* name);
int next_entry_by_codes(const Directory& d, const char* game, const char* maker, int from);
int new_entry(Directory& d, const char* name, const char* game, const char* maker);
int free_entry_count(const Directory& d);
bool entry_matches(const DirEntry& e, const char* game, const char* maker, const char* name);

// Status record from an entry, and back (only the fields the game may set).
void fill_status(const DirEntry& e, CardStatus& s);
void apply_status(DirEntry& e, const CardStatus& s);

}  // namespace prism::card
