// The DOL image reader and the function analysis.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ppc_encode.h"
#include "src/recompiler/analysis.h"
#include "test_util.h"

namespace qvrc {
namespace {

using namespace enc;
using test::makeDol;

std::string dolError(const std::vector<u8>& bytes) {
    try {
        Dol d(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

void putBe(std::vector<u8>& v, size_t off, u32 x) {
    v[off] = u8(x >> 24);
    v[off + 1] = u8(x >> 16);
    v[off + 2] = u8(x >> 8);
    v[off + 3] = u8(x);
}

TEST(DolImage, SectionsAndWords) {
    // Text in slots 0 and 2 (1 empty), data in slot 7.
    std::vector<u8> bytes = makeDol({{0x80003100, {kBlr, kNop}}}, {{0x80100000, {0x11223344}}});
    const size_t textOff = 0x100;
    putBe(bytes, 4 * 2, u32(bytes.size()));
    putBe(bytes, 0x48 + 4 * 2, 0x80004000);
    putBe(bytes, 0x90 + 4 * 2, 4);
    bytes.resize(bytes.size() + 4);
    putBe(bytes, bytes.size() - 4, 0xDEADBEEF);
    putBe(bytes, 4 * 3, 0x10);  // size 0, non-zero offset: ignored
    Dol dol(bytes);
    ASSERT_EQ(dol.sections.size(), 3u);
    EXPECT_EQ(dol.textCount, 2u);
    EXPECT_EQ(dol.sections[0].off, textOff);
    EXPECT_EQ(dol.sections[1].addr, 0x80004000u);  // slot 2 follows slot 0 directly
    EXPECT_EQ(dol.sections[2].addr, 0x80100000u);
    EXPECT_EQ(dol.word(0x80003104), kNop);
    EXPECT_EQ(dol.word(0x80004000), 0xDEADBEEFu);  // offset + size equals the file length
    EXPECT_EQ(dol.word(0x80100000), 0x11223344u);
    EXPECT_TRUE(dol.has(0x80003107));
    EXPECT_FALSE(dol.has(0x80003108));
    EXPECT_THROW(dol.word(0x80003108), std::runtime_error);
    try {
        dol.word(0x80003106);  // straddles the end of the section
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "address 80003106 is outside main.dol");
    }
}

TEST(DolImage, RefusedImages) {
    EXPECT_EQ(dolError(std::vector<u8>(0xFF)), "main.dol is too small");
    std::vector<u8> past = makeDol({{0x80003100, {kBlr}}});
    putBe(past, 0x90, 8);
    EXPECT_EQ(dolError(past), "main.dol section out of range");
    std::vector<u8> huge = makeDol({{0x80003100, {kBlr}}});
    putBe(huge, 0, 0xFFFFFFF0);  // off + size overflows 32 bits
    putBe(huge, 0x90, 0x20);
    EXPECT_EQ(dolError(huge), "main.dol section out of range");
    std::vector<u8> odd = makeDol({{0x80003100, {kBlr, kBlr}}});
    putBe(odd, 0x90, 6);
    EXPECT_EQ(dolError(odd), "main.dol section 0 size 00000006 is not a multiple of 4");
    std::vector<u8> wrap = makeDol({{0xFFFFFFFC, {kBlr, kBlr}}});
    EXPECT_EQ(dolError(wrap), "main.dol section 0 wraps at the end of the address space");
    // The loader copies sections into MEM1: anything outside it, or sections
    // that share bytes, would run code other than what was recompiled.
    EXPECT_EQ(dolError(makeDol({{0xFFFFFFF8, {kBlr, kBlr}}})),
              "main.dol section 0 (FFFFFFF8, 00000008 bytes) lies outside the console's memory");
    EXPECT_EQ(dolError(makeDol({{0x817FFFFC, {kBlr, kBlr}}})),
              "main.dol section 0 (817FFFFC, 00000008 bytes) lies outside the console's memory");
    EXPECT_EQ(dolError(makeDol({{0x7FFFFFFC, {kBlr}}})),
              "main.dol section 0 (7FFFFFFC, 00000004 bytes) lies outside the console's memory");
    EXPECT_EQ(dolError(makeDol({{0x817FFFF8, {kBlr, kBlr}}})), "");  // ends exactly at the end of MEM1
    EXPECT_EQ(dolError(makeDol({{0x80003100, {kBlr, kBlr}}}, {{0x80003104, {0x11223344}}})),
              "main.dol section 7 (80003104, 00000004 bytes) overlaps the section at 80003100");
    EXPECT_EQ(dolError(makeDol({{0x80003100, {kBlr, kBlr}}}, {{0x80003108, {0x11223344}}})), "");  // adjacent
    std::vector<u8> big = makeDol({{0x80003100, {kBlr}}});
    big.resize(kMaxDolBytes + 1);
    EXPECT_EQ(dolError(big), "main.dol is 33554433 bytes, more than the 32 MiB an executable can be");
}

struct Fixture {
    std::vector<u8> bytes;
    Dol dol;
    FuncMap funcs;
    ObjectMap objects;
    Fixture(std::vector<u8> b, FuncMap f, ObjectMap o = {})
        : bytes(std::move(b)), dol(bytes), funcs(std::move(f)), objects(std::move(o)) {}
    Recompiler make(const std::vector<TuRange>& hle = {}, const VersionMap* vm = nullptr) {
        return Recompiler(dol, funcs, objects, hle, vm);
    }
};

constexpr u32 A = 0x80003100;  // function A: 8 words
constexpr u32 B = 0x80003120;  // function B: 8 words
constexpr u32 H = 0x80003140;  // function H: 4 words (HLE in some tests)

TEST(Analysis, InteriorEntriesFromBranches) {
    std::vector<u32> w(20, kNop);
    w[0] = b(A, B + 20, true);                      // A calls into B past B's address-taken entry
    w[1] = bc(12, 2, A + 4, A + 16);                // A into its own middle: nothing
    w[2] = b(A + 8, 0x80003150);                    // into the gap after H: nothing
    w[3] = (16u << 26) | (20u << 21) | 0x20u | 2u;  // absolute bc to 0x20, not A+12+0x20
    w[7] = kBlr;
    w[15] = kBlr;
    w[16] = b(H, A + 0x14);  // from H (HLE): HLE code is not scanned
    w[19] = kBlr;
    Fixture fx(makeDol({{A, w}, {0x80003150, {kNop, kNop, kNop, kNop}}}, {{0x80100000, {B + 8}}}),
               {{A, {"fa", 32}}, {B, {"fb", 32}}, {H, {"fh", 16}}});
    Recompiler rc = fx.make({{H, H + 4}});
    std::map<u32, std::string> names;
    for (const auto& [a, f] : rc.funcs) names[a] = f.name;
    // The later entry lies inside the earlier one and is named after it.
    EXPECT_EQ(names, (std::map<u32, std::string>{{A, "fa"},
                                                 {B, "fb"},
                                                 {B + 8, "fb_entry_80003128"},
                                                 {B + 20, "fb_entry_80003128_entry_80003134"},
                                                 {H, "fh"}}));
    EXPECT_EQ(rc.funcs.at(B + 8).size, 24u);
    EXPECT_EQ(rc.funcs.at(B + 20).size, 12u);
    EXPECT_EQ(rc.hle, std::set<u32>{H});
}

TEST(Analysis, AddressTakenEntries) {
    std::vector<u32> w(20, kNop);
    w[0] = lis(3, hi(A + 0x18));
    w[1] = ori(3, 3, (A + 0x18) & 0xFFFF);  // A+0x18 (inside A)
    w[2] = lis(4, hiAdj(B + 0x10));
    w[3] = addi(4, 4, (B + 0x10) & 0xFFFF);  // B+0x10
    w[4] = addi(5, 6, 0x3114);               // r6 has no high half
    w[7] = kBlr;
    w[8] = lis(7, hi(A + 0x1C));  // a high half alone is no candidate
    w[15] = kBlr;
    w[16] = lis(8, hi(A + 0x0C));
    w[17] = ori(8, 8, (A + 0x0C) & 0xFFFF);  // built inside H, pointing into A: kept
    w[18] = lis(9, hi(H + 8));
    w[19] = ori(9, 9, (H + 8) & 0xFFFF);  // into H (HLE): dropped
    const u32 D = 0x80100000;
    Fixture fx(makeDol({{A, w}}, {{D, {B + 4, A + 2, H + 4, 0x12345678, B + 0x18, 0}}}),
               {{A, {"fa", 32}}, {B, {"fb", 32}}, {H, {"fh", 16}}},
               {{"jumptable_80100010", {D + 0x10, 4}}});  // B+0x18 sits in a jump table
    Recompiler rc = fx.make({{H, H + 1}});
    std::set<u32> entries;
    for (const auto& [a, f] : rc.funcs)
        if (f.name.find("_entry_") != std::string::npos) entries.insert(a);
    EXPECT_EQ(entries, (std::set<u32>{A + 0x0C, A + 0x18, B + 4, B + 0x10}));
    EXPECT_EQ(rc.addressEntries, 4u);
    EXPECT_EQ(rc.funcs.at(B + 4).name, "fb_entry_80003124");
    EXPECT_EQ(rc.funcs.at(B + 4).size, 0x1Cu);
}

TEST(Analysis, JumpTables) {
    const u32 T = 0x80100000;
    std::vector<u32> w(24, kNop);
    // A: table base from lis/addi, two bctr sites.
    w[0] = lis(4, hiAdj(T));
    w[1] = addi(4, 4, T & 0xFFFF);
    w[3] = kBctr;
    w[5] = 0x4C800420;  // bgectr: any condition counts
    w[7] = kBlr;
    // B: a table but no bctr; C (16..23): a bctr with no table.
    w[8] = lis(5, hiAdj(T));
    w[9] = addi(5, 5, T & 0xFFFF);
    w[15] = kBlr;
    w[16] = kBctr;
    w[17] = 0x4E800421;  // bctrl: not a site
    Fixture fx(makeDol({{A, w}}, {{T, {A + 0x10, A + 0x08, A + 0x10, 0x80009000}}}),
               {{A, {"fa", 32}}, {B, {"fb", 32}}, {0x80003140, {"fc", 32}}}, {{"jumptable_80100000", {T, 16}}});
    Recompiler rc = fx.make();
    ASSERT_EQ(rc.jumpTables.size(), 2u);
    const std::vector<u32> want{A + 0x10, A + 0x08, A + 0x10, 0x80009000};
    EXPECT_EQ(rc.jumpTables.at(A + 12), want);
    EXPECT_EQ(rc.jumpTables.at(A + 20), want);
}

// A jump table's claimed size comes from the symbol map: one reaching past
// its section (a damaged line said 0xFFFFFFFC) is refused by name before any
// loop over its words, instead of growing a set of a billion entries.
TEST(Analysis, JumpTablesOutsideTheirSectionAreRefused) {
    const u32 T = 0x80100000;
    std::vector<u32> w(8, kNop);
    w[7] = kBlr;
    const std::vector<u32> table{A, A, A, A};
    auto refusal = [&](u32 addr, u32 size) -> std::string {
        Fixture fx(makeDol({{A, w}}, {{T, table}}), {{A, {"fa", 32}}}, {{"jumptable_x", {addr, size}}});
        try {
            fx.make();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(refusal(T, 16), "");
    EXPECT_EQ(refusal(T, 0xFFFFFFFC),
              "jump table jumptable_x at 80100000 (size FFFFFFFC) does not lie inside one section of main.dol or "
              "has more than 65536 entries");
    EXPECT_NE(refusal(T + 8, 16), "");      // runs past the section's end
    EXPECT_NE(refusal(0x80200000, 4), "");  // in no section at all
}

TEST(Analysis, VersionMapNamesAndHle) {
    std::vector<u32> w(24, kBlr);
    Fixture fx(makeDol({{A, w}}), {{A, {"local_name", 32}}, {B, {"OSInit", 32}}, {0x80003140, {"Other", 32}}});
    VersionMap vm{{A, {"GameMain", "-"}}, {0x80003140, {"OSInit", "os/OSInit.c"}}};
    Recompiler rc = fx.make({{A, 0x80004000}}, &vm);  // ranges are ignored with a map
    EXPECT_EQ(rc.funcs.at(A).name, "GameMain");
    EXPECT_EQ(rc.funcs.at(B).name, "pal_OSInit");
    EXPECT_EQ(rc.funcs.at(0x80003140).name, "OSInit");
    EXPECT_EQ(rc.hle, std::set<u32>{0x80003140});
}

}  // namespace
}  // namespace qvrc
