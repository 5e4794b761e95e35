// The overlay tools: each check with its text, the containers against the
// independent Python encoder, archives from the independent Python writer,
// and hostile trees that must end at once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

#include "port/archive/archive_tools.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

// Declared by hand because the fuzz entry point has no header here. It must keep C linkage and
// this signature, or the link fails. The replay test at the end calls it like an ordinary
// function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;
using setup::Bytes;

namespace {

Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The output sequence of std::mt19937 is fixed by the C++ standard, so one seed gives the same
// bytes on every platform and a failure can be repeated. Each output is cut to its low 8 bits.
Bytes randomBytes(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}
// Writes big-endian and grows the buffer with zeros when the four bytes do not fit: at 8 in an
// empty buffer gives 12 bytes. The tests can therefore lay out headers without bounds errors.
void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}
uint32_t be32(const Bytes& b, size_t at) { return setup::readBe32(b, at); }

// The text a call throws, or "" when it returns.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The 16-byte header shared by both formats: magic, decoded size, then two words. For Yay0, a is
// the offset of the back-references (links) and b that of the literals (chunks), both from the
// start of the file. Yaz0 cases leave them 0. The magic must have at least four characters.
Bytes header(const char* magic, uint32_t size, uint32_t a = 0, uint32_t b = 0) {
    Bytes h(16, 0);
    std::memcpy(h.data(), magic, 4);
    put32(h, 4, size);
    put32(h, 8, a);
    put32(h, 12, b);
    return h;
}
// Takes a by value, so the caller's buffer stays as it was and one sample can be extended in
// several ways.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A RARC archive laid out by hand: nodes are (entry count, first entry),
// entries (attributes, name, value, size); names are NUL-terminated.
struct RawRarc {
    std::vector<std::pair<uint16_t, uint32_t>> nodes;
    struct Entry {
        uint8_t attr;
        std::string name;
        // For a file, value is the offset into the data section and size its length. For a
        // directory (attribute 0x02), value is the index of the node it opens, and the tests set
        // size to 16, one node record.
        uint32_t value, size;
    };
    std::vector<Entry> entries;
    Bytes data;

    // Joins header, nodes, entries, names and data without padding between them. Header words not
    // written here, such as the file size at 4 and the preload sizes at 0x14 and 0x18, stay 0.
    Bytes bytes() const {
        Bytes strings;
        std::vector<uint32_t> at;
        for (const Entry& e : entries) {
            // The offset is taken before the name is appended, so it points at the first
            // character. Names "f" and "g" get 0 and 2, as each takes a NUL too. Equal names are
            // stored twice.
            at.push_back(uint32_t(strings.size()));
            strings.insert(strings.end(), e.name.begin(), e.name.end());
            strings.push_back(0);
        }
        // Each position builds on the one before it. With one node and one entry "f": nodes at
        // 0x40, entries at 0x50, names at 0x64, data at 0x66.
        const size_t nodeAt = 0x40, entryAt = nodeAt + 16 * nodes.size(), stringAt = entryAt + 20 * entries.size(),
                     dataAt = stringAt + strings.size();
        Bytes b(dataAt, 0);
        std::memcpy(b.data(), "RARC", 4);
        // The section offsets in the header count from 0x20, the end of the first header block,
        // not from the start of the file; hence the subtraction here and on the table offsets
        // below.
        put32(b, 0x0C, uint32_t(dataAt - 0x20));
        put32(b, 0x10, uint32_t(data.size()));
        put32(b, 0x20, uint32_t(nodes.size()));
        put32(b, 0x24, uint32_t(nodeAt - 0x20));
        put32(b, 0x28, uint32_t(entries.size()));
        put32(b, 0x2C, uint32_t(entryAt - 0x20));
        put32(b, 0x34, uint32_t(stringAt - 0x20));
        for (size_t i = 0; i < nodes.size(); ++i) {
            // A node record is 16 bytes: the entry count is a 16-bit value at +10 and the first
            // entry index a 32-bit value at +12. The ten bytes before them stay 0.
            b[nodeAt + 16 * i + 10] = uint8_t(nodes[i].first >> 8), b[nodeAt + 16 * i + 11] = uint8_t(nodes[i].first);
            put32(b, nodeAt + 16 * i + 12, nodes[i].second);
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            // Attributes and name offset share one word: the top byte and the low 24 bits. A file
            // (0x11) whose name starts at 2 gives 0x11000002. An offset of 2^24 or more would
            // spill into the attributes.
            put32(b, entryAt + 20 * i + 4, uint32_t(entries[i].attr) << 24 | at[i]);
            put32(b, entryAt + 20 * i + 8, entries[i].value);
            put32(b, entryAt + 20 * i + 12, entries[i].size);
        }
        std::copy(strings.begin(), strings.end(), b.begin() + long(stringAt));
        return cat(b, data);
    }
};

// A chain of `depth` directories below the root, each the next one's parent,
// with one file at the bottom.
RawRarc chain(int depth) {
    RawRarc r;
    // There are depth + 1 nodes, root included, and node i owns just entry i. For depth 1 the
    // root's entry "d" opens node 1, whose entry is the file "f".
    for (int i = 0; i <= depth; ++i) r.nodes.push_back({1, uint32_t(i)});
    for (int i = 0; i < depth; ++i) r.entries.push_back({0x02, "d", uint32_t(i + 1), 16});
    r.entries.push_back({0x11, "f", 0, 3});
    r.data = str("end");
    return r;
}

// ---- containers ----

TEST(ArchiveTools, ContainerEdges) {
    // The flag byte 0xC0 starts with bits 1, 1, 0: two literals, then a reference. In 0x20 0x01
    // the top nibble 2 means 2 + 2 = 4 bytes, and the remaining 0x001 means a distance of 1 + 1 =
    // 2. The copy overlaps its own output, which turns "ab" into "ababab".
    Bytes yaz = cat(header("Yaz0", 6), {0xC0, 'a', 'b', 0x20, 0x01});  // "ab", then 4 bytes 2 back
    // The same stream with its parts separated: a 32-bit flag word at 16, the link 0x2001 at 20
    // and the literals at 22. The low distance byte is thus at 21, whereas in the Yaz0 sample it
    // is at 20.
    Bytes yay = cat(header("Yay0", 6, 20, 22), {0xC0, 0, 0, 0, 0x20, 0x01, 'a', 'b'});
    struct Case {
        const char* what;
        std::function<Bytes()> run;
        Bytes want;
        std::string error;
    };
    // Both helpers take the buffer by value and return the changed copy through the comma
    // operator, so the shared samples stay intact from case to case.
    auto with = [](Bytes b, size_t at, uint8_t v) { return b[at] = v, b; };
    auto sized = [](Bytes b, uint32_t size) { return put32(b, 4, size), b; };
    const Case cases[] = {
        {"15 bytes of Yay0 pass through", [] { return setup::decompressSzp(str("Yay0 fifteen...")); },
         str("Yay0 fifteen..."), ""},
        {"a Yaz0 header of size 0", [] { return setup::decompressSzp(header("Yaz0", 0)); }, {}, ""},
        {"16 bytes of RARC pass through", [] { return setup::decompressSzp(cat(str("RARC"), Bytes(12, 7))); },
         cat(str("RARC"), Bytes(12, 7)), ""},
        {"Yaz0 back-reference", [&] { return setup::decompressSzp(yaz); }, str("ababab"), ""},
        {"Yay0 back-reference", [&] { return setup::decompressSzp(yay); }, str("ababab"), ""},
        // A last run past the stated size is cut there, in both formats.
        {"Yay0 overshoot cut", [&] { return setup::decodeYay0(sized(yay, 5)); }, str("ababa"), ""},
        {"Yaz0 overshoot cut", [&] { return setup::decodeYaz0(sized(yaz, 5)); }, str("ababa"), ""},
        // A distance equal to what is out reaches the first byte; one more does not.
        {"Yaz0 distance = length", [&] { return setup::decodeYaz0(with(yaz, 20, 0x01)); }, str("ababab"), ""},
        {"Yaz0 distance past", [&] { return setup::decodeYaz0(with(yaz, 20, 0x02)); }, {}, "bad Yaz0 back-reference"},
        {"Yay0 distance past", [&] { return setup::decodeYay0(with(yay, 21, 0x02)); }, {}, "bad Yay0 back-reference"},
        {"Yaz0 cut in a reference",
         [&] { return setup::decodeYaz0(Bytes(yaz.begin(), yaz.end() - 1)); },
         {},
         "bad Yaz0 data"},
        {"Yaz0 long count missing",
         [] {
             // After the literal 'a' comes a reference with a zero top nibble. That form keeps its
             // count in a third byte, and the input ends before it.
             return setup::decodeYaz0(cat(header("Yaz0", 30), {0x80, 'a', 0x00, 0x00}));
         },
         {},
         "bad Yaz0 data"},
        {"Yaz0 no flag byte", [] { return setup::decodeYaz0(header("Yaz0", 1)); }, {}, "bad Yaz0 data"},
        {"Yaz0 header cut", [] { return setup::decodeYaz0(str("Yaz0")); }, {}, "truncated archive"},
        {"Yay0 flag word past the end",
         [] { return setup::decodeYay0(header("Yay0", 1, 16, 16)); },
         {},
         "truncated archive"},
        {"Yay0 link past the end",
         [&] {
             // The flag word is 0, so the first item is a reference and the decoder must go to the
             // link offset, 99, in a 20-byte input.
             return setup::decodeYay0(cat(header("Yay0", 4, 99, 20), {0, 0, 0, 0}));
         },
         {},
         "truncated archive"},
        {"Yay0 chunk past the end",
         [&] {
             // Here the first flag bit is 1, so a literal is due at offset 20, exactly where the
             // input ends.
             return setup::decodeYay0(cat(header("Yay0", 1, 20, 20), {0x80, 0, 0, 0}));
         },
         {},
         "bad Yay0 data"},
        {"Yay0 header cut",
         [] {
             return setup::decodeYay0(Bytes{'Y', 'a', 'y', '0', 0, 0, 0, 1});
         },
         {},
         "truncated archive"},
        // Stated sizes the input cannot reach are refused before anything is reserved.
        {"Yaz0 of 4 GiB", [&] { return setup::decodeYaz0(sized(yaz, 0xFFFFFFFF)); }, {}, "bad Yaz0 data"},
        {"Yay0 of 4 GiB", [&] { return setup::decodeYay0(sized(yay, 0xFFFFFFFF)); }, {}, "bad Yay0 data"},
        {"Yaz0 of 300 MiB",
         [] { return setup::decodeYaz0(cat(header("Yaz0", 300u << 20), Bytes(4u << 20, 0))); },
         {},
         "stated size too large"},
    };
    for (const Case& c : cases) {
        Bytes got;
        const std::string error = errorOf([&] { got = c.run(); });
        EXPECT_EQ(error, c.error) << c.what;
        // Output is compared just for cases that should succeed; after a throw, got is still empty
        // and says nothing.
        if (c.error.empty()) {
            EXPECT_EQ(got, c.want) << c.what;
        }
    }
}

TEST(ArchiveTools, PackYay0) {
    // Empty input needs no flag word, so both offsets point straight behind the 16-byte header.
    EXPECT_EQ(setup::packYay0({}), header("Yay0", 0, 16, 16));
    const Bytes b33 = setup::packYay0(randomBytes(1, 33));
    // The packer writes literals without searching for matches. 33 bytes need two 32-bit flag
    // words, giving 16 + 8 + 33 = 57 bytes. With no links, the link and chunk offsets are both 16
    // + 8 = 24.
    ASSERT_EQ(b33.size(), 16u + 8 + 33);
    EXPECT_EQ(be32(b33, 8), 24u);
    EXPECT_EQ(be32(b33, 12), 24u);
    EXPECT_EQ(be32(b33, 20), 0xFFFFFFFFu) << "the last word's bits past the end are literals too";
    // decode(pack(x)) = x, for sizes around the flag words and random ones.
    std::mt19937 rng(5);
    std::vector<size_t> sizes = {0, 1, 31, 32, 33, 64, 65, 4096};
    for (int i = 0; i < 60; ++i) sizes.push_back(rng() % 5000);
    for (size_t n : sizes) {
        const Bytes x = randomBytes(uint32_t(n) + 11, n);
        const Bytes packed = setup::packYay0(x);
        // (n + 31) / 32 rounds up to whole flag words: 0 for n = 0, 1 for 1 to 32, 2 for 33.
        EXPECT_EQ(packed.size(), 16 + 4 * ((n + 31) / 32) + n);
        EXPECT_EQ(setup::decodeYay0(packed), x) << n;
        EXPECT_EQ(setup::decompressSzp(packed), x) << n;
    }
}

// Streams with short and long back-references, overlapping runs included,
// from the Python encoder.
TEST(ArchiveTools, DecodesTheIndependentEncoder) {
    test_support::TempDir tmp;
    std::string text;
    // The numbers come round every 13 pieces, so the text repeats after 198 bytes and offers long
    // matches at a distance.
    for (int i = 0; i < 300; ++i) text += "lab " + std::to_string(i % 13) + " shadows. ";
    Bytes letters = randomBytes(3, 3000);
    // An alphabet of three letters makes short matches frequent, unlike the plain random sample,
    // which is mostly literals.
    for (auto& b : letters) b = uint8_t('a' + b % 3);
    for (const char* mode : {"yaz0", "yay0"}) {
        // The run of 4000 equal bytes invites references that overlap their own output, and the
        // empty sample checks a stream with nothing to decode.
        for (const Bytes& data : {str(text), Bytes(4000, 0x5A), letters, randomBytes(4, 1500), Bytes{}}) {
            test_support::writeBytes(tmp / "in", data);
            const auto r =
                test_support::runCommand("python3 '" TANDRY_ARCHIVE_TEST_DIR "/lz_encoder.py' " + std::string(mode) +
                                         " '" + (tmp / "in").string() + "' '" + (tmp / "out").string() + "'");
            // Has to stop the test: after a failed run, "out" could still hold the previous
            // sample's stream, and the comparison would mislead.
            ASSERT_EQ(r.code, 0);
            const Bytes encoded = test_support::readBytes(tmp / "out");
            // The third letter tells the modes apart: "yaz0" has 'z' there, "yay0" has 'y'.
            EXPECT_EQ(mode[2] == 'z' ? setup::decodeYaz0(encoded) : setup::decodeYay0(encoded), data) << mode;
        }
    }
}

// ---- RARC ----

// An archive from the Python writer, its member paths and bytes.
class WrittenArchive : public ::testing::Test {
protected:
    void SetUp() override {
        // The spec below picks the contents by position in this list, so a change of order must be
        // made in both places. Paths leave out the root directory's name, "scene", as the index
        // does.
        files_ = {{"text/event08.txt", str("<CASE>\"kagemori\"\r\n")},
                  {"message/english.txt", randomBytes(1, 333)},
                  {"message/sub/deep.bin", randomBytes(2, 64)},
                  {"model.bmd", randomBytes(3, 1000)},
                  {"empty.txt", {}}};
        std::string spec = R"({"name": "scene", "children": [
          {"name": "text", "children": [{"name": "event08.txt", "hex": ")" +
                           hex(files_[0].second) + R"("}]},
          {"name": "message", "children": [
            {"name": "english.txt", "hex": ")" +
                           hex(files_[1].second) + R"(", "attr": 33},
            {"name": "sub", "children": [{"name": "deep.bin", "hex": ")" +
                           hex(files_[2].second) + R"("}]}]},
          {"name": "model.bmd", "hex": ")" +
                           hex(files_[3].second) + R"("},
          {"name": "empty.txt", "hex": ""}]})";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the Python process opens the file.
        std::ofstream(tmp_ / "spec.json") << spec;
        ASSERT_EQ(test_support::runCommand("python3 '" TANDRY_ARCHIVE_TEST_DIR "/rarc_writer.py' '" +
                                           (tmp_ / "spec.json").string() + "' '" + (tmp_ / "a.arc").string() + "'")
                      .code,
                  0);
        archive_ = test_support::readBytes(tmp_ / "a.arc");
    }
    static std::string hex(const Bytes& b) {
        static const char* d = "0123456789abcdef";
        std::string s;
        // High nibble first, two digits a byte: 0x5A becomes "5a".
        for (uint8_t x : b) s += {d[x >> 4], d[x & 15]};
        return s;
    }
    test_support::TempDir tmp_;
    std::vector<std::pair<std::string, Bytes>> files_;
    Bytes archive_;
};

TEST_F(WrittenArchive, IndexesEveryFileByPath) {
    const setup::RarcIndex index = setup::parseRarc(archive_);
    std::vector<std::string> paths;
    for (const auto& [path, entry] : index) paths.push_back(path);
    // The expected list is in path order, not in the order of the spec, and directories have no
    // entry of their own.
    EXPECT_EQ(paths, (std::vector<std::string>{"empty.txt", "message/english.txt", "message/sub/deep.bin", "model.bmd",
                                               "text/event08.txt"}));
    for (const auto& [path, bytes] : files_) EXPECT_EQ(setup::rarcMember(archive_, index.at(path)), bytes) << path;
    EXPECT_EQ(index.at("message/english.txt").attributes, 33);
    // The entry offset is the entry record itself: its size field follows at +12.
    const setup::RarcEntry& e = index.at("model.bmd");
    EXPECT_EQ(be32(archive_, e.entryOffset + 12), 1000u);
}

TEST_F(WrittenArchive, ReplacesAMemberByAppending) {
    const setup::RarcIndex index = setup::parseRarc(archive_);
    // Read from the old archive before the replacement. The data offset is stored relative to
    // 0x20, hence + 32 for a position in the file.
    const uint32_t dataStart = be32(archive_, 0x0C) + 32, length = be32(archive_, 0x10), mram = be32(archive_, 0x14);
    const Bytes fresh = randomBytes(9, 45);
    const Bytes out = setup::replaceRarcMember(archive_, index.at("message/english.txt"), fresh);
    const setup::RarcIndex after = setup::parseRarc(out);
    EXPECT_EQ(setup::rarcMember(out, after.at("message/english.txt")), fresh);
    for (const auto& [path, bytes] : files_)
        if (path != "message/english.txt") {
            EXPECT_EQ(setup::rarcMember(out, after.at(path)), bytes) << path;
        }
    // On a 32-byte boundary after the old data, padded to one; sizes follow.
    const uint64_t end = dataStart + length, at = (end + 31) / 32 * 32;
    EXPECT_EQ(dataStart + after.at("message/english.txt").dataOffset, at);
    EXPECT_EQ(out.size() % 32, 0u);
    EXPECT_EQ(be32(out, 4), out.size());
    // Growth counts the padding on both sides as well as the 45 new bytes, which take 64 once
    // padded. The size fields must include it all.
    const uint32_t growth = uint32_t(out.size() - end);
    EXPECT_EQ(be32(out, 0x10), length + growth);
    EXPECT_EQ(be32(out, 0x14), mram) << "attributes 33 (0x20): ARAM, not MRAM";
    EXPECT_EQ(be32(out, 0x18), growth);
    // A member preloaded to MRAM grows the MRAM size; no bytes give size 0.
    const Bytes again = setup::replaceRarcMember(out, after.at("model.bmd"), {});
    EXPECT_EQ(be32(again, 0x14), mram + uint32_t(again.size() - out.size()));
    EXPECT_EQ(setup::parseRarc(again).at("model.bmd").dataSize, 0u);
    EXPECT_EQ(setup::parseRarc(again).at("model.bmd").dataOffset + dataStart, out.size())
        << "the data section already ended on a boundary: no padding before";
    // Bytes behind the data section are not carried over.
    Bytes tail = archive_;
    tail.insert(tail.end(), 100, 0xEE);
    // The index of the shorter archive still fits, since bytes added at the end move no entry.
    EXPECT_EQ(setup::replaceRarcMember(tail, index.at("model.bmd"), fresh),
              setup::replaceRarcMember(archive_, index.at("model.bmd"), fresh));
}

TEST(ArchiveTools, RarcEdges) {
    // Duplicates: the later file of a path wins; "." and ".." are never followed.
    RawRarc dup;
    dup.nodes = {{4, 0}};
    // The first "f" is "a", the second "bc", so the result shows which one was kept. "." and ".."
    // both name node 0; following them would lead back into the root.
    dup.entries = {{0x11, "f", 0, 1}, {0x11, "f", 1, 2}, {0x02, ".", 0, 16}, {0x02, "..", 0, 16}};
    dup.data = str("abc");
    const Bytes dupBytes = dup.bytes();
    const setup::RarcIndex di = setup::parseRarc(dupBytes);
    ASSERT_EQ(di.size(), 1u);
    EXPECT_EQ(setup::rarcMember(dupBytes, di.at("f")), str("bc"));

    // A zero-size member pointing at the very end reads as empty.
    RawRarc endFile;
    endFile.nodes = {{1, 0}};
    // There is no data, so offset 0 of the data section is already the end of the archive. A range
    // check must accept a start equal to the size when the length is 0.
    endFile.entries = {{0x11, "z", 0, 0}};
    const Bytes endBytes = endFile.bytes();
    EXPECT_EQ(setup::rarcMember(endBytes, setup::parseRarc(endBytes).at("z")), Bytes{});

    RawRarc ancestor;  // d/e points back at the root under another name
    ancestor.nodes = {{1, 0}, {1, 1}};
    ancestor.entries = {{0x02, "d", 1, 16}, {0x02, "e", 0, 16}};
    RawRarc past;  // a member's data runs past the end
    past.nodes = {{1, 0}};
    past.entries = {{0x11, "f", 0, 4}};
    past.data = str("abc");
    RawRarc shortNodes = chain(1);
    Bytes cutNodes = shortNodes.bytes();
    // The offset counts from 0x20, so this value puts the table 32 bytes behind the end.
    put32(cutNodes, 0x24, uint32_t(cutNodes.size()));  // node table past the end
    Bytes lateData = past.bytes();
    const Bytes one = chain(0).bytes();
    put32(lateData, 0x10, 1000);  // the data section ends past the end
    struct Case {
        const char* what;
        Bytes archive;
        std::string error;
    } cases[] = {
        {"63 directories below the root", chain(63).bytes(), ""},
        {"64 directories below the root", chain(64).bytes(), "RARC directory loop"},
        {"a directory back to an ancestor", ancestor.bytes(), "RARC directory loop"},
        {"63 bytes", Bytes(one.begin(), one.begin() + 63), "not a RARC archive"},
        {"no magic", cat(str("CRAR"), Bytes(60, 0)), "not a RARC archive"},
        {"node table past the end", cutNodes, "truncated archive"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { (void)setup::parseRarc(c.archive); }), c.error) << c.what;
    const Bytes pastBytes = past.bytes();
    // Parsing succeeds although the member claims 4 bytes of 3: the range is checked when the
    // member is read, so a parsed index is no proof that its members are readable.
    const setup::RarcIndex pi = setup::parseRarc(pastBytes);
    EXPECT_EQ(errorOf([&] { (void)setup::rarcMember(pastBytes, pi.at("f")); }), "RARC member out of range");
    // An index from the unchanged archive serves here because lateData differs in one header word
    // and has the same layout.
    EXPECT_EQ(errorOf([&] { (void)setup::replaceRarcMember(lateData, pi.at("f"), str("x")); }),
              "RARC data section out of range");
    Bytes b = str("abc");
    // Unlike put32 above, writeBe32 does not grow the buffer: four bytes in a 3-byte buffer throw.
    // The 16-bit read at 2 needs bytes 2 and 3, one too many.
    EXPECT_EQ(errorOf([&] { setup::writeBe32(b, 0, 1); }), "truncated archive");
    EXPECT_EQ(errorOf([&] { (void)setup::readBe16(b, 2); }), "truncated archive");
}

// Shared subtrees: 40 levels of two directory entries each naming the next
// node would be walked 2^40 times; ranges that overlap would index the same
// entries over and over. Both end at once.
TEST(ArchiveTools, FanOutAndOverlapEndAtOnce) {
    RawRarc fan;
    for (int i = 0; i < 40; ++i) {
        // Node i owns entries 2i and 2i + 1, and both open node i + 1. The tree is 40 levels deep,
        // within the 63 allowed, so the depth limit alone would not stop the walk; reaching a node
        // a second time must.
        fan.nodes.push_back({2, uint32_t(2 * i)});
        fan.entries.push_back({0x02, "a", uint32_t(i + 1), 16});
        fan.entries.push_back({0x02, "b", uint32_t(i + 1), 16});
    }
    // Node 40 is the last one. The 40 nodes before it used entries 0 to 79, so its file is entry
    // 80.
    fan.nodes.push_back({1, 80});
    fan.entries.push_back({0x11, "leaf", 0, 1});
    fan.data = str("x");
    EXPECT_EQ(errorOf([&] { (void)setup::parseRarc(fan.bytes()); }), "RARC directory loop");

    RawRarc overlap;  // every directory lists every entry from 0
    const int dirs = 300;
    for (int i = 0; i < dirs; ++i) overlap.nodes.push_back({uint16_t(dirs), 0});
    // Entry i - 1 opens node i, which gives 299 directories; the file added next makes 300, the
    // count every node states.
    for (int i = 1; i < dirs; ++i) overlap.entries.push_back({0x02, "d" + std::to_string(i), uint32_t(i), 16});
    overlap.entries.push_back({0x11, "f", 0, 0});
    EXPECT_EQ(errorOf([&] { (void)setup::parseRarc(overlap.bytes()); }), "RARC directory loop");
    RawRarc files;  // two directories listing one range of files
    // The root lists entries 0 to 2 and node 1 lists 1 and 2. No directory is reached twice here,
    // so it is the shared range of files that has to be noticed.
    files.nodes = {{3, 0}, {2, 1}};
    files.entries = {{0x02, "d", 1, 16}, {0x11, "f", 0, 0}, {0x11, "g", 0, 0}};
    EXPECT_EQ(errorOf([&] { (void)setup::parseRarc(files.bytes()); }), "RARC entries overlap");
}

// ---- fuzz replay ----

// The fuzz entry over mutations of real inputs, and the findings of earlier
// runs (fuzz_tools_regressions/).
TEST(ArchiveToolsFuzz, ReplaysMutationsAndFindings) {
    const Bytes arc = chain(3).bytes();
    // Each seed starts with a byte of its own, 0, 1 or 2, ahead of the real input: a packed
    // archive, a plain archive and the "ababab" Yaz0 stream.
    const Bytes seeds[] = {cat(Bytes{0}, setup::packYay0(arc)), cat(Bytes{1}, arc),
                           cat(Bytes{2}, cat(header("Yaz0", 6), {0xC0, 'a', 'b', 0x20, 0x01}))};
    std::mt19937 rng(21);
    for (const Bytes& seed : seeds)
        for (int i = 0; i < 3000; ++i) {
            Bytes m = seed;
            // Changes one to five bytes. Position 0 is left out, so a mutated input keeps its
            // seed's leading byte.
            for (int k = 0; k < 1 + i % 5; ++k) m[1 + rng() % (m.size() - 1)] = uint8_t(rng());
            // Every ninth input is also cut to between 1 and size - 1 bytes, so it is never empty.
            // The remainder needs a seed longer than one byte.
            if (i % 9 == 0) m.resize(1 + rng() % (m.size() - 1));
            // No result is compared: the test passes when each call returns, and a crash or an
            // escaping exception fails it. The fixed generator seed repeats the same inputs on
            // each run.
            LLVMFuzzerTestOneInput(m.data(), m.size());
        }
    const fs::path findings = fs::path(TANDRY_ARCHIVE_TEST_DIR) / "fuzz_tools_regressions";
    // The directory may be absent; the iterator would throw then, so the replay is skipped.
    if (fs::is_directory(findings))
        for (const auto& e : fs::directory_iterator(findings)) {
            const Bytes b = test_support::readBytes(e.path());
            // Findings go in unchanged, so a saved file must already contain the leading byte that
            // the seeds above add.
            LLVMFuzzerTestOneInput(b.data(), b.size());
        }
}

}  // namespace
