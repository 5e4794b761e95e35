// main.dol: 18 section slots (0-6 text, 7-17 data) behind a 0x100-byte header.
#pragma once

#include <vector>

#include "src/recompiler/recompiler.h"
#include "support/dol_header.h"

namespace qvrc {

using Section = support::DolSection;
using support::DolHeader;
using support::kDolHeaderSize;
using support::kDolSlots;
using support::kMaxDolBytes;
using support::readDolHeader;

// Where the console loads an executable (cached MEM1).
inline constexpr u32 kMem1Base = 0x80000000u;
inline constexpr u32 kMem1Bytes = 24u << 20;

class Dol {
public:
    // Throws std::runtime_error for a file that is too small or too large, or
    // whose sections do not fit the file, lie outside MEM1 or overlap.
    explicit Dol(const std::vector<u8>& data);

    const std::vector<u8>& data;
    std::vector<Section> sections;  // non-empty slots in header order
    size_t textCount = 0;           // the first textCount sections are text

    u32 be(size_t off) const;
    // Big-endian word at a guest address; throws "address %08X is outside
    // main.dol" unless all four bytes lie in one section.
    u32 word(u32 addr) const;
    bool has(u32 addr) const;
};

}  // namespace qvrc
