// The jukebox's sequence table from synthetic archives (good, short, lying,
// without their block) and the bank-select patch in guest memory.
#include "src/recomp/console/audio/jukebox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/recomp/console/audio/jai_archive.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using jai_test::archive;

TEST(JukeboxTable, EntriesInFileOrderWithTheirFirstTwin) {
    const Bytes b = archive({{"se_all", 0x0, 0x2200},
                             {"bgm_title", 0x2200, 0x800},
                             {"bgm_hall", 0x2A00, 0x900},
                             {"bgm_title_b", 0x2200, 0x800},
                             {"silence", 0x3300, 0x20},
                             {"fourteen_bytes", 0x3320, 0x400}});
    const auto t = recomp::audio::jukebox::parseSequenceTable(b.data(), b.size());
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].id, 0u);
    EXPECT_EQ(t[0].name, "se_all");
    EXPECT_EQ(t[0].size, 0x2200u);
    EXPECT_EQ(t[1].offset, 0x2200u);
    EXPECT_EQ(t[3].sameAs, 1) << "the first earlier entry with that offset";
    EXPECT_EQ(t[1].sameAs, -1);
    EXPECT_EQ(t[5].name, "fourteen_bytes") << "a name without its end stops after 14 bytes";
}

TEST(JukeboxTable, HostileArchivesAreCutOrRefused) {
    // No block, a block too near the end, a block off the 4-byte grid.
    Bytes none(200, 0);
    EXPECT_TRUE(recomp::audio::jukebox::parseSequenceTable(none.data(), none.size()).empty());
    Bytes tail(64, 0);
    std::memcpy(&tail[40], "BARC----", 8);
    EXPECT_TRUE(recomp::audio::jukebox::parseSequenceTable(tail.data(), tail.size()).empty());
    Bytes odd = archive({{"a", 0, 1}}, 0x40);
    odd.insert(odd.begin(), 0);  // the block now starts at 0x41
    EXPECT_TRUE(recomp::audio::jukebox::parseSequenceTable(odd.data(), odd.size()).empty());
    EXPECT_TRUE(recomp::audio::jukebox::parseSequenceTable(nullptr, 100).empty());

    // A count that lies: the list ends where the file does, and says so.
    Bytes lying = archive({{"a", 0, 0x40}, {"b", 0x40, 0x40}, {"c", 0x80, 0x40}}, 0x40, 0xFFFFFFFF);
    lying.resize(lying.size() - 10);  // the last entry passes the end
    testing::internal::CaptureStdout();
    const auto t = recomp::audio::jukebox::parseSequenceTable(lying.data(), lying.size());
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NE(log.find("[jukebox] /AudioRes/JaiInit.aaf announces 4294967295 sequences; the file holds 2, the list "
                       "ends there"),
              std::string::npos)
        << log;

    // Names are shown as text: bytes that are not become '?'.
    const Bytes named = archive({{std::string("a\x01\xFF"
                                              "b",
                                              4),
                                  0, 0x40}});
    EXPECT_EQ(recomp::audio::jukebox::parseSequenceTable(named.data(), named.size()).at(0).name, "a??b");
}

class JukeboxMemory : public ::testing::Test {
protected:
    void SetUp() override { th::freshMemory(); }
    static void putBytes(recomp::u32 a, std::initializer_list<int> bytes) {
        for (int v : bytes) recomp::wr8(a++, recomp::u32(v));
    }
    static std::string bytesAt(recomp::u32 a, int n) {
        std::string s;
        char h[4];
        for (int i = 0; i < n; ++i) {
            std::snprintf(h, sizeof h, "%02X", recomp::rd8(a + recomp::u32(i)));
            s += h;
        }
        return s;
    }
    static void brann(recomp::u32 a) {
        putBytes(a, {0x80, 0x06, 0x98, 0x00, 0x46, 0xC1, 0x00, 0x00, 0x06, 0x19, 0xFE, 0x00, 0x78});
        for (recomp::u32 off : {1605u, 1614u, 1623u, 8453u, 8501u, 8551u}) putBytes(a + off, {0xAC, 0x06, 0x00});
        putBytes(a + 6077, {0xE7, 0x00, 0x00});
    }
};

TEST_F(JukeboxMemory, TheBankSelectsOfBrannComMoveToBankOne) {
    const recomp::u32 a = 0x80400000;
    brann(a);
    putBytes(a + 8501, {0xAC, 0x06, 0x02});  // a row that is not as expected stays
    testing::internal::CaptureStdout();
    recomp::audio::jukebox::patchBankSelects(a);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "[jukebox] Brann.com at 80400000: 6 bank selects moved to bank 1\n");
    for (recomp::u32 off : {1605u, 1614u, 1623u, 8453u, 8551u}) EXPECT_EQ(bytesAt(a + off, 3), "AC0601") << off;
    EXPECT_EQ(bytesAt(a + 8501, 3), "AC0602");
    EXPECT_EQ(bytesAt(a + 6077, 3), "A42001");

    // Applied again, nothing is as expected any more: no line.
    testing::internal::CaptureStdout();
    recomp::audio::jukebox::patchBankSelects(a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(JukeboxMemory, OtherDataAndAddressesOutsideMainRamAreLeftAlone) {
    // Without the signature.
    const recomp::u32 a = 0x80400000;
    brann(a);
    recomp::wr8(a + 12, 0x79);
    recomp::audio::jukebox::patchBankSelects(a);
    EXPECT_EQ(bytesAt(a + 1605, 3), "AC0600");
    // A sequence whose rows would pass the end of main RAM, and low addresses.
    for (recomp::u32 bad : {0x817FDE24u, 0x817FFFF0u, 0x00400000u, 0x7FFFFFF0u})
        recomp::audio::jukebox::patchBankSelects(bad);
    // At the last address allowed the rows still lie in main RAM.
    const recomp::u32 last = 0x817FDE20;
    brann(last);
    recomp::audio::jukebox::patchBankSelects(last);
    EXPECT_EQ(bytesAt(last + 8551, 3), "AC0601");
}

TEST(JukeboxTable, WithoutADiscReaderTheTableIsEmpty) {
    recomp::audio::jukebox::resetForTest();
    recomp::audio::jukebox::setDiscReader(nullptr);
    EXPECT_TRUE(recomp::audio::jukebox::sequenceTable().empty());
    EXPECT_EQ(recomp::audio::jukebox::firstSequenceSize(), 0u);
    recomp::audio::jukebox::resetForTest();
    recomp::audio::jukebox::setDiscReader([](const std::string& path) {
        return path == "/AudioRes/JaiInit.aaf" ? archive({{"se", 0, 0x1234}}) : Bytes{};
    });
    EXPECT_EQ(recomp::audio::jukebox::firstSequenceSize(), 0x1234u);
    recomp::audio::jukebox::resetForTest();
}

}  // namespace
