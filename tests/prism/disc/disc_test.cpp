// The disc reader against images converted by wit (an independent tool) and
// against WIA/RVZ/TGC images written here from the format descriptions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image_writer.h"
#include "prism/disc/disc.h"
#include "tests/support/result.h"
#include "tests/support/sanitized.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

// Defined in fuzz_disc_entry.cpp. Declaring it here lets the replay test at the end of this file
// call the fuzz entry directly, without libFuzzer's driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;
using namespace disctest;
using prism::disc::Disc;
using prism::disc::Format;

namespace {

Bytes readAll(const fs::path& p) { return test_support::readBytes(p); }
void writeAll(const fs::path& p, const Bytes& b) { test_support::writeBytes(p, b); }
// Goes through the shell, so builtins such as "command -v" work, and callers must quote their
// paths. The result is the status from std::system: 0 means the command ran and exited with 0, and
// callers compare with nothing else.
int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Backing store for a Disc opened from memory. It lives on the heap and memClose deletes it, so it
// must not be touched after the close callback has run. `closes`, when set, points at a counter
// that belongs to the test and must outlive the disc.
struct MemImage {
    Bytes bytes;
    int* closes = nullptr;
};
// Follows the rule of a short read: it returns fewer bytes at the end of the image and 0 past it.
// The early return also keeps the subtraction below from wrapping when `off` lies beyond the data.
int64_t memRead(void* user, uint64_t off, void* dst, size_t len) {
    auto* m = static_cast<MemImage*>(user);
    if (off >= m->bytes.size()) return 0;
    size_t n = std::min<size_t>(len, m->bytes.size() - size_t(off));
    std::memcpy(dst, m->bytes.data() + off, n);
    return int64_t(n);
}
int64_t memSize(void* user) { return int64_t(static_cast<MemImage*>(user)->bytes.size()); }
// Counts before deleting, because the counter's address is stored in the object being deleted.
void memClose(void* user) {
    auto* m = static_cast<MemImage*>(user);
    if (m->closes) ++*m->closes;
    delete m;
}
// Hands a heap image to the reader as a raw pointer, since the callbacks take void*. No owner is
// kept here: the close callback frees the image, also when the open fails, which
// RefusesWhatIsNotAnImage checks through `closes`.
std::unique_ptr<Disc> openBytes(Bytes b, std::string& error, int* closes = nullptr) {
    auto* m = new MemImage{std::move(b), closes};
    return test_support::take(Disc::open_stream({m, memRead, memSize, memClose}), error);
}

// The test title's disc: files across several directories, an empty file and
// one large file that spans 2 MiB blocks.
struct Title {
    // The order is part of the contract: tests use files[1] as data/a.bin and files[4] as
    // big/blob.bin, and gcm.file_offsets has the same indices. Append new files rather than
    // inserting them.
    std::vector<TestFile> files;
    GcmImage gcm;
};

// Mixes random data, which hardly compresses, with text and a run of one letter, which compress
// well. The blob is 3 MiB, so wherever it lands it crosses at least one 2 MiB boundary. Each
// random file has its own seed, so a read from the wrong place shows up as different bytes.
std::vector<TestFile> titleFiles() {
    std::vector<TestFile> f;
    f.push_back({"opening.bnr", randomBytes(1, 6496)});
    f.push_back({"data/a.bin", randomBytes(2, 70000)});
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the test text\n";
    f.push_back({"data/sub/b.txt", Bytes(text.begin(), text.end())});
    f.push_back({"data/empty.bin", {}});
    f.push_back({"big/blob.bin", randomBytes(3, 3u << 20)});
    f.push_back({"Map/map2.szp", randomBytes(4, 40000)});
    f.push_back({"zz.bin", Bytes(5000, 'Z')});
    return f;
}

// Built on first use and then shared read-only by the tests; a test that wants to change bytes
// must copy them first. Tests with a memory-capped child call this in the parent beforehand, so
// the child inherits the finished image instead of building 8 MiB under its limit.
const Title& title() {
    static Title t = [] {
        Title t;
        t.files = titleFiles();
        t.gcm = writeGcm("GQVE01", makeDol(7, 0x3000, 0x800), t.files, 8u << 20);
        return t;
    }();
    return t;
}

// Every file and main.dol read through our reader equal `expect`.
void expectContents(const Disc& disc, const std::vector<TestFile>& expect, const Bytes& dol, const std::string& label) {
    std::string error;
    auto part = test_support::take(disc.open_partition_kind(0), error);
    ASSERT_TRUE(part) << label << ": " << error;
    EXPECT_EQ(part->meta().dol, dol) << label;
    // Must stop the helper when the boot header is short, because the next line forms an iterator
    // six bytes in.
    ASSERT_GE(part->meta().boot.size(), 6u);
    EXPECT_EQ(std::string(part->meta().boot.begin(), part->meta().boot.begin() + 6), "GQVE01") << label;
    for (const auto& f : expect) {
        Bytes got;
        EXPECT_TRUE(part->read_file(f.path, got)) << label << ": " << f.path;
        EXPECT_TRUE(got == f.data) << label << ": " << f.path << " differs";
    }
}

class WitFormats : public ::testing::Test {
protected:
    // Runs once for the suite, so the conversions share one source image. Without wit it returns
    // before setting dir_, and the empty path is what the test checks to skip itself. The process
    // id keeps parallel runs out of each other's folder.
    static void SetUpTestSuite() {
        if (run("command -v wit") != 0) return;
        dir_ = fs::temp_directory_path() / ("disc_wit_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        writeAll(dir_ / "title.gcm", title().gcm.bytes);
    }
    static void TearDownTestSuite() {
        // An empty dir_ means set-up made nothing, so there is nothing to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    static fs::path dir_;
};
fs::path WitFormats::dir_;

// Finds wit's extracted partition folder (the one with sys/main.dol).
fs::path extractedRoot(const fs::path& out) {
    // Checks the parent folder's name as well, so that a game file called main.dol elsewhere in
    // the tree does not match. The first parent_path drops main.dol and the second drops sys,
    // which leaves the partition folder.
    for (auto& e : fs::recursive_directory_iterator(out))
        if (e.path().filename() == "main.dol" && e.path().parent_path().filename() == "sys")
            return e.path().parent_path().parent_path();
    // The caller asserts that the path is not empty, so a failed search ends the test there.
    return {};
}

TEST_F(WitFormats, ReadsWhatWitWritesByteForByte) {
    if (dir_.empty()) GTEST_SKIP() << "wit is not installed";
    struct Case {
        const char* option;  // wit copy option; empty: the plain image itself
        const char* file;
        Format format;
    };
    const Case cases[] = {
        {"", "title.gcm", Format::Iso},          {"--ciso", "title.ciso", Format::Ciso},
        {"--wbfs", "title.wbfs", Format::Wbfs},  {"--gcz", "title.gcz", Format::Gcz},
        {"--wia=none", "none.wia", Format::Wia}, {"--wia=purge", "purge.wia", Format::Wia},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::path image = dir_ / c.file;
        // The first case has an empty option because set-up already wrote title.gcm; copying it
        // would make wit read and overwrite the same file.
        if (*c.option) {
            ASSERT_EQ(run("wit copy -q --overwrite " + std::string(c.option) + " '" + (dir_ / "title.gcm").string() +
                          "' '" + image.string() + "'"),
                      0);
        }
        fs::path out = dir_ / (std::string(c.file) + ".x");
        ASSERT_EQ(run("wit extract -q --overwrite '" + image.string() + "' '" + out.string() + "'"), 0);
        fs::path root = extractedRoot(out);
        ASSERT_FALSE(root.empty());

        std::string error;
        auto disc = test_support::take(Disc::open(image.string()), error);
        ASSERT_TRUE(disc) << error;
        EXPECT_EQ(disc->format(), c.format);
        // wit's extraction is the reference; it must also match what we wrote.
        std::vector<TestFile> reference;
        for (const auto& f : title().files) reference.push_back({f.path, readAll(root / "files" / f.path)});
        for (size_t i = 0; i < reference.size(); ++i) {
            // Checked before our reader is involved: if wit's extraction already differs from the
            // source files, the test stops here and the difference is not blamed on the reader.
            ASSERT_EQ(reference[i].data, title().files[i].data);
        }
        Bytes dol = readAll(root / "sys" / "main.dol");
        ASSERT_EQ(dol, title().gcm.dol);
        expectContents(*disc, reference, dol, c.file);
        {
            auto p = test_support::take(disc->open_partition_kind(0), error);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->meta().boot, readAll(root / "sys" / "boot.bin"));
            EXPECT_EQ(p->meta().bi2, readAll(root / "sys" / "bi2.bin"));
            EXPECT_EQ(p->meta().apploader, readAll(root / "sys" / "apploader.img"));
            EXPECT_EQ(p->meta().fst, readAll(root / "sys" / "fst.bin"));
        }

        // The whole file table, as wit lists it.
        auto part = test_support::take(disc->open_partition_kind(0), error);
        ASSERT_TRUE(part);
        size_t files = 0;
        // The callback's return value is the next index to visit, so i + 1 walks the whole table
        // without skipping directories. Comparing the count catches entries the path lookups above
        // would not notice, such as a file listed twice.
        part->iterate_fst([&](uint32_t i, int kind, std::string_view, uint32_t) {
            files += kind == prism::disc::kFstFile;
            return i + 1;
        });
        EXPECT_EQ(files, title().files.size());
    }
}

// Images of the formats wit cannot write readably here, made from the
// published layout by the test's own writer.
TEST(WrittenImages, CompressedWiaAndRvzReadBack) {
    // A junk file: three 0x8000 blocks of generator output, each its own seed.
    std::vector<TestFile> files = titleFiles();
    // Zeros stand in for the junk at first. The junk depends on the file's disc offset, and the
    // offset depends on file sizes alone, so a first layout with the right size gives the offset.
    // The image is then written again with the real bytes.
    files.push_back({"junk/pad.bin", Bytes(0x18000 + 0x1234, 0)});
    GcmImage probe = writeGcm("GQVE01", makeDol(7, 0x3000, 0x800), files, 8u << 20);
    const uint64_t junk_at = probe.file_offsets.back();
    std::vector<JunkRun> runs;
    Bytes& pad = files.back().data;
    for (uint64_t at = junk_at; at < junk_at + pad.size();) {
        // Each run ends at the next 0x8000 boundary or at the end of the file: from 0x9000, (1 +
        // 1) * 0x8000 gives 0x10000. As the chunk sizes are multiples of 0x8000, no run crosses a
        // group, and writeWia packs only runs that lie wholly inside one.
        uint64_t end = std::min<uint64_t>((at / 0x8000 + 1) * 0x8000, junk_at + pad.size());
        JunkRun r{at, size_t(end - at), {}};
        // Seeding with the disc offset gives each block its own seed words and the same ones on
        // every run.
        std::mt19937 rng(static_cast<uint32_t>(at));
        for (auto& w : r.seed) w = rng();
        // The generator restarts at each 0x8000 block, so a run that begins inside a block must
        // skip what came before it. A run at 0x9000 skips 0x1000 bytes. Later runs begin on a
        // boundary and skip none.
        Bytes j = junk(r.seed, at % 0x8000, r.size);
        std::copy(j.begin(), j.end(), pad.begin() + int64_t(at - junk_at));
        runs.push_back(r);
        at = end;
    }
    GcmImage gcm = writeGcm("GQVE01", makeDol(7, 0x3000, 0x800), files, 8u << 20);
    // The runs carry absolute disc offsets from the first layout. If the second layout moved the
    // file, they would describe the wrong bytes and the packed images would be wrong.
    ASSERT_EQ(gcm.file_offsets.back(), junk_at);

    struct Case {
        const char* name;
        WiaOptions opt;
        Format format;
    };
    // In each option set the first flag selects RVZ and the last stores group 0 uncompressed. The
    // zstd case with that flag on mixes raw and compressed groups in one image, and the cases with
    // `runs` exercise junk packing.
    std::vector<Case> cases = {
        {"wia purge", {false, WiaMethod::Purge, 2u << 20, {}, false}, Format::Wia},
        {"wia bzip2", {false, WiaMethod::Bzip2, 2u << 20, {}, false}, Format::Wia},
        {"wia lzma", {false, WiaMethod::Lzma, 2u << 20, {}, false}, Format::Wia},
        {"wia lzma2", {false, WiaMethod::Lzma2, 2u << 20, {}, false}, Format::Wia},
        {"rvz none", {true, WiaMethod::None, 0x20000, runs, false}, Format::Rvz},
        {"rvz bzip2", {true, WiaMethod::Bzip2, 0x20000, runs, false}, Format::Rvz},
        {"rvz lzma2", {true, WiaMethod::Lzma2, 0x40000, runs, false}, Format::Rvz},
        {"rvz zstd", {true, WiaMethod::Zstd, 0x20000, runs, true}, Format::Rvz},
        {"rvz zstd 2 MiB", {true, WiaMethod::Zstd, 2u << 20, {}, false}, Format::Rvz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = writeWia(gcm.bytes, c.opt);
        std::string error;
        auto disc = openBytes(image, error);
        ASSERT_TRUE(disc) << error;
        EXPECT_EQ(disc->format(), c.format);
        EXPECT_EQ(disc->size(), gcm.bytes.size());
        expectContents(*disc, files, gcm.dol, c.name);
        // The whole disc, byte for byte, in odd-sized pieces.
        Bytes all(gcm.bytes.size());
        for (size_t at = 0; at < all.size();) {
            // 77777 divides none of the chunk sizes, so pieces start and end inside chunks. With
            // 0x20000 (131072) byte chunks the second piece, 77777 to 155553, already spans two.
            // The min shortens the last piece to the 66469 bytes left of 8 MiB.
            size_t n = std::min<size_t>(all.size() - at, 77777);
            ASSERT_TRUE(disc->read_at(at, all.data() + at, n)) << at;
            at += n;
        }
        EXPECT_TRUE(all == gcm.bytes);
    }
}

// The LZMA dictionary size is image data: 4 GiB in the properties must not
// become a 4 GiB allocation. Checked in a child under an address-space cap
// (not under ASan, whose shadow memory needs the address space).
TEST(WrittenImages, LzmaDictionaryFromTheImageIsNotTrusted) {
    if (test_support::kSanitized) GTEST_SKIP() << "needs an address-space limit";
    // Built in the parent, before the child lowers its address-space limit, so that only reading
    // happens under the cap.
    Bytes image = writeWia(title().gcm.bytes, {false, WiaMethod::Lzma, 2u << 20, {}, false});
    // Properties: one byte lc/lp/pb, then the dictionary size (little-endian).
    const size_t props = 0x48 + 0xD5;
    // The byte at 0x11C is the length of the properties, which writeWia copies right behind it.
    // LZMA has five; if the layout changed, the patch below would hit other fields, so the test
    // stops.
    ASSERT_EQ(image[0x48 + 0xD4], 5);
    // Sets the dictionary size to 0xFFFFFFFF, one byte short of 4 GiB. The first property byte is
    // left as it is, so the data itself still decodes and the child can demand correct contents.
    image[props + 1] = image[props + 2] = image[props + 3] = image[props + 4] = 0xFF;
    // Runs in the separate process that EXPECT_EXIT starts, so the limit never reaches the other
    // tests. Exit code 2 means the open failed, 3 a missing or wrong file, and 0 success; dying
    // from a refused allocation matches none of these.
    auto child = [&] {
        struct rlimit cap = {1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &cap);
        std::string error;
        auto disc = openBytes(image, error);
        if (!disc) std::_Exit(2);
        auto part = test_support::take(disc->open_partition_kind(0), error);
        Bytes got;
        std::_Exit(part && part->read_file("big/blob.bin", got) && got == title().files[4].data ? 0 : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A group whose stored size claims 2 GiB, or a table that claims 2.75 GiB, in
// an image that says it is 3 GiB long: the read or the open fails cleanly
// instead of allocating what the image says.
// The child runs under an address-space cap, as above.
TEST(WrittenImages, HugeGroupSizeIsRefusedNotAllocated) {
    if (test_support::kSanitized) GTEST_SKIP() << "needs an address-space limit";
    // The method is None, so the tables lie in the image uncompressed and single fields can be
    // patched in place.
    Bytes image = writeWia(title().gcm.bytes, {true, WiaMethod::None, 0x20000, {}, false});
    auto be64at = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | image[at + size_t(i)];
        return v;
    };
    // The header field at 0x48 + 0xC8 holds the group table's offset. An RVZ entry is 12 bytes:
    // data offset, stored size, packed size, which is why entry 0's size is at groups + 4.
    const size_t groups = size_t(be64at(0x48 + 0xC8));
    ASSERT_LT(groups + 12, image.size());
    // Copied before the group entry is patched, so each of the two images carries just one false
    // size.
    Bytes bigTable = image;  // the raw-data table's stored size says 2.75 GiB
    // The size field is big-endian and held 0x18, the raw-data table's 24 bytes. Changing its top
    // byte makes it 0xB0000018.
    bigTable[0x48 + 0xC0] = 0xB0;
    // Group 0 now claims 0x7FFFFFF0 bytes. The top bit stays clear, since in RVZ it marks a
    // compressed group and is not part of the size.
    image[groups + 4] = 0x7F, image[groups + 5] = 0xFF, image[groups + 6] = 0xFF, image[groups + 7] = 0xF0;
    // Reads past the real bytes give zeros; the size says 3 GiB.
    struct Big {
        Bytes bytes;
    };
    // Never reports a short read, so a huge request is not stopped by the source running out of
    // data. It captures nothing, which is what allows it to be passed as a plain function pointer.
    auto read = [](void* user, uint64_t off, void* dst, size_t len) -> int64_t {
        const Bytes& b = static_cast<Big*>(user)->bytes;
        std::memset(dst, 0, len);
        if (off < b.size()) std::memcpy(dst, b.data() + off, std::min<size_t>(len, b.size() - size_t(off)));
        return int64_t(len);
    };
    // Both false sizes fit into 3 GiB, so comparing them with the image length is not enough to
    // refuse them.
    auto size = [](void*) -> int64_t { return int64_t(3) << 30; };
    auto child = [&] {
        struct rlimit cap = {1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &cap);
        // Lives on the child's stack, and the source has no close callback because there is
        // nothing to free.
        Big big{image};
        std::string error;
        auto disc = test_support::take(Disc::open_stream({&big, read, size, nullptr}), error);
        if (!disc) std::_Exit(2);
        uint8_t buf[0x100];
        // Offset 0x100 is past the first 0x80 bytes, which the header holds a copy of, so this
        // read has to go through group 0.
        bool got = disc->read_at(0x100, buf, sizeof buf);
        // The order matters: the partition attempt must run before error.empty() is looked at,
        // because it is the call that fills in the message.
        if (got || test_support::take(disc->open_partition_kind(0), error) || error.empty()) std::_Exit(3);
        Big table{bigTable};
        // Clears the first image's message, so that the second open has to produce its own.
        error.clear();
        std::_Exit(!test_support::take(Disc::open_stream({&table, read, size, nullptr}), error) && !error.empty() ? 0
                                                                                                                  : 4);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A small image whose header declares a file table just under the 64 MiB cap:
// refused from its size against the image, without allocating the table. The
// child's address space allows only a few MiB more than it already uses.
TEST(WrittenImages, FileTableLargerThanTheImageIsNotAllocated) {
    if (test_support::kSanitized) GTEST_SKIP() << "needs an address-space limit";
    Bytes image(title().gcm.bytes.begin(), title().gcm.bytes.begin() + 0x4000);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) image[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    // The three fields are main.dol's offset, the file table's offset and the table's size. The
    // table starts inside the 0x4000 bytes that exist, at 0x3000, but its end is 0x3000 +
    // 0x3FFF000 = 0x4002000, as the expected message says.
    put32(0x420, 0);  // no main.dol, which lies past the cut
    put32(0x424, 0x3000);
    put32(0x428, (64u << 20) - 0x1000);
    auto child = [&] {
        long pages = 0, page = sysconf(_SC_PAGESIZE);
        // The first number in statm is the process's total size in pages. If it cannot be read,
        // the child exits with 5 and the test fails, rather than running with a meaningless limit.
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        if (pages == 0) std::_Exit(5);
        // The limit is relative to what the process already uses, as that depends on the build. 24
        // MiB of headroom is enough for a 16 KiB image but not for a table of nearly 64 MiB.
        rlim_t limit = rlim_t(pages) * rlim_t(page) + (24u << 20);
        struct rlimit cap = {limit, limit};
        setrlimit(RLIMIT_AS, &cap);
        std::string error;
        auto disc = openBytes(image, error);
        if (!disc) std::_Exit(2);
        if (test_support::take(disc->open_partition_kind(0), error)) std::_Exit(3);
        std::_Exit(error == "the image is truncated: it ends at 0x4000, inside the file table (0x3000-0x4002000)" ? 0
                                                                                                                  : 4);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(WrittenImages, TgcReadsWithRealOffsets) {
    const Title& t = title();
    std::string error;
    // writeTgc clears the boot header's offsets and shifts the ones in the file table, so the
    // contents match only if the reader works the places out from the TGC header.
    auto disc = openBytes(writeTgc(t.gcm.bytes), error);
    ASSERT_TRUE(disc) << error;
    EXPECT_EQ(disc->format(), Format::Tgc);
    expectContents(*disc, t.files, t.gcm.dol, "tgc");
}

TEST(DiscReader, LookupsStreamsAndLifetime) {
    const Title& t = title();
    // Counts runs of the close callback. It has to stay 0 while anything still uses the image and
    // end at exactly 1.
    int closes = 0;
    std::string error;
    auto disc = openBytes(t.gcm.bytes, error, &closes);
    ASSERT_TRUE(disc) << error;
    uint8_t header[1024] = {};
    ASSERT_TRUE(disc->read_header(header, sizeof header));
    EXPECT_EQ(std::memcmp(header, "GQVE01", 6), 0);
    EXPECT_FALSE(test_support::take(disc->open_partition_kind(1), error));
    auto part = test_support::take(disc->open_partition_kind(0), error);
    ASSERT_TRUE(part) << error;

    uint32_t size = 0;
    struct Lookup {
        const char* path;
        bool found;
    };
    // A leading slash is optional. The empty path and "/" name the root, which is a directory and
    // therefore not found as a file.
    const Lookup lookups[] = {
        {"data/sub/b.txt", true},
        {"/data/sub/b.txt", true},
        {"Map/map2.szp", true},
        {"map/map2.szp", false},  // names compare exactly
        {"data", false},          // a directory is not a file
        {"data/a.bin/x", false},  // below a file
        {"data/missing", false},
        {"", false},
        {"/", false},
    };
    for (const auto& l : lookups)
        EXPECT_EQ(part->find_file(l.path, &size) != prism::disc::kNotFound, l.found) << l.path;
    uint32_t index = part->find_file("data/a.bin", &size);
    ASSERT_NE(index, prism::disc::kNotFound);
    EXPECT_EQ(size, 70000u);
    // Entry 0 is the root directory and entry_count() is one past the last entry, so neither can
    // be opened as a file.
    EXPECT_FALSE(part->open_file(0));
    EXPECT_FALSE(part->open_file(part->entry_count()));

    // Skipping a directory from the callback skips its whole subtree.
    std::vector<std::string> seen;
    // `end` is the index after a directory's last descendant. In this title "data" is entry 2 and
    // holds entries 3 to 6, so returning its end goes on at entry 7, "big".
    part->iterate_fst([&](uint32_t i, int kind, std::string_view name, uint32_t end) {
        seen.emplace_back(name);
        return kind == prism::disc::kFstDirectory && name == "data" ? end : i + 1;
    });
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "a.bin"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "blob.bin"), seen.end());

    auto f = part->open_file(index);
    ASSERT_TRUE(f);
    // Dropping the partition and the disc first shows that the open file keeps the image alive by
    // itself; the reads below would otherwise use freed memory.
    part.reset();
    disc.reset();
    EXPECT_EQ(closes, 0) << "an open file keeps the image";
    const Bytes& a = t.files[1].data;
    uint8_t buf[16];
    // The second argument is the origin: 0 for the start, 1 for the current position, 2 for the
    // end. The file has 70000 bytes, so from 69990 a 16-byte read returns 10, and the next one 0
    // for end of file.
    EXPECT_EQ(f->seek(69990, 0), 69990);
    EXPECT_EQ(f->read(buf, sizeof buf), 10);
    EXPECT_EQ(std::memcmp(buf, a.data() + 69990, 10), 0);
    EXPECT_EQ(f->read(buf, sizeof buf), 0);
    // One byte more than the file's length, counted back from its end, would be position -1, so
    // the seek is refused.
    EXPECT_EQ(f->seek(-70001, 2), -1);
    EXPECT_EQ(f->seek(-4, 2), 69996);
    EXPECT_EQ(f->seek(2, 1), 69998);
    f.reset();
    EXPECT_EQ(closes, 1);
}

TEST(DiscReader, FileCutByTheImageEndReadsPartly) {
    const Title& t = title();
    const uint64_t at = t.gcm.file_offsets[1];  // data/a.bin
    // Keeps the first 1000 bytes of data/a.bin. The headers, main.dol and the file table lie
    // before the file area, so the disc and its partition still open.
    Bytes cut(t.gcm.bytes.begin(), t.gcm.bytes.begin() + int64_t(at + 1000));
    std::string error;
    auto disc = openBytes(cut, error);
    ASSERT_TRUE(disc) << error;
    auto part = test_support::take(disc->open_partition_kind(0), error);
    ASSERT_TRUE(part) << error;
    auto f = part->open_file(part->find_file("data/a.bin"));
    ASSERT_TRUE(f);
    Bytes buf(70000);
    EXPECT_EQ(f->read(buf.data(), buf.size()), 1000);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1000, t.files[1].data.begin()));
    // The second read returns -1 and not 0, because 0 means end of file and a caller would take
    // the 1000 bytes for the whole file. read_file below refuses the file altogether.
    EXPECT_EQ(f->read(buf.data(), buf.size()), -1);
    Bytes whole;
    EXPECT_FALSE(part->read_file("data/a.bin", whole));
}

// A named pipe with no writer blocks a plain open() for ever; the reader must
// refuse it at once. The child is killed by its alarm if the open hangs.
TEST(DiscReader, NamedPipeIsRefusedWithoutBlocking) {
    const test_support::TempDir tmp("disc_fifo");
    const fs::path fifo = tmp / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A child process is needed because a blocked open could not be ended from inside the test.
    // _exit leaves without running the test program's own clean-up a second time.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        std::string error;
        bool opened = bool(test_support::take(Disc::open(fifo.string()), error));
        _exit(!opened && error == "the path is not a file" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // SIGALRM ends the child by signal, so it counts as not exited; that tells a hang apart from a
    // wrong answer, which exits with 1.
    ASSERT_TRUE(WIFEXITED(status)) << "the open hung on the pipe";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DiscReader, RefusesWhatIsNotAnImage) {
    std::string error;
    EXPECT_FALSE(test_support::take(Disc::open("/nonexistent/disc.iso"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(test_support::take(Disc::open(fs::temp_directory_path().string()), error));
    EXPECT_EQ(error, "the path is not a file");
    int closes = 0;
    EXPECT_FALSE(openBytes(Bytes(5, 'x'), error, &closes));
    EXPECT_EQ(error, "the file is too small to be a disc image");
    EXPECT_EQ(closes, 1) << "a failed open still closes the source";
    // Long enough to pass the size check tested above, so the refusal comes from recognising no
    // format.
    EXPECT_FALSE(openBytes(Bytes(0x10000, 0), error));
    EXPECT_EQ(error, "the file is not a GameCube disc image in a known format");
    Bytes wii(0x10000, 0);
    // These four bytes at 0x18 are enough for the image to open; the refusal comes later, when a
    // partition is asked for.
    wii[0x18] = 0x5D, wii[0x19] = 0x1C, wii[0x1A] = 0x9E, wii[0x1B] = 0xA3;
    auto disc = openBytes(wii, error);
    ASSERT_TRUE(disc);
    EXPECT_FALSE(test_support::take(disc->open_partition_kind(0), error));
    EXPECT_EQ(error, "Wii discs are not supported");
    // A disc without a DOL opens, with an empty main.dol.
    Bytes nodol = title().gcm.bytes;
    // A zero offset at 0x420 means there is no main.dol, which is not an error.
    std::memset(nodol.data() + 0x420, 0, 4);
    disc = openBytes(nodol, error);
    ASSERT_TRUE(disc);
    auto part = test_support::take(disc->open_partition_kind(0), error);
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->meta().dol.empty());
}

// An image cut before a region its header points at says it is truncated
// and where, instead of "no game partition" or an empty main.dol.
TEST(DamagedImages, ACutImageSaysItIsTruncated) {
    const Bytes& iso = title().gcm.bytes;
    // The cast on the top byte keeps the shift by 24 out of signed int. For this title the offsets
    // are 0x2700 for main.dol and 0x6000 for the file table, so the cuts below fall at 0x2710,
    // 0x3700 and 0x6004.
    const uint32_t dol_off = uint32_t(iso[0x420]) << 24 | iso[0x421] << 16 | iso[0x422] << 8 | iso[0x423];
    const uint32_t fst_off = uint32_t(iso[0x424]) << 24 | iso[0x425] << 16 | iso[0x426] << 8 | iso[0x427];
    struct Case {
        uint64_t at;
        std::string where;
    } cases[] = {
        {0x440, "the disc's second header (0x440-0x2440)"},
        {0x2440, "the apploader (0x2440-0x2460)"},
        {dol_off + 0x10, "main.dol"},
        {dol_off + 0x1000, "main.dol"},
        {fst_off + 4, "the file table"},
    };
    for (const Case& c : cases) {
        char ends[64];
        std::snprintf(ends, sizeof ends, "the image is truncated: it ends at 0x%llX, inside ",
                      static_cast<unsigned long long>(c.at));
        std::string error;
        auto disc = openBytes(Bytes(iso.begin(), iso.begin() + int64_t(c.at)), error);
        ASSERT_TRUE(disc) << c.at << ": " << error;
        EXPECT_FALSE(test_support::take(disc->open_partition_kind(0), error)) << c.at;
        // rfind with position 0 matches only at the start of the string, so this is a prefix test.
        // `where` can therefore stop at "main.dol" and leave out the range that may follow.
        EXPECT_EQ(error.rfind(std::string(ends) + c.where, 0), 0u) << error;
    }
}

// All formats of the test title, in memory.
std::vector<std::pair<std::string, Bytes>> allFormats() {
    const Bytes& iso = title().gcm.bytes;
    std::vector<std::pair<std::string, Bytes>> v{{"iso", iso}, {"tgc", writeTgc(iso)}};
    v.push_back({"wia bzip2", writeWia(iso, {false, WiaMethod::Bzip2, 2u << 20, {}, false})});
    v.push_back({"wia purge", writeWia(iso, {false, WiaMethod::Purge, 2u << 20, {}, false})});
    v.push_back({"rvz zstd", writeWia(iso, {true, WiaMethod::Zstd, 0x20000, {}, false})});
    v.push_back({"rvz lzma", writeWia(iso, {true, WiaMethod::Lzma, 0x20000, {}, false})});
    if (run("command -v wit") == 0) {
        const test_support::TempDir tmp("disc_dmg");
        const fs::path& dir = tmp.path();
        writeAll(dir / "t.gcm", iso);
        for (const char* opt : {"ciso", "wbfs", "gcz", "wia=none"}) {
            // Four characters serve as the file extension: t.ciso, t.wbfs, t.gcz and t.wia=. A
            // conversion that fails is left out of the list without failing the test.
            std::string name = std::string(opt).substr(0, 4);
            fs::path out = dir / ("t." + name);
            if (run("wit copy -q --overwrite --" + std::string(opt) + " '" + (dir / "t.gcm").string() + "' '" +
                    out.string() + "'") == 0)
                v.push_back({opt, readAll(out)});
        }
    }
    return v;
}

// Truncated images: either an error, or files that read exactly right or
// not at all. Never wrong bytes, never a crash.
TEST(DamagedImages, TruncationNeverGivesWrongBytes) {
    const auto& files = title().files;
    for (const auto& [name, image] : allFormats()) {
        SCOPED_TRACE(name);
        int failures = 0;
        // For the 8 MiB plain image 0.0001 keeps 838 bytes, less than the header, and 0.001 keeps
        // 8388, which ends inside the second header. The larger fractions cut into the file data.
        for (double frac : {0.0, 0.0001, 0.001, 0.01, 0.05, 0.2, 0.5, 0.8, 0.99}) {
            Bytes cut(image.begin(), image.begin() + int64_t(double(image.size()) * frac));
            std::string error;
            auto disc = openBytes(cut, error);
            if (!disc) {
                EXPECT_FALSE(error.empty());
                ++failures;
                continue;
            }
            auto part = test_support::take(disc->open_partition_kind(0), error);
            if (!part) {
                EXPECT_FALSE(error.empty());
                ++failures;
                continue;
            }
            for (const auto& f : files) {
                Bytes got;
                // A refused file is a valid outcome here and only adds to the count; contents are
                // compared when the read claims success.
                if (part->read_file(f.path, got)) {
                    EXPECT_TRUE(got == f.data) << f.path << " at " << frac;
                } else {
                    ++failures;
                }
            }
        }
        // Summed over all fractions, because a cut near the end may remove nothing but padding. A
        // total of zero would mean no cut was ever noticed.
        EXPECT_GT(failures, 0);
    }
}

// Flipped bytes in the headers and tables: any result but a crash (run this
// suite under ASan to see the difference).
TEST(DamagedImages, CorruptHeadersAndTablesReplay) {
    // The fixed seed repeats the same flips on every run with the same list of formats, so a crash
    // can be reproduced.
    std::mt19937 rng(1234);
    for (const auto& [name, image] : allFormats()) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 60; ++round) {
            Bytes bad = image;
            // For the plain image the first 0x9000 bytes take in the boot header, main.dol and the
            // file table at 0x6000.
            size_t span = std::min<size_t>(bad.size(), 0x9000);
            // Flips one to eight bits, one more each round and then starting over. The same bit
            // can be drawn twice, which restores it.
            for (int k = 0; k < 1 + round % 8; ++k) bad[rng() % span] ^= uint8_t(1u << (rng() % 8));
            LLVMFuzzerTestOneInput(bad.data(), bad.size());
        }
    }
    // Seeds for the libFuzzer target, on request.
    if (const char* out = std::getenv("DISC_FUZZ_SEEDS_OUT"); out && fs::is_directory(out))
        for (const auto& [name, image] : allFormats())
            writeAll(fs::path(out) / ("seed_" + std::to_string(image.size()) + "_" + name.substr(0, 3)), image);
    // Inputs libFuzzer has kept (when a corpus folder is given).
    if (const char* dir = std::getenv("DISC_FUZZ_CORPUS"); dir && fs::is_directory(dir))
        for (auto& e : fs::directory_iterator(dir)) {
            Bytes b = readAll(e.path());
            LLVMFuzzerTestOneInput(b.data(), b.size());
        }
}

}  // namespace
