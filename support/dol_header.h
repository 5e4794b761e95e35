#pragma once
// The header of a main.dol: 18 section slots (0-6 text, 7-17 data), the BSS
// and the entry point, in the 0x100 bytes before the sections. The one reader
// of it, for the recompiler, the disc reader and the shell.

#include <cstddef>
#include <cstdint>

namespace support {

struct DolSection {
    std::uint32_t addr = 0;
    std::uint32_t off = 0;  // in the file
    std::uint32_t size = 0;
};

inline constexpr std::size_t kDolSlots = 18;  // 0-6 text, 7-17 data
inline constexpr std::size_t kDolHeaderSize = 0x100;
// The largest executable any reader takes.
inline constexpr std::size_t kMaxDolBytes = std::size_t(32) << 20;

// The header as written: every slot (empty ones too), the BSS and the entry.
struct DolHeader {
    DolSection slots[kDolSlots];
    std::uint32_t bssAddr = 0;
    std::uint32_t bssSize = 0;
    std::uint32_t entry = 0;
};

// False (with an empty header) for fewer than kDolHeaderSize bytes. What a
// slot may hold is for the caller to check.
bool readDolHeader(const std::uint8_t* data, std::size_t size, DolHeader& out);

// The file's length as the header tells it: the furthest end of a slot with
// an offset and a size, and at least the header.
std::uint64_t dolFileSize(const DolHeader& header);

}  // namespace support
