// JMP tables: the hash, what a decode refuses, tables from the independent
// Python writer read and written back, the field writers, and tables inside
// an archive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "port/archive/jmp_archive.h"
#include "src/recomp/game/jmp/jmp.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

// Checks JMP tables made in two ways: table() and put32() lay out tiny or malformed files by hand,
// and written() has a separate Python script turn a JSON spec into a realistic one. Those bytes go
// through decodeJmp, the field accessors and encodeJmp, so a mistake shared by decoder and encoder
// still shows up against the script's output. The tests share only the kEnemies spec and decode
// their own copy of it, so their edits don't meet. The fuzz entry declared here is defined
// elsewhere and needs this exact C signature to link.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;
using namespace recomp::unused2;
using Bytes = std::vector<uint8_t>;

namespace {

// Stores v big-endian and grows the buffer with zeros when the word doesn't fit, so passing the
// current size as `at` appends a word.
void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}
// Does no bounds check: the caller must have at least four bytes from `at`.
uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A header of `rows` rows of `rowSize` bytes after `fields` descriptors
// (each an integer field at offset 0), `size` bytes in all.
Bytes table(uint32_t rows, uint32_t fields, uint32_t rowSize, size_t size, uint32_t dataOffset = 0) {
    // The four header words are row count, field count, data offset and row size. A dataOffset of
    // 0 selects the place right after the 12-byte descriptors, for example 16 + 12 * 2 = 40 for
    // two fields, so a zero offset can't be requested through this helper.
    Bytes b(size, 0);
    put32(b, 0, rows);
    put32(b, 4, fields);
    put32(b, 8, dataOffset ? dataOffset : 16 + 12 * fields);
    put32(b, 12, rowSize);
    return b;
}

Bytes written(const std::string& spec) {
    test_support::TempDir tmp;
    std::ofstream(tmp / "spec.json") << spec;
    // The temporary stream above is closed at the end of its statement, so the spec is complete on
    // disk before the script opens it.
    const auto r = test_support::runCommand("python3 '" TANDRY_JMP_TEST_DIR "/jmp_writer.py' '" +
                                            (tmp / "spec.json").string() + "' '" + (tmp / "t.jmp").string() + "'");
    // An ASSERT can't be used in a function that returns a value, so a failed script is recorded
    // here and the read below still runs.
    EXPECT_EQ(r.code, 0);
    return test_support::readBytes(tmp / "t.jmp");
}

// Three rows of an enemy table; room_no and flags share one word.
const char kEnemies[] = R"json({"row_size": 48, "fields": [
    {"name": "name", "type": 1, "offset": 0},
    {"name": "path_name", "type": 1, "offset": 12},
    {"name": "room_no", "type": 0, "offset": 40, "mask": 4278190080, "shift": 24},
    {"name": "appear_flag", "type": 0, "offset": 40, "mask": 65535, "shift": 0},
    {"name": "pos_x", "type": 2, "offset": 44}],
  "rows": [
    {"name": "iyapoo1", "path_name": "14_99", "room_no": 3, "appear_flag": 513, "pos_x": 3060.5},
    {"name": "iyapoo1", "path_name": "mg_path", "room_no": 250, "appear_flag": 65535, "pos_x": -12.25},
    {"name": "(null)", "path_name": "----", "room_no": 0, "appear_flag": 0, "pos_x": 0}]})json";

// The expected values can be worked out by hand: the bytes of "name" read as one number are
// 0x6E616D65, and that modulo 33554393 is 6387142.
TEST(Jmp, NameHash) {
    const std::pair<const char*, uint32_t> vectors[] = {
        {"", 0},
        {"a", 97},
        {"name", 6387142},
        {"pos_x", 24899545},
        {"room_no", 13210925},
        {"create_name", 13773222},
        {"path_name", 19694548},
    };
    for (const auto& [name, hash] : vectors) EXPECT_EQ(jmpHash(name), hash) << name;
    // Bytes are unsigned: a high byte does not sign-extend.
    EXPECT_EQ(jmpHash("\xFF"), 255u);
}

TEST(Jmp, DecodeRefuses) {
    Bytes wrap = table(0x10000, 0, 0x10000, 64);  // 2^32 bytes of rows: a 32-bit product would be 0
    // Several sizes sit one step past a limit: three descriptors need 16 + 36 = 52 bytes and get
    // 51, and two rows of 8 need 16 bytes and get 15. A data offset of 20 falls before 40, the end
    // of two descriptors. A million rows of no bytes would pass a plain size check, so they need a
    // refusal of their own.
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    } cases[] = {
        {"15 bytes", Bytes(15, 0), false},
        {"16 bytes, empty", table(0, 0, 0, 16), true},
        {"16 zero bytes: no room for the header it rewrites", Bytes(16, 0), false},
        {"257 fields", table(0, 257, 0, 16 + 12 * 257), false},
        {"256 fields", table(0, 256, 4, 16 + 12 * 256), true},
        {"descriptors past the end", table(0, 3, 4, 16 + 12 * 3 - 1), false},
        {"rows past the end", table(2, 0, 8, 16 + 15), false},
        {"rows wrap 32 bits", wrap, false},
        {"data offset inside the descriptors", table(0, 2, 4, 64, 20), false},
        {"data offset inside the header", table(0, 0, 0, 16, 2), false},
        {"rows of no bytes", table(1000000, 0, 0, 16), false},
        {"bytes after the rows", table(1, 0, 8, 100), true},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeJmp(c.bytes).has_value(), c.ok) << c.what;

    // A number field must fit in the row, a string field start in it.
    for (const auto& [type, offset, ok] :
         {std::tuple{0, 4, true}, {0, 5, false}, {2, 5, false}, {1, 8, true}, {1, 9, false}}) {
        // With 8-byte rows, a number at offset 4 ends exactly at the row's end and one at 5 runs
        // over. A string may start at 8, where no bytes are left for it, but not at 9.
        Bytes b = table(1, 1, 8, 16 + 12 + 8);
        // In a descriptor, bytes 8 and 9 hold the big-endian offset and byte 11 the type.
        b[16 + 8] = 0, b[16 + 9] = uint8_t(offset), b[16 + 11] = uint8_t(type);
        EXPECT_EQ(decodeJmp(b).has_value(), ok) << "type " << type << " at " << offset;
    }
}

TEST(Jmp, EmptyTableEncodesTo32Bytes) {
    const Bytes file = table(0, 0, 0, 16);
    const std::optional<Jmp> t = decodeJmp(file);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->fields.empty());
    EXPECT_TRUE(t->rows.empty());
    Bytes want = file;
    // Padding up to a multiple of 32 uses 0x40 bytes, not zeros.
    want.resize(32, 0x40);
    EXPECT_EQ(encodeJmp(*t), want);
}

TEST(Jmp, ReadsAndWritesBackTheIndependentWriter) {
    const Bytes file = written(kEnemies);
    std::optional<Jmp> t = decodeJmp(file);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rows.size(), 3u);
    EXPECT_EQ(t->rowSize, 48u);
    EXPECT_EQ(t->dataOffset, 16u + 12 * 5);
    // The kept header covers the descriptors too: 16 + 12 * 5 = 76 bytes.
    EXPECT_EQ(t->header, Bytes(file.begin(), file.begin() + 76));
    EXPECT_EQ(getString(*t, t->rows[0], "name"), "iyapoo1");
    EXPECT_EQ(getString(*t, t->rows[2], "path_name"), "----");
    // The mask 4278190080 is 0xFF000000, so room_no is the top byte of the word at 40 and
    // appear_flag its low 16 bits.
    EXPECT_EQ(getInt(*findField(*t, "room_no"), t->rows[1]), 250u);
    EXPECT_EQ(getInt(*findField(*t, "appear_flag"), t->rows[0]), 513u);
    float x;
    // Rows stay raw big-endian bytes, so the float is rebuilt from its bit pattern.
    const uint32_t bits = be32(t->rows[1], 44);
    std::memcpy(&x, &bits, 4);
    EXPECT_EQ(x, -12.25f);
    // Two rows carry this name: the first wins unless a path name is given to tell them apart.
    EXPECT_EQ(findRow(*t, "iyapoo1"), &t->rows[0]);
    EXPECT_EQ(findRow(*t, "iyapoo1", "mg_path"), &t->rows[1]);
    EXPECT_EQ(findRow(*t, "iyapoo1", "nowhere"), nullptr);
    EXPECT_EQ(findRow(*t, "IYAPOO1"), nullptr) << "names compare exactly";
    // Lookups by a name no field has: empty for readers, nothing for writers.
    EXPECT_EQ(getString(*t, t->rows[0], "create_name"), "");
    EXPECT_EQ(getString(*t, t->rows[0], "room_no"), "") << "not a string field";
    Bytes before = t->rows[0];
    setString(*t, t->rows[0], "create_name", "x");
    setNumber(*t, t->rows[0], "create_name", 1);
    setString(*t, t->rows[0], "room_no", "x");
    EXPECT_EQ(t->rows[0], before);

    EXPECT_EQ(encodeJmp(*t), file) << "an unchanged table comes back byte for byte";
    // A grown table: the count follows, the header stays, the padding is made again.
    t->rows.push_back(t->rows[1]);
    const Bytes grown = encodeJmp(*t);
    EXPECT_EQ(be32(grown, 0), 4u);
    // Only the first word, the row count, may differ from the original header.
    EXPECT_EQ(Bytes(grown.begin() + 4, grown.begin() + 76), Bytes(file.begin() + 4, file.begin() + 76));
    EXPECT_EQ(grown.size() % 32, 0u);
    // 76 + 4 * 48 = 268 bytes, rounded up to 288, which leaves 20 bytes of padding.
    EXPECT_EQ(grown.size(), (76 + 4 * 48 + 31) / 32 * 32);
    EXPECT_TRUE(std::all_of(grown.begin() + 76 + 4 * 48, grown.end(), [](uint8_t b) { return b == 0x40; }));

    // Other bytes after the rows are not kept.
    std::string tailed = kEnemies;
    // Adds the key just before the JSON object's last brace.
    tailed.insert(tailed.rfind('}'), R"(, "tail": "0102030405")");
    std::optional<Jmp> u = decodeJmp(written(tailed));
    ASSERT_TRUE(u);
    EXPECT_EQ(encodeJmp(*u), file);
}

TEST(Jmp, FieldWriters) {
    std::optional<Jmp> t = decodeJmp(written(kEnemies));
    ASSERT_TRUE(t);
    JmpRow& row = t->rows[0];
    // 40 characters into a 32-byte field: 31 and a zero; the word after the
    // field's 32 bytes untouched.
    JmpRow& named = t->rows[2];
    // Set before the long write so that a spill into the word at 40 would show. The path_name
    // field starts at byte 12, inside the 32 bytes of name, so this row's path is overwritten as
    // well.
    insertInt(*findField(*t, "appear_flag"), named, 99);
    setString(*t, named, "name", std::string(40, 'q'));
    EXPECT_EQ(getString(*t, named, "name"), std::string(31, 'q'));
    EXPECT_EQ(named[31], 0);
    EXPECT_EQ(getInt(*findField(*t, "appear_flag"), named), 99u);
    // A string field near the row's end: cleared and written only up to it.
    Bytes small = table(1, 1, 8, 16 + 12 + 8);
    // The string starts at byte 4 of an 8-byte row, which leaves it 4 bytes instead of 32.
    small[16 + 9] = 4, small[16 + 11] = kJmpString;
    put32(small, 16, jmpHash("name"));
    std::optional<Jmp> s = decodeJmp(small);
    ASSERT_TRUE(s);
    s->rows[0] = {1, 2, 3, 4, 9, 9, 9, 9};
    setString(*s, s->rows[0], "name", "abcdefghij");
    EXPECT_EQ(s->rows[0], (Bytes{1, 2, 3, 4, 'a', 'b', 'c', 'd'}));
    // The text fills the row with no closing zero, so the reader has to stop at the row's end.
    EXPECT_EQ(getString(*s, s->rows[0], "name"), "abcd");
    // A shorter string must clear what the longer one left behind, or "zbcd" would be read back.
    setString(*s, s->rows[0], "name", "z");
    EXPECT_EQ(s->rows[0], (Bytes{1, 2, 3, 4, 'z', 0, 0, 0}));

    // Two integer fields in one word: setting one keeps the other's bits.
    const JmpField& room = *findField(*t, "room_no");
    const JmpField& flag = *findField(*t, "appear_flag");
    insertInt(room, row, 7);
    EXPECT_EQ(getInt(room, row), 7u);
    EXPECT_EQ(getInt(flag, row), 513u);
    insertInt(flag, row, 0);
    EXPECT_EQ(getInt(room, row), 7u);
    EXPECT_EQ(getInt(flag, row), 0u);
    // Shifted left by 24, the ninth bit of 0x1FF leaves the 32-bit word and 0xFF remains.
    insertInt(room, row, 0x1FF);  // too wide: only the field's bits change
    EXPECT_EQ(getInt(room, row), 0xFFu);
    EXPECT_EQ(getInt(flag, row), 0u);

    // Numbers into an integer field are cut toward zero; NaN and values out
    // of range are clamped before the conversion.
    struct Case {
        float value;
        uint32_t want;
    } cases[] = {
        {3060.7f, 3060u & 0xFF},
        {-0.5f, 0},
        {std::nanf(""), 0},
        {250.99f, 250},
        {std::numeric_limits<float>::infinity(), 0xFF},
        {-std::numeric_limits<float>::infinity(), 0},
        {-1.0f, 0xFF},
        {1e20f, 0xFF},
    };
    for (const Case& c : cases) {
        setNumber(*t, row, "room_no", c.value);
        EXPECT_EQ(getInt(room, row), c.want) << c.value;
        EXPECT_EQ(getInt(flag, row), 0u) << c.value;
    }
    // The same number fits whole in this 16-bit field.
    setNumber(*t, row, "appear_flag", 3060.7f);
    EXPECT_EQ(getInt(flag, row), 3060u);
    setNumber(*t, row, "appear_flag", -0.5f);
    EXPECT_EQ(getInt(flag, row), 0u);
    // A float field takes the value's bits.
    setNumber(*t, row, "pos_x", -0.5f);
    EXPECT_EQ(be32(row, 44), 0xBF000000u);
}

TEST(Jmp, TablesInAnArchive) {
    port::archive::Archive a;
    port::archive::replaceFile(a, "jmp/enemyinfo", written(kEnemies));
    // A path's start: the first row's first three words as floats.
    Bytes path(16 + 12, 0);
    put32(path, 0, 2);
    put32(path, 4, 1);
    put32(path, 8, 28);
    put32(path, 12, 12);
    // Appends two rows of three floats, the first being 1, -2 and 100.
    for (uint32_t bits : {0x3F800000u, 0xC0000000u, 0x42C80000u, 0u, 0u, 0u}) put32(path, path.size(), bits);
    port::archive::replaceFile(a, "path/mg_path", path);
    // Cuts the file one byte before the end of the first row.
    port::archive::replaceFile(a, "path/short", Bytes(path.begin(), path.begin() + 16 + 12 + 11));
    Bytes empty = path;
    // The row bytes are still there, so the count alone must decide that there is no start.
    put32(empty, 0, 0);
    port::archive::replaceFile(a, "path/empty", empty);

    const auto start = readPathStart(a, "mg_path");
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, (std::array<float, 3>{1.0f, -2.0f, 100.0f}));
    EXPECT_FALSE(readPathStart(a, "short"));
    EXPECT_FALSE(readPathStart(a, "empty")) << "0 rows";
    EXPECT_FALSE(readPathStart(a, "missing"));

    testing::internal::CaptureStdout();
    // The callback edits the decoded table, and the result is encoded back into the archive. The
    // copy is appended first and then renamed through back(), so row 0 keeps its name.
    patchJmpTable(a, "jmp/enemyinfo", [](Jmp& t) {
        t.rows.push_back(t.rows[0]);
        setString(t, t.rows.back(), "name", "iyapoo2");
    });
    const Bytes before = port::archive::find(a, "path/mg_path")->data;
    patchJmpTable(a, "jmp/missing", [](Jmp&) { ADD_FAILURE() << "no table to patch"; });
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[placements] jmp/enemyinfo: 3 -> 4 rows\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[placements] jmp/missing: table missing\n"), std::string::npos) << log;
    const std::optional<Jmp> back = decodeJmp(port::archive::find(a, "jmp/enemyinfo")->data);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->rows.size(), 4u);
    EXPECT_EQ(getString(*back, back->rows[3], "name"), "iyapoo2");
    EXPECT_EQ(port::archive::find(a, "path/mg_path")->data, before);
    // Patching a missing table must not create an entry for it.
    EXPECT_FALSE(port::archive::find(a, "jmp/missing"));
}

TEST(JmpFuzz, ReplaysMutationsAndFindings) {
    const Bytes seed = written(kEnemies);
    // A fixed seed makes every run replay the same mutations.
    std::mt19937 rng(8);
    for (int i = 0; i < 5000; ++i) {
        Bytes m = seed;
        // Changes one to four bytes, depending on i; every eleventh input is then also cut
        // shorter, possibly to nothing.
        for (int k = 0; k < 1 + i % 4; ++k) m[rng() % m.size()] = uint8_t(rng());
        if (i % 11 == 0) m.resize(rng() % m.size());
        // There is nothing to compare here: the entry aborts the whole process when a round trip
        // or a row size check fails.
        LLVMFuzzerTestOneInput(m.data(), m.size());
    }
    const fs::path findings = fs::path(TANDRY_JMP_TEST_DIR) / "fuzz_regressions";
    // The directory is optional; files in it are replayed as raw input, without mutation.
    if (fs::is_directory(findings))
        for (const auto& e : fs::directory_iterator(findings)) {
            const Bytes b = test_support::readBytes(e.path());
            LLVMFuzzerTestOneInput(b.data(), b.size());
        }
}

}  // namespace
