// main.dol identification: SHA-1 against known vectors and the system's
// tool, and the section table of an identified executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/setup/main_dol.h"
#include "support/digest.h"
#include "tests/port/base/child.h"
#include "tests/port/base/temp_dir.h"
#include "tests/port/setup/gcm.h"

namespace {

// Checks a SHA-1 routine and a section-table reader on bytes made in memory. The digest test
// compares published vectors, then has sha1sum hash the same bytes from a file. The table test
// passes an image to identifyDol first, because the address lookups after it answer from that
// image.
TEST(Sha1, KnownVectorsAndTheSystemTool) {
    auto hex = [](const std::uint8_t* d) {
        char buf[41];
        for (int i = 0; i < 20; ++i) std::snprintf(buf + 2 * i, 3, "%02x", d[i]);
        return std::string(buf);
    };
    std::uint8_t d[20];
    support::sha1(d, "abc", 3);
    EXPECT_EQ(hex(d), "a9993e364706816aba3e25717850c26c9cd0d89d");
    support::sha1(d, "", 0);
    EXPECT_EQ(hex(d), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    support::sha1(d, two, std::strlen(two));
    EXPECT_EQ(hex(d), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");

    TempDir dir;
    // A 64-byte block has room for 55 bytes, since 55 + 1 padding byte + 8 length bytes = 64. 56
    // spills the padding into a second block, and 64 fills a block before any padding.
    for (std::size_t size : {55u, 56u, 64u, 1000u, 100000u}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) & 0xFF);
        writeFile(dir.path() / "b", bytes);
        std::string cmd = "sha1sum " + (dir.path() / "b").string() + " > " + (dir.path() / "sum").string();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        support::sha1(d, bytes.data(), bytes.size());
        EXPECT_EQ(readFile(dir.path() / "sum").substr(0, 40), hex(d)) << size;
    }
}

TEST(DolTable, IdentifyAndLookUp) {
    std::vector<std::uint8_t> small(255, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(port::identifyDol(small.data(), 255), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[dol] no DOL found in disc image\n");

    std::vector<std::uint8_t> text(0x20);
    for (int i = 0; i < 0x20; ++i) text[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> dol = makeDol(text);
    // A second section right behind the first in memory.
    dol.resize(0x140, 0xEE);
    // Entry 1 of three parallel tables: file offset 0x120 = 0x100 + 0x20, address 0x80003120 =
    // 0x80003100 + 0x20, size 0x20.
    putBe32(&dol[0x04], 0x120);
    putBe32(&dol[0x4C], 0x80003120);
    putBe32(&dol[0x94], 0x20);
    testing::internal::CaptureStdout();
    EXPECT_EQ(port::identifyDol(dol.data(), static_cast<std::int64_t>(dol.size())), 0);
    testing::internal::GetCapturedStdout();
    // Each text byte equals its offset, so the big-endian word at offset 4 is 04 05 06 07.
    EXPECT_EQ(port::dolReadU32(0x80003104), 0x04050607u);
    EXPECT_EQ(port::dolReadU16(0x8000311E), 0x1E1Fu);
    EXPECT_EQ(port::dolReadU8(0x80003125), 0xEEu);
    EXPECT_EQ(port::dolBytesAt(0x8000311E, 4).data, nullptr);  // straddles two sections
    // An address outside both sections reads as 0.
    EXPECT_EQ(port::dolReadU32(0x80000000), 0u);
}

}  // namespace
