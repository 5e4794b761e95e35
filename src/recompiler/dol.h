// main.dol: 18 section slots (0-6 text, 7-17 data) behind a 0x100-byte header.
#pragma once

#include <vector>

#include "recompiler/recompiler.h"

namespace qvrc {

struct Section {
    u32 addr = 0;
    u32 off = 0;
    u32 size = 0;
};

// Where the console loads an executable (cached MEM1), and the largest
// executable read, the same cap as the disc reader's.
inline constexpr u32 kMem1Base = 0x80000000u;
inline constexpr u32 kMem1Bytes = 24u << 20;
inline constexpr size_t kMaxDolBytes = size_t(32) << 20;

inline constexpr size_t kDolSlots = 18;  // 0-6 text, 7-17 data
inline constexpr size_t kDolHeaderSize = 0x100;

// The header as written: every slot (empty ones too), the BSS and the entry.
struct DolHeader {
    Section slots[kDolSlots];
    u32 bssAddr = 0;
    u32 bssSize = 0;
    u32 entry = 0;
};
// The one reader of a DOL header; false for fewer than kDolHeaderSize bytes.
// What a slot may hold is for the caller to check.
bool readDolHeader(const u8* data, size_t size, DolHeader& out);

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
