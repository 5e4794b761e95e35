// RARC, Yaz0 and Yay0 against archives and streams from the independent
// Python writer and encoder next to this file, plus the edge cases that
// matter to callers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <sys/resource.h>

#include "port/archive/rarc.h"
#include "tests/support/sanitized.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;
using namespace port::archive;

namespace {

Bytes readAll(const fs::path& p) { return test_support::readBytes(p); }
void writeAll(const fs::path& p, const Bytes& b) { test_support::writeBytes(p, b); }
std::string runOut(const std::string& cmd) { return test_support::runCommand(cmd).out; }
Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }
uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::string hex(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) s += {d[x >> 4], d[x & 15]};
    return s;
}
Bytes randomBytes(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

using test_support::kSanitized;

using test_support::TempDir;

// ---- RARC ----

class IndependentArchive : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = {{"jmp/furnitureinfo", randomBytes(1, 1000)},
                  {"jmp/sub/deep.bin", randomBytes(2, 33)},
                  {"text/event01.txt", str("first event\n")},
                  {"text/event02.txt", str("")},
                  {"model.bmd", randomBytes(3, 5000)},
                  {"jmp/sub/model.bmd", randomBytes(4, 70)}};  // a name used twice
        std::string spec = R"({"name": "scene", "next_id": 40, "children": [
      {"name": "jmp", "children": [
        {"name": "furnitureinfo", "hex": ")" +
                           hex(files_[0].second) + R"(", "id": 3},
        {"name": "sub", "children": [
          {"name": "deep.bin", "hex": ")" +
                           hex(files_[1].second) + R"(", "id": 4, "attr": 33},
          {"name": "model.bmd", "hex": ")" +
                           hex(files_[5].second) + R"(", "id": 5}]}]},
      {"name": "text", "children": [
        {"name": "event01.txt", "hex": ")" +
                           hex(files_[2].second) + R"(", "id": 8},
        {"name": "event02.txt", "hex": "", "id": 9}]},
      {"name": "model.bmd", "hex": ")" +
                           hex(files_[4].second) + R"(", "id": 1}]})";
        std::ofstream(tmp_.path() / "spec.json") << spec;
        std::string cmd = "python3 '" TANDRY_ARCHIVE_TEST_DIR "/rarc_writer.py' '" +
                          (tmp_.path() / "spec.json").string() + "' '" + (tmp_.path() / "a.arc").string() + "' 2>&1";
        ASSERT_EQ(runOut(cmd), "");
        bytes_ = readAll(tmp_.path() / "a.arc");
        ASSERT_GT(bytes_.size(), 64u);
    }
    void expectFiles(const Archive& a) {
        for (const auto& [path, data] : files_) {
            const Node* n = find(a, path);
            ASSERT_TRUE(n) << path;
            EXPECT_FALSE(n->isDirectory);
            EXPECT_EQ(n->data, data) << path;
        }
    }
    TempDir tmp_;
    std::vector<std::pair<std::string, Bytes>> files_;
    Bytes bytes_;
};

TEST_F(IndependentArchive, ParsesAndRebuildsTheSameTree) {
    Archive a;
    ASSERT_TRUE(parse(a, bytes_));
    EXPECT_EQ(a.nextFileId, 40);
    expectFiles(a);
    EXPECT_EQ(find(a, "jmp/sub/deep.bin")->id, 4);
    EXPECT_EQ(find(a, "jmp/sub/deep.bin")->attribute, 33);
    for (const auto& d : a.directories)
        for (const auto& n : d.nodes) EXPECT_TRUE(n.name != "." && n.name != "..");

    Bytes built = build(a);
    Archive b;
    ASSERT_TRUE(parse(b, built));
    expectFiles(b);
    EXPECT_EQ(find(b, "jmp/sub/deep.bin")->id, 4) << "assigned ids are kept";
    EXPECT_EQ(be32(built, 4), built.size());
    EXPECT_EQ(built[0x38] << 8 | built[0x39], 40) << "next id never drops below the one read";
    // Rebuilding what we built is stable.
    EXPECT_EQ(build(b), built);
}

TEST_F(IndependentArchive, BuiltLayout) {
    Archive a;
    ASSERT_TRUE(parse(a, bytes_));
    Bytes out = build(a);
    const uint32_t dirs = be32(out, 0x20), entries = be32(out, 0x28);
    const uint32_t dirAt = be32(out, 0x24) + 0x20, entryAt = be32(out, 0x2C) + 0x20;
    const uint32_t strAt = be32(out, 0x34) + 0x20, dataAt = be32(out, 0x0C) + 0x20;
    EXPECT_EQ(dirAt, 0x40u);
    for (uint32_t at : {entryAt, strAt, dataAt}) EXPECT_EQ(at % 32, 0u);
    EXPECT_EQ(std::memcmp(out.data() + strAt, ".\0..\0", 5), 0);
    EXPECT_EQ(be32(out, 0x30) % 32, 0u);
    // Breadth-first: root, jmp, text, then sub.
    std::vector<std::string> order;
    for (uint32_t i = 0; i < dirs; ++i)
        order.emplace_back(reinterpret_cast<const char*>(out.data() + strAt + be32(out, dirAt + 16 * i + 4)));
    EXPECT_EQ(order, (std::vector<std::string>{"scene", "jmp", "text", "sub"}));
    EXPECT_EQ(std::memcmp(out.data() + dirAt, "ROOT", 4), 0);
    EXPECT_EQ(std::memcmp(out.data() + dirAt + 16, "JMP ", 4), 0);
    // "." and ".." close every directory; ".." of the root is all ones.
    for (uint32_t i = 0; i < dirs; ++i) {
        uint32_t count = uint32_t(out[dirAt + 16 * i + 10] << 8 | out[dirAt + 16 * i + 11]);
        uint32_t first = be32(out, dirAt + 16 * i + 12);
        uint32_t dot = entryAt + 20 * (first + count - 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + strAt + (be32(out, dot + 4) & 0xFFFFFF))),
                  ".");
        EXPECT_EQ(be32(out, dot + 8), i);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + strAt + (be32(out, dot + 24) & 0xFFFFFF))),
                  "..");
        if (i == 0) {
            EXPECT_EQ(be32(out, dot + 28), 0xFFFFFFFFu);
        }
    }
    // "model.bmd" is used twice but stored once.
    std::string table(reinterpret_cast<const char*>(out.data() + strAt), be32(out, 0x30));
    EXPECT_EQ(table.find("model.bmd"), table.rfind("model.bmd"));
    EXPECT_EQ(entries, 4u * 2 + 9);  // two per directory, plus the nine nodes
    // Each file's data starts on a 32-byte boundary.
    for (uint32_t e = 0; e < entries; ++e) {
        if (!(out[entryAt + 20 * e + 4] & 0x02)) {
            EXPECT_EQ(be32(out, entryAt + 20 * e + 8) % 32, 0u);
        }
    }
}

TEST(Rarc, FindReplaceRemove) {
    Archive a;
    replaceFile(a, "dir/sub/f.bin", str("one"));
    ASSERT_EQ(a.directories.size(), 3u);
    EXPECT_EQ(a.directories[0].name, "root");
    replaceFile(a, "dir/top.txt", str("top"));
    replaceFile(a, "dir/sub/f.bin", str("two"));
    EXPECT_EQ(find(a, "dir/sub/f.bin")->data, str("two"));
    EXPECT_EQ(a.directories[2].nodes.size(), 1u) << "replaced in place";

    // A directory entry when the path ends in a directory; none below a file.
    const Node* d = find(a, "dir/sub");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isDirectory);
    EXPECT_FALSE(find(a, "dir/top.txt/x"));
    EXPECT_FALSE(find(a, "missing"));
    EXPECT_FALSE(find(Archive{}, "x"));

    // With two files of one name the later wins, in find and in replaceFile.
    Node dup;
    dup.name = "top.txt";
    dup.data = str("later");
    a.directories[1].nodes.push_back(dup);
    EXPECT_EQ(find(a, "dir/top.txt")->data, str("later"));
    replaceFile(a, "dir/top.txt", str("new"));
    EXPECT_EQ(a.directories[1].nodes[1].data, str("top"));
    EXPECT_EQ(a.directories[1].nodes.back().data, str("new"));

    // removeFile drops every file of that name and keeps directories.
    replaceFile(a, "dir/sub/sub", str("a file named like its directory"));
    removeFile(a, "dir/top.txt");
    EXPECT_FALSE(find(a, "dir/top.txt"));
    removeFile(a, "dir/sub/sub");
    EXPECT_TRUE(find(a, "dir/sub"));
    removeFile(a, "nothing/here");
    removeFile(a, "dir");  // a directory entry: kept
    EXPECT_TRUE(find(a, "dir"));

    // New files get their position among all written nodes as id.
    Archive fresh;
    replaceFile(fresh, "a", str("A"));
    replaceFile(fresh, "d/b", str("B"));
    fresh.nextFileId = 1;
    Archive back;
    ASSERT_TRUE(parse(back, build(fresh)));
    EXPECT_EQ(find(back, "a")->id, 0);
    EXPECT_EQ(find(back, "d/b")->id, 2);  // after "a" and the entry "d"
    Bytes out = build(fresh);
    EXPECT_EQ(out[0x38] << 8 | out[0x39], 3);
}

TEST(Rarc, UnreachableDirectoriesAreNotWritten) {
    Archive a;
    replaceFile(a, "kept/x", str("x"));
    a.directories.push_back({"orphan", {}});
    Node stray;
    stray.name = "stray";
    stray.isDirectory = true;
    stray.directoryIndex = 99;  // names no directory
    a.directories[0].nodes.push_back(stray);
    Bytes out = build(a);
    EXPECT_EQ(be32(out, 0x20), 2u);
    Archive back;
    ASSERT_TRUE(parse(back, out));
    EXPECT_FALSE(find(back, "stray"));
    EXPECT_EQ(find(back, "kept/x")->data, str("x"));
}

// Damaged archives. Offsets and counts chosen so that 32-bit arithmetic
// would wrap and pass the range checks.
TEST(Rarc, ParseRefusesDamage) {
    Archive good;
    replaceFile(good, "d/f", str("payload"));
    const Bytes base = build(good);
    const uint32_t entryAt = be32(base, 0x2C) + 0x20;
    auto set32 = [](Bytes b, size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
        return b;
    };
    // Entry order: "d" (root), ".", "..", then "f" in d.
    const size_t fileEntry = entryAt + 20 * 3;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes wrongMagic = base;
    wrongMagic[0] = 'X';
    const Case cases[] = {
        {"short", Bytes(base.begin(), base.begin() + 63)},
        {"magic", wrongMagic},
        {"directory count wraps", set32(base, 0x20, 0x10000000)},
        {"entry count wraps", set32(base, 0x28, 0x0CCCCCCD)},
        {"entry table past the end", set32(base, 0x2C, uint32_t(base.size()))},
        {"directory index out of range", set32(base, entryAt + 8, 7)},
        {"file data wraps", set32(set32(base, fileEntry + 8, 0xFFFFFFF0), fileEntry + 12, 0x20)},
        {"file data past the end", set32(base, fileEntry + 12, uint32_t(base.size()))},
        {"no directories", set32(base, 0x20, 0)},
    };
    for (const auto& c : cases) {
        Archive a;
        EXPECT_FALSE(parse(a, c.bytes)) << c.what;
    }
    Archive a;
    ASSERT_TRUE(parse(a, base));
    EXPECT_EQ(find(a, "d/f")->data, str("payload"));

    // A directory whose entries run past the table yields what exists; a
    // name past the input reads empty; "." with a file attribute is skipped.
    Bytes loose = base;
    loose[0x40 + 16 + 10] = 0x00, loose[0x40 + 16 + 11] = 0x40;  // 64 entries in "d"
    ASSERT_TRUE(parse(a, loose));
    EXPECT_EQ(find(a, "d/f")->data, str("payload"));
    Bytes farName = set32(base, fileEntry + 4, 0x11FFFFFF);
    ASSERT_TRUE(parse(a, farName));
    EXPECT_TRUE(find(a, "d/"));
    Bytes dotFile = base;
    dotFile[entryAt + 20 + 4] = 0x11;  // root's "." now claims to be a file
    ASSERT_TRUE(parse(a, dotFile));
    EXPECT_EQ(a.directories[0].nodes.size(), 1u);
}

// A raw archive of `dirs` directories that all list the same `count` entries
// from 0; entry 0 is a file of `fileSize` bytes, the others are ".".
Bytes overlappingArchive(uint32_t dirs, uint32_t count, uint32_t fileSize) {
    const uint64_t entryAt = 0x40 + 16ull * dirs, stringAt = entryAt + 20ull * count, dataAt = stringAt + 8;
    Bytes b(size_t(dataAt + fileSize), 0);
    auto put32 = [&](uint64_t at, uint32_t v) {
        b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
    };
    std::memcpy(b.data(), "RARC", 4);
    put32(0x0C, uint32_t(dataAt - 0x20));
    put32(0x20, dirs);
    put32(0x24, 0x20);
    put32(0x28, count);
    put32(0x2C, uint32_t(entryAt - 0x20));
    put32(0x34, uint32_t(stringAt - 0x20));
    for (uint32_t d = 0; d < dirs; ++d) {
        b[0x40 + 16ull * d + 10] = uint8_t(count >> 8), b[0x40 + 16ull * d + 11] = uint8_t(count);
    }
    put32(entryAt + 4, 0x11000000u);  // file "f"
    put32(entryAt + 12, fileSize);
    for (uint32_t e = 1; e < count; ++e) {
        put32(entryAt + 20ull * e + 4, 0x02000002u);  // "."
        put32(entryAt + 20ull * e + 12, 16);
    }
    std::memcpy(b.data() + stringAt, "f\0.\0", 4);
    return b;
}

// Directories that share entries must not multiply the archive: a small file
// listed by many directories, or many directories walking the same long
// range, is refused instead of filling memory or taking minutes. Run under an
// address-space cap, so a parse that copies gigabytes fails the child.
TEST(Rarc, SharedEntriesCannotMultiplyTheArchive) {
    if (kSanitized) GTEST_SKIP() << "needs an address-space limit";
    Archive a;
    ASSERT_TRUE(parse(a, overlappingArchive(2, 1, 1000)));  // a harmless share still reads
    EXPECT_EQ(a.directories[1].nodes.at(0).data.size(), 1000u);
    const Bytes manyCopies = overlappingArchive(20000, 1, 64u << 10);  // 1.25 GiB of copies
    const Bytes longWalks = overlappingArchive(17, 65535, 4);          // 1.1 million entries
    auto child = [&] {
        struct rlimit cap = {1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &cap);
        Archive x;
        bool copies = parse(x, manyCopies);
        bool walks = parse(x, longWalks);
        std::_Exit(!copies && !walks ? 0 : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(Rarc, NameHash) {
    EXPECT_EQ(nameHash(""), 0);
    EXPECT_EQ(nameHash("."), 46);
    EXPECT_EQ(nameHash(".."), 46 * 3 + 46);
    uint32_t h = 0;
    for (unsigned char c : std::string("furnitureinfo")) h = h * 3 + c;
    EXPECT_EQ(nameHash("furnitureinfo"), uint16_t(h));
}

// readDiscFile over a fake DVD: whole files, and the cases that read as none.
TEST(Rarc, ReadDiscFile) {
    struct Fake {
        std::map<std::string, Bytes> files;
        int32_t shortBy = 0;
        bool fail = false;
        std::vector<std::pair<int32_t, int32_t>> reads;  // length, priority
        int open = 0;
    } fake;
    fake.files["/Map/map2.szp"] = randomBytes(5, 1000);
    fake.files["/empty"] = {};
    DiscFileCalls calls;
    calls.user = &fake;
    calls.open = [](void* u, const char* path, void** file, uint32_t* length) {
        auto* f = static_cast<Fake*>(u);
        auto it = f->files.find(path);
        if (it == f->files.end()) return false;
        ++f->open;
        *file = &it->second;
        *length = uint32_t(it->second.size());
        return true;
    };
    calls.read = [](void* u, void* file, void* dst, int32_t len, int32_t off, int32_t prio) -> int32_t {
        auto* f = static_cast<Fake*>(u);
        auto* b = static_cast<Bytes*>(file);
        f->reads.push_back({len, prio});
        if (f->fail) return -1;
        int32_t n = std::min<int32_t>(len, int32_t(b->size()) - off) - f->shortBy;
        std::memcpy(dst, b->data() + off, size_t(std::max(n, 0)));
        return n;
    };
    calls.close = [](void* u, void*) { --static_cast<Fake*>(u)->open; };

    EXPECT_TRUE(readDiscFile("/Map/map2.szp").empty()) << "no DVD layer yet";
    setDiscFileCalls(calls);
    EXPECT_EQ(readDiscFile("/Map/map2.szp"), fake.files["/Map/map2.szp"]);
    ASSERT_EQ(fake.reads.size(), 1u);
    EXPECT_EQ(fake.reads[0], std::make_pair(1024, 2));
    EXPECT_TRUE(readDiscFile("/missing").empty());
    EXPECT_TRUE(readDiscFile("/empty").empty());
    fake.shortBy = 1;
    EXPECT_TRUE(readDiscFile("/Map/map2.szp").empty()) << "a short read is a failed read";
    fake.shortBy = 0;
    fake.fail = true;
    EXPECT_TRUE(readDiscFile("/Map/map2.szp").empty());
    EXPECT_EQ(fake.open, 0) << "every open file is closed";
    setDiscFileCalls({});
}

// ---- Yaz0 / Yay0 ----

TEST(Compression, DecodesIndependentEncoderWithBackReferences) {
    TempDir tmp;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "The quick brown fox " + std::to_string(i % 17) + " jumps. ";
    struct Case {
        const char* name;
        Bytes data;
        bool wantShort, wantLong;
    };
    Bytes runs(5000, 0xAA);  // overlapping references of maximum length
    Bytes mixed = randomBytes(9, 3000);
    mixed.insert(mixed.end(), mixed.begin() + 100, mixed.begin() + 600);
    mixed.insert(mixed.end(), 300, 0);
    Bytes letters = randomBytes(11, 4000);  // a four-letter alphabet: many short matches
    for (auto& b : letters) b = uint8_t('a' + b % 4);
    const Case cases[] = {
        {"text", str(text), false, true},
        {"runs", runs, false, true},
        {"mixed", mixed, false, true},
        {"letters", letters, true, false},
        {"random", randomBytes(10, 2000), false, false},
        {"one byte", str("x"), false, false},
        {"empty", {}, false, false},
    };
    for (const char* mode : {"yaz0", "yay0"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode) + " " + c.name);
            writeAll(tmp.path() / "in", c.data);
            std::string counts =
                runOut("python3 '" TANDRY_ARCHIVE_TEST_DIR "/lz_encoder.py' " + std::string(mode) + " '" +
                       (tmp.path() / "in").string() + "' '" + (tmp.path() / "out").string() + "'");
            int shortRefs = 0, longRefs = 0;
            ASSERT_EQ(std::sscanf(counts.c_str(), "%d %d", &shortRefs, &longRefs), 2);
            if (c.wantLong) {
                EXPECT_GT(longRefs, 0);
            }
            if (c.wantShort) {
                EXPECT_GT(shortRefs, 100);
            }
            Bytes enc = readAll(tmp.path() / "out");
            EXPECT_EQ(decompress(enc), c.data);
        }
    }
}

TEST(Compression, EdgeCases) {
    // Short or unknown input passes through.
    EXPECT_EQ(decompress(str("Yaz0 short")), str("Yaz0 short"));
    EXPECT_EQ(decompress(str("plain RARC bytes here")), str("plain RARC bytes here"));
    // Yaz0: "ab", then a reference of 4 back 2; stream cut inside a reference.
    Bytes y = str("Yaz0");
    y.insert(y.end(), {0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0});
    y.insert(y.end(), {0xC0, 'a', 'b', 0x20, 0x01});
    EXPECT_EQ(decompress(y), str("ababab"));
    Bytes cut(y.begin(), y.end() - 1);
    EXPECT_EQ(decompress(cut), str("ab"));
    // A reference before the start ends decoding.
    Bytes before = y;
    before[20] = 0x05;  // distance 6 with 2 bytes out
    EXPECT_EQ(decompress(before), str("ab"));
    // A declared size of 4 GiB with a tiny stream: no huge allocation, and
    // no more output than the stream holds.
    Bytes huge = y;
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    EXPECT_EQ(decompress(huge), str("ababab"));
    // A reference reaching past the declared size stops at it.
    Bytes clipped = y;
    clipped[7] = 5;
    EXPECT_EQ(decompress(clipped), str("ababa"));
    // Yay0 with a declared size beyond its mask words ends cleanly.
    Bytes z = encodeYay0(str("hello"));
    z[4] = 0x7F;
    Bytes zout = decompress(z);
    ASSERT_GE(zout.size(), 5u);
    EXPECT_EQ(Bytes(zout.begin(), zout.begin() + 5), str("hello"));
}

// Declared sizes of 4 GiB over short streams: decoding reserves and writes
// only what the stream really yields. A decoder that reserved the declared
// size would fail under the address-space cap of the child.
TEST(Compression, DeclaredSizeIsNotTrustedForMemory) {
    if (kSanitized) GTEST_SKIP() << "needs an address-space limit";
    Bytes yaz = str("Yaz0");
    yaz.insert(yaz.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
    yaz.insert(yaz.end(), {0xC0, 'a', 'b', 0x20, 0x01});  // "ab", then 4 back 2
    Bytes yay = encodeYay0(str("hello"));
    yay[4] = yay[5] = yay[6] = yay[7] = 0xFF;
    auto child = [&] {
        struct rlimit cap = {1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &cap);
        Bytes a = decompress(yaz), b = decompress(yay);
        std::_Exit(a == str("ababab") && b.size() < 64 && b.size() >= 5 ? 0 : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The reservation follows what the input can expand to, not the declared
// size: a 17-byte Yaz0 that says 4 GiB reserves a few KiB, not the 16 MiB cap.
// A real stream that expands past the first reservation still decodes whole.
TEST(Compression, ReservationFollowsTheInput) {
    Bytes yaz = str("Yaz0");
    yaz.insert(yaz.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x80});
    ASSERT_EQ(yaz.size(), 17u);
    EXPECT_LT(decompress(yaz).capacity(), 4096u);
    Bytes yay = encodeYay0(str("hello"));
    yay[4] = yay[5] = yay[6] = yay[7] = 0xFF;
    EXPECT_LT(decompress(yay).capacity(), 8192u);
    // "a", then eight back-references of 273 bytes each: 2185 bytes from 43.
    Bytes big = str("Yaz0");
    big.insert(big.end(), {0, 0, 0x08, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 'a'});
    for (int i = 0; i < 8; ++i) {
        if (i == 7) big.push_back(0x00);  // the next group's control byte
        big.insert(big.end(), {0x00, 0x00, 0xFF});
    }
    Bytes want(2185, 'a');
    EXPECT_EQ(decompress(big), want);
}

TEST(Compression, EncodeYay0) {
    Bytes empty = encodeYay0({});
    EXPECT_EQ(empty, (Bytes{'Y', 'a', 'y', '0', 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 16}));
    Bytes b33 = encodeYay0(randomBytes(1, 33));
    EXPECT_EQ(b33.size(), 57u);
    EXPECT_EQ(be32(b33, 16), 0xFFFFFFFFu);
    EXPECT_EQ(be32(b33, 20), 0xFFFFFFFFu);
    for (size_t n : {0, 1, 31, 32, 33, 1000, 65536}) {
        Bytes d = randomBytes(uint32_t(n), n);
        EXPECT_EQ(decompress(encodeYay0(d)), d) << n;
    }
}

// ---- Fuzz replay ----

TEST(ArchiveFuzz, ReplaysMutatedInputs) {
    Archive a;
    replaceFile(a, "d/e/f", randomBytes(1, 300));
    replaceFile(a, "g", randomBytes(2, 40));
    const Bytes seeds[] = {build(a), encodeYay0(build(a))};
    std::mt19937 rng(77);
    for (const Bytes& seed : seeds)
        for (int i = 0; i < 2000; ++i) {
            Bytes m = seed;
            for (int k = 0; k < 1 + i % 6; ++k) m[rng() % m.size()] = uint8_t(rng());
            if (i % 7 == 0) m.resize(rng() % m.size());
            LLVMFuzzerTestOneInput(m.data(), m.size());
        }
    if (const char* dir = std::getenv("ARCHIVE_FUZZ_CORPUS"); dir && fs::is_directory(dir))
        for (auto& e : fs::directory_iterator(dir)) {
            Bytes b = readAll(e.path());
            LLVMFuzzerTestOneInput(b.data(), b.size());
        }
}

}  // namespace
