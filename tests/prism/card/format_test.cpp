// The card format helpers against hand-computed values.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "card_test_util.h"
#include "prism/card/card_log.h"
#include "prism/card/format.h"

namespace {

using namespace prism::card;

TEST(CardChecksum, KnownValues) {
    std::uint8_t zeros[508] = {};
    std::uint16_t s, inv;
    card_checksum(zeros, 254, s, inv);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(inv, 0xFF02);
    // One word of 0xFFFF: the sum comes out as 0xFFFF and is stored as 0; the
    // inverted sum of one zero word is 0xFFFF too.
    std::uint8_t ff[2] = {0xFF, 0xFF};
    card_checksum(ff, 1, s, inv);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(inv, 0);
    std::uint8_t two[4] = {0x12, 0x34, 0x00, 0x01};
    card_checksum(two, 2, s, inv);
    EXPECT_EQ(s, 0x1235);
    EXPECT_EQ(inv, std::uint16_t(0xEDCB + 0xFFFE));
}

TEST(CardBlocks, NewTableAndThreeBlockFile) {
    BlockTable t;
    new_block_table(t, 2048);
    EXPECT_TRUE(checksums_valid(t));
    EXPECT_EQ(t.freeBlocks(), 2043);
    EXPECT_EQ(t.lastAllocated(), 4);
    EXPECT_EQ(allocate_blocks(t, 3, 2048), 5);
    EXPECT_EQ(t.words[5], 6);
    EXPECT_EQ(t.words[6], 7);
    EXPECT_EQ(t.words[7], 0xFFFF);
    EXPECT_EQ(t.lastAllocated(), 7);
    EXPECT_EQ(t.freeBlocks(), 2040);
    // The map word of 4090 is never followed.
    t.words[4090] = 12;
    EXPECT_EQ(next_block(t, 4090), 0xFFFF);
    EXPECT_EQ(next_block(t, 4), 0xFFFF);
    EXPECT_EQ(next_block(t, 6), 7);
}

TEST(CardBlocks, WholeCardCanBeAllocatedAndFreed) {
    // Every one of the 2043 data blocks is usable, the last ten included.
    BlockTable t;
    new_block_table(t, 2048);
    Directory d;
    new_directory(d);
    const int i = new_entry(d, "big", "GQVE", "01");
    ASSERT_EQ(i, 0);
    EXPECT_EQ(allocate_blocks(t, 2033, 2048), 5);
    EXPECT_EQ(t.freeBlocks(), 10);
    const std::uint16_t rest = allocate_blocks(t, 10, 2048);
    EXPECT_EQ(rest, 2038);
    EXPECT_EQ(t.lastAllocated(), 2047);
    EXPECT_EQ(t.freeBlocks(), 0);
    EXPECT_EQ(allocate_blocks(t, 1, 2048), 0xFFFF);
    d.entries[i].firstBlock = rest;
    d.entries[i].blockCount = 10;
    free_file(d, t, i);
    EXPECT_EQ(t.freeBlocks(), 10);
    EXPECT_FALSE(d.entries[i].in_use());
    // The search wraps to the start after the last allocated block.
    EXPECT_EQ(allocate_blocks(t, 2, 2048), 2038);
}

TEST(CardBlocks, FreeingADamagedLoopingChainEnds) {
    BlockTable t;
    new_block_table(t, 2048);
    Directory d;
    new_directory(d);
    const int i = new_entry(d, "loop", "GQVE", "01");
    t.words[5] = 6;
    t.words[6] = 5;  // a loop
    d.entries[i].firstBlock = 5;
    free_file(d, t, i);
    EXPECT_EQ(t.words[5], 0);
    EXPECT_EQ(t.words[6], 0);
}

TEST(CardDirectory, LookupRules) {
    Directory d;
    new_directory(d);
    EXPECT_TRUE(checksums_valid(d));
    EXPECT_EQ(free_entry_count(d), 127);
    const char* name32 = "abcdefghijklmnopqrstuvwxyz012345";
    EXPECT_EQ(new_entry(d, name32, "GQVE", "01"), 0);
    EXPECT_EQ(new_entry(d, "other", "GQVP", "01"), 1);
    EXPECT_EQ(find_entry(d, "GQVE", "01", name32), 0);
    EXPECT_EQ(find_entry(d, "GQVE", "01", (std::string(name32) + "x").c_str()), -1);
    EXPECT_EQ(find_entry(d, "GQVE", "01", "other"), -1);
    EXPECT_EQ(find_entry(d, nullptr, nullptr, "other"), 1);  // codes not given: not compared
    EXPECT_EQ(next_entry_by_codes(d, "GQVP", "01", 0), 1);
    EXPECT_EQ(free_entry_count(d), 125);
    EXPECT_EQ(entry_name(d.entries[0]), name32);
}

TEST(CardEntry, BigEndianRoundTrip) {
    DirEntry e{};
    std::memcpy(e.gameCode, "GQVE", 4);
    std::memcpy(e.makerCode, "01", 2);
    e.bannerFormat = 2;
    set_entry_name(e, "save");
    e.modTime = 0x01020304;
    e.iconAddr = 0x11223344;
    e.iconFormats = 0x5566;
    e.iconSpeeds = 0x7788;
    e.permissions = 4;
    e.copyCount = 9;
    e.firstBlock = 0x0105;
    e.blockCount = 3;
    e.commentAddr = 0xAABBCCDD;
    std::uint8_t raw[64];
    encode_entry(e, raw);
    EXPECT_EQ(raw[0x28], 0x01);
    EXPECT_EQ(raw[0x2B], 0x04);
    EXPECT_EQ(raw[0x36], 0x01);
    EXPECT_EQ(raw[0x37], 0x05);
    EXPECT_EQ(raw[0x3C], 0xAA);
    EXPECT_EQ(std::memcmp(raw + 8, "save\0\0", 6), 0);
    const DirEntry back = decode_entry(raw);
    EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);
}

struct OffsetCase {
    std::uint8_t banner;
    std::uint16_t iconFormats;
    std::uint32_t bannerPalette, icon0, icon1, iconPalette, data;
};

TEST(CardStatusOffsets, Table) {
    const std::uint32_t base = 0x1000;
    const OffsetCase cases[] = {
        // C8 banner: 3072 texel bytes, then a 512-byte palette; one C8 icon.
        {1, 0x0001, base + 3072, base + 3584, base + 4608, base + 4608, base + 5120},
        // RGB5A3 banner, two RGB5A3 icons, no palette.
        {2, 0x000A, base + 6144, base + 6144, base + 8192, kNoAddress, base + 10240},
        // No banner, icon 0 RGB5A3 and icon 1 C8.
        {0, 0x0006, base, base, base + 2048, base + 3072, base + 3584},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(int(c.banner) * 1000 + c.iconFormats);
        DirEntry e{};
        e.iconAddr = base;
        e.bannerFormat = c.banner;
        e.iconFormats = c.iconFormats;
        e.blockCount = 2;
        CardStatus s;
        fill_status(e, s);
        EXPECT_EQ(s.bannerOffset, base);
        EXPECT_EQ(s.bannerPaletteOffset, c.bannerPalette);
        EXPECT_EQ(s.iconOffsets[0], c.icon0);
        EXPECT_EQ(s.iconOffsets[1], c.icon1);
        EXPECT_EQ(s.iconPaletteOffset, c.iconPalette);
        EXPECT_EQ(s.dataOffset, c.data);
        EXPECT_EQ(s.length, 16384u);
    }
    DirEntry none{};
    none.iconAddr = kNoAddress;
    none.commentAddr = 7168;
    CardStatus s;
    fill_status(none, s);
    EXPECT_EQ(s.dataOffset, 7168u + 64);
    EXPECT_EQ(s.bannerOffset, kNoAddress);
    EXPECT_EQ(s.iconOffsets[7], kNoAddress);
}

TEST(CardHeaderFormat, FieldsSerialAndChecksum) {
    CardHeader h;
    format_header(h, 1, 128, 0, 0x0000000123456789ull);
    EXPECT_TRUE(checksums_valid(h));
    EXPECT_EQ(h.sizeMegabits(), 128);
    EXPECT_EQ(h.formatTime(), 0x0000000123456789ull);
    EXPECT_EQ(h.bytes[0x14], 0xFF);
    EXPECT_EQ(h.bytes[0x17], 0x40);
    EXPECT_EQ(h.updateCounter(), 0xFFFF);
    EXPECT_EQ(h.bytes[0x26], 0xFF);
    EXPECT_EQ(h.bytes[0x200], 0xFF);
    // Serial bytes: the slot's flash id plus a generator seeded by the time.
    std::uint64_t x = 0x0000000123456789ull;
    const char* flash = "KESTIN_SLOTB";
    for (int i = 0; i < 12; ++i) {
        x = (x * 1103515245u + 12345u) >> 16;
        EXPECT_EQ(h.bytes[i], std::uint8_t(flash[i] + (x % 256)));
        x = ((x * 1103515245u + 12345u) >> 16) & 0x7FFF;
    }
    std::uint64_t words[4];
    for (int k = 0; k < 4; ++k) {
        words[k] = 0;
        for (int b = 0; b < 8; ++b) words[k] = (words[k] << 8) | h.bytes[8 * k + b];
    }
    EXPECT_EQ(card_serial(h), words[0] ^ words[1] ^ words[2] ^ words[3]);
}

TEST(CardTime, LocalWallClockSince2000) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(card_time_at(946684800), 0u);
    EXPECT_EQ(card_time_at(946684800 + 86400), 86400u);
    // New York in July: UTC-4 with daylight saving.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    const std::int64_t july = 1625140800;  // 2021-07-01 12:00 UTC
    EXPECT_EQ(card_time_at(july), std::uint32_t(july - 4 * 3600 - 946684800));
    const std::int64_t january = 1609502400;  // 2021-01-01 12:00 UTC
    EXPECT_EQ(card_time_at(january), std::uint32_t(january - 5 * 3600 - 946684800));
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// Names from a card folder reach the log: control bytes and broken UTF-8
// are escaped so they cannot drive the terminal, real UTF-8 stays, and a huge
// name is cut.
TEST(CardLog, EchoedNamesArePrintableAndCut) {
    using prism::printable_log_text;
    EXPECT_EQ(printable_log_text("Invalid GCI file size: 'a.gci'"), "Invalid GCI file size: 'a.gci'");
    EXPECT_EQ(printable_log_text("\x1b[2J\x7f\x9b"), "\\x1B[2J\\x7F\\x9B");
    EXPECT_EQ(printable_log_text("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
              "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
    EXPECT_EQ(printable_log_text("\xc3(\xff\xf5\x80\x80\x80"), "\\xC3(\\xFF\\xF5\\x80\\x80\\x80");
    const std::string cut = printable_log_text(std::string(10u << 20, 'n'));
    EXPECT_EQ(cut.size(), 2003u);
    EXPECT_EQ(cut.substr(1997), "nnn...");
    // Each line of the card's module is shown so.
    ct::Capture log;
    prism::log_report(prism::card::kLog, prism::kLogWarning, "Failed to read GCI file '{}'", "\x1b[2J.gci");
    EXPECT_TRUE(log.has("2 Failed to read GCI file '\\x1B[2J.gci'"));
}

}  // namespace
