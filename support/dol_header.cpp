/*
 * Decodes the big-endian header byte by byte, so host byte order and alignment don't matter, and
 * derives the file's length from the slots.
 */
#include "support/dol_header.h"

#include <algorithm>

namespace support {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

}  // namespace

bool readDolHeader(const std::uint8_t* data, std::size_t size, DolHeader& out) {
    // Cleared before the size check, so a failed read leaves no earlier values behind.
    out = DolHeader{};
    if (!data || size < kDolHeaderSize) return false;
    // Three parallel tables of 18 words: offsets at 0, addresses at 0x48, sizes at 0x90. Slot 7's
    // offset is thus at 0x1C.
    for (std::size_t i = 0; i < kDolSlots; i++)
        out.slots[i] = DolSection{be32(data + 0x48 + 4 * i), be32(data + 4 * i), be32(data + 0x90 + 4 * i)};
    out.bssAddr = be32(data + 0xD8);
    out.bssSize = be32(data + 0xDC);
    out.entry = be32(data + 0xE0);
    return true;
}

std::uint64_t dolFileSize(const DolHeader& header) {
    std::uint64_t end = kDolHeaderSize;
    // The sum is 64-bit: offset 0xFFFFFF00 with size 0x200 ends at 0x100000100 instead of wrapping
    // to 0x100.
    for (const DolSection& s : header.slots)
        if (s.off != 0 && s.size != 0) end = std::max(end, std::uint64_t(s.off) + s.size);
    return end;
}

}  // namespace support
