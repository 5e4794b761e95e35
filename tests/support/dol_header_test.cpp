// The DOL header reader every user shares: each slot, the BSS and the entry
// from their fixed places, empty slots included; a short file is no header.
#include "support/dol_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using u32 = std::uint32_t;

void put(std::vector<std::uint8_t>& d, size_t at, u32 v) {
    for (int k = 0; k < 4; ++k) d[at + k] = std::uint8_t(v >> (24 - 8 * k));
}

TEST(DolHeader, FieldsComeFromTheirPlaces) {
    std::vector<std::uint8_t> d(0x100, 0);
    for (u32 i = 0; i < 18; ++i) {
        put(d, 4 * i, 0x1000 + i);             // offsets
        put(d, 0x48 + 4 * i, 0x80003000 + i);  // addresses
        put(d, 0x90 + 4 * i, i == 5 ? 0 : 0x20 + i);
    }
    put(d, 0xD8, 0x80400000);
    put(d, 0xDC, 0x1234);
    put(d, 0xE0, 0x80003100);
    support::DolHeader h;
    ASSERT_TRUE(support::readDolHeader(d.data(), d.size(), h));
    for (u32 i = 0; i < 18; ++i) {
        EXPECT_EQ(h.slots[i].off, 0x1000 + i);
        EXPECT_EQ(h.slots[i].addr, 0x80003000 + i);
        EXPECT_EQ(h.slots[i].size, i == 5 ? 0u : 0x20 + i);
    }
    EXPECT_EQ(h.bssAddr, 0x80400000u);
    EXPECT_EQ(h.bssSize, 0x1234u);
    EXPECT_EQ(h.entry, 0x80003100u);
    EXPECT_FALSE(support::readDolHeader(d.data(), 0xFF, h));
    EXPECT_EQ(h.bssSize, 0u);
    EXPECT_FALSE(support::readDolHeader(nullptr, 0x100, h));
}

// The file length the disc reader takes: the furthest section end, whichever
// slot holds it; a slot without an offset or a size does not count.
TEST(DolHeader, FileSizeIsTheFurthestSectionEnd) {
    struct Case {
        size_t slot;
        u32 off, size;
        std::uint64_t want;
    } cases[] = {
        {0, 0, 0, 0x100},                        // nothing: the header alone
        {3, 0x100, 0x40, 0x140},                 // a text slot
        {17, 0x2000, 0x10, 0x2010},              // the last data slot
        {9, 0, 0x5000, 0x100},                   // a size without an offset
        {9, 0x5000, 0, 0x100},                   // an offset without a size
        {7, 0xFFFFFFF0u, 0x20, 0x100000010ull},  // no 32-bit wrap
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> d(0x100, 0);
        put(d, 4 * c.slot, c.off);
        put(d, 0x90 + 4 * c.slot, c.size);
        put(d, 0x90 + 4 * 8, 0x30);  // slot 8 has a size but no offset
        support::DolHeader h;
        ASSERT_TRUE(support::readDolHeader(d.data(), d.size(), h));
        EXPECT_EQ(support::dolFileSize(h), c.want) << "slot " << c.slot;
    }
    std::vector<std::uint8_t> two(0x100, 0);
    put(two, 0, 0x100), put(two, 0x90, 0x800);        // text 0 ends at 0x900
    put(two, 4 * 10, 0x200), put(two, 0x90 + 40, 8);  // data 3 ends at 0x208
    support::DolHeader h;
    ASSERT_TRUE(support::readDolHeader(two.data(), two.size(), h));
    EXPECT_EQ(support::dolFileSize(h), 0x900u);
}

}  // namespace
