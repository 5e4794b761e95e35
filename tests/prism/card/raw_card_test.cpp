// The raw card image store against images the independent checker reads and
// builds, damaged images, and interrupted writes.
#include <signal.h>
#include <sys/wait.h>

#include <cstring>

#include "card_test_util.h"
#include "prism/card/raw_card.h"
#include "tests/prism/card/card_store_util.h"

namespace {

using namespace prism::card;
using ct::Bytes;

// Drives CardRawFile through the life of an image: format or load, find and change files, flush,
// unload. What reached the disk is judged from outside the store, either by ct::checkImage, whose
// key and value answers come from a separate checker, or by comparing raw bytes. The tests share
// the RawCard fixture, which gives each of them its own temporary directory. Order matters: data
// is flushed or the store is gone before the image is read from disk, and one store lets go of a
// path before another loads it.
constexpr std::uint32_t kImageBytes = 16u << 20;

struct RawCard : ::testing::Test {
    ct::TempDir dir;
    fs::path image = dir / "MemoryCardA.USA.raw";

    // Leaves card loaded from an image that was formatted, unloaded and read back, so tests start
    // from what is on disk rather than from what format left in memory. The ASSERTs return only
    // from this helper; the calling test goes on after a failure here.
    void fresh(CardRawFile& card) {
        card.set_codes("GQVE", "01");
        // The path does not exist yet, so load reports false. The store still keeps the path,
        // since format and unload then produce the file there.
        EXPECT_FALSE(card.load(image));
        ASSERT_EQ(card.format(0, 128, 0), kCardReady);
        card.unload();
        ASSERT_TRUE(card.load(image));
    }
};

TEST_F(RawCard, FormattedImageMatchesTheFormat) {
    CardRawFile card;
    fresh(card);
    EXPECT_EQ(card.check(), kCardReady);
    EXPECT_EQ(fs::file_size(image), kImageBytes);
    auto kv = ct::checkImage(image);
    EXPECT_EQ(kv["header_ok"], "1");
    EXPECT_EQ(kv["megabits"], "128");
    EXPECT_EQ(kv["counter_bias"], std::to_string(0xFFFFFF40u));
    EXPECT_EQ(kv["dirs.0.ok"], "1");
    EXPECT_EQ(kv["dirs.1.ok"], "1");
    // 2048 blocks of 8192 bytes less the five system blocks (header, two directory copies, two
    // table copies) leave 2043.
    EXPECT_EQ(kv["tables.0.free"], "2043");
    EXPECT_EQ(kv["tables.1.last"], "4");
    EXPECT_EQ(kv["free_entries"], "127");
    std::uint64_t serial = 0;
    card.get_serial(serial);
    EXPECT_EQ(kv["serial"], std::to_string(serial));
    // Data blocks of a new card are erased (0xFF).
    Bytes raw = ct::readAll(image);
    // 0xA000 is 5 * 8192, the first byte of the first data block.
    EXPECT_EQ(raw[0xA000], 0xFF);
    EXPECT_EQ(raw[kImageBytes - 1], 0xFF);
}

TEST_F(RawCard, CreateWriteThenTheCheckerReadsIt) {
    {
        CardRawFile card;
        fresh(card);
        FileHandle h;
        ASSERT_EQ(card.create_file("save", 3 * 8192, h), kCardReady);
        EXPECT_EQ(h.fileNo, 0);
        EXPECT_EQ(card.flush(), kCardReady);
        const Bytes data = ct::pattern(5, 3 * 8192);
        h.offset = 0;
        ASSERT_EQ(card.write_file(h, data.data(), std::uint32_t(data.size())), kCardReady);
        EXPECT_EQ(h.offset, 3 * 8192);
        CardStatus s{};
        s.bannerFormat = 1;
        s.iconAddr = 0;
        s.iconFormats = 5;
        s.iconSpeeds = 3;
        s.commentAddr = 7168;
        ASSERT_EQ(card.set_status(0, s), kCardReady);
        ASSERT_EQ(card.flush(), kCardReady);
    }
    auto kv = ct::checkImage(image);
    EXPECT_EQ(kv["header_ok"], "1");
    EXPECT_EQ(kv["files.count"], "1");
    EXPECT_EQ(kv["files.0.name"], "save");
    EXPECT_EQ(kv["files.0.game"], "GQVE");
    EXPECT_EQ(kv["files.0.maker"], "01");
    EXPECT_EQ(kv["files.0.chain"], "5,6,7");
    EXPECT_EQ(kv["files.0.comment_addr"], "7168");
    EXPECT_EQ(kv["files.0.icon_formats"], "5");
    EXPECT_EQ(kv["files.0.banner"], "1");
    // Two table copies exist and the new counts are expected in the current one, so the checks go
    // through its index: 2043 - 3 blocks free, with 7 the last one taken.
    const int cur = std::stoi(kv["current_table"]);
    EXPECT_EQ(kv["tables." + std::to_string(cur) + ".free"], "2040");
    EXPECT_EQ(kv["tables." + std::to_string(cur) + ".last"], "7");
    EXPECT_EQ(kv["tables." + std::to_string(cur) + ".used"], "3");
    // The flags are joined as text, so a failure such as "1011" shows which copy is bad, here
    // directory copy 1.
    EXPECT_EQ(kv["dirs.0.ok"] + kv["dirs.1.ok"] + kv["tables.0.ok"] + kv["tables.1.ok"], "1111");
    int status = -1;
    ct::run(ct::checker() + " gci '" + image.string() + "' save '" + (dir / "out.gci").string() + "'", &status);
    ASSERT_EQ(status, 0);
    const Bytes gci = ct::readAll(dir / "out.gci");
    ASSERT_EQ(gci.size(), 64u + 3 * 8192);
    // The exported file is a 64-byte entry followed by the blocks in chain order. The temporary
    // pattern lives until the end of the full expression, so its iterator stays valid during the
    // comparison.
    EXPECT_TRUE(std::equal(gci.begin() + 64, gci.end(), ct::pattern(5, 3 * 8192).begin()));
}

TEST_F(RawCard, ReadsAnImageBuiltByTheChecker) {
    // The chain 9, 6, 12 goes backwards and leaves gaps, so a reader that took consecutive blocks
    // from 9 would return the wrong bytes.
    ASSERT_TRUE(ct::buildImage(image,
                               R"({"files":[{"game":"GQVE","maker":"01","name":"save","chain":[9,6,12],"seed":3},)"
                               R"({"game":"GQVE","maker":"01","name":"opts","chain":[20],"seed":9,"banner":2,)"
                               R"("icon_addr":0,"icon_formats":2,"comment_addr":100},)"
                               R"({"game":"GQVP","maker":"01","name":"save","chain":[30],"seed":1}]})",
                               dir.path()));
    CardRawFile card;
    ASSERT_TRUE(ct::loadCard(card, image));
    EXPECT_EQ(card.check(), kCardReady);
    FileHandle h;
    ASSERT_EQ(card.find_file("save", h), kCardReady);
    EXPECT_EQ(h.fileNo, 0);
    Bytes got(3 * 8192);
    ASSERT_EQ(card.read_file(h, got.data(), std::uint32_t(got.size())), kCardReady);
    EXPECT_EQ(got, ct::pattern(3, 3 * 8192));
    // A read across a block boundary in the middle of the chain.
    h.offset = 8192 - 10;
    // Offset 8182 plus 20 bytes takes ten bytes from the end of block 9 and ten from the start of
    // block 6.
    Bytes piece(20);
    ASSERT_EQ(card.read_file(h, piece.data(), 20), kCardReady);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), ct::pattern(3, 3 * 8192).begin() + 8192 - 10));
    CardStatus s;
    ASSERT_EQ(card.get_status(1, s), kCardReady);
    EXPECT_EQ(s.length, 8192u);
    EXPECT_EQ(s.bannerPaletteOffset, 6144u);
    EXPECT_EQ(s.dataOffset, 6144u + 2048);
    std::int32_t bytes = 0, entries = 0;
    card.free_space(bytes, entries);
    // Blocks and entries are counted for the whole card, whatever codes are set: 3 + 1 + 1 blocks
    // and three entries are taken, including the GQVP file.
    EXPECT_EQ(bytes, (2043 - 5) * 8192);
    EXPECT_EQ(entries, 124);
    // The other game's file is not visible under these codes.
    ASSERT_EQ(card.find_file("opts", h), kCardReady);
    // The same name now resolves to entry 2 instead of entry 0, because the lookup compares the
    // game code as well as the name.
    card.set_game_code("GQVP");
    ASSERT_EQ(card.find_file("save", h), kCardReady);
    EXPECT_EQ(h.fileNo, 2);
}

TEST_F(RawCard, ResultCodesOfRealSituations) {
    CardRawFile card;
    fresh(card);
    FileHandle h;
    EXPECT_EQ(card.find_file("missing", h), kCardNoFile);
    // A size must be a nonzero multiple of 8192; neither 100 nor 0 is rounded up.
    EXPECT_EQ(card.create_file("x", 100, h), kCardFatal);
    EXPECT_EQ(card.create_file("x", 0, h), kCardFatal);
    // 26 letters and 7 digits make 33 characters, one more than the 32 a name may have.
    EXPECT_EQ(card.create_file("abcdefghijklmnopqrstuvwxyz0123456", 8192, h), kCardNameTooLong);
    ASSERT_EQ(card.create_file("a", 8192, h), kCardReady);
    EXPECT_EQ(card.create_file("a", 8192, h), kCardExists);
    // "a" already holds one block, so 2042 are free and a request for 2043 falls one short.
    EXPECT_EQ(card.create_file("huge", 2043 * 8192, h), kCardInsSpace);
    // The handle stands at the end of the one-block file, so even one byte would go past it; a
    // file does not grow on write.
    h = {0, 8192};
    Bytes one(1);
    EXPECT_EQ(card.write_file(h, one.data(), 1), kCardLimit);
    h = {0, -1};
    EXPECT_EQ(card.write_file(h, one.data(), 1), kCardLimit);
    EXPECT_EQ(card.open_by_number(-1, h), kCardNoFile);
    EXPECT_EQ(card.open_by_number(127, h), kCardNoFile);
    EXPECT_EQ(card.get_status(-5, *reinterpret_cast<CardStatus*>(one.data())), kCardNoFile);
    EXPECT_EQ(card.delete_by_number(5), kCardNoFile);  // nothing there
    EXPECT_EQ(card.rename_file("a", "abcdefghijklmnopqrstuvwxyz0123456"), kCardNameTooLong);
    ASSERT_EQ(card.create_file("b", 8192, h), kCardReady);
    EXPECT_EQ(card.rename_file("a", "b"), kCardExists);
    EXPECT_EQ(card.rename_file("zz", "c"), kCardNoFile);
    // Directory full: 127 entries.
    for (int i = 2; i < 127; ++i)
        ASSERT_EQ(card.create_file(("f" + std::to_string(i)).c_str(), 8192, h), kCardReady) << i;
    // "a", "b" and f2 to f126 fill the 127 entries with one block each. 2043 - 127 = 1916 blocks
    // are still free, so the refusal is about entries, not space.
    EXPECT_EQ(card.create_file("one more", 8192, h), kCardNoEntry);
    ASSERT_EQ(card.flush(), kCardReady);
    // The full card, and every data block used up by one file.
    CardRawFile other;
    other.set_codes("GQVE", "01");
    ASSERT_FALSE(other.load(dir / "b.raw"));
    ASSERT_EQ(other.format(0, 128, 0), kCardReady);
    ASSERT_EQ(other.create_file("all", 2043 * 8192, h), kCardReady);
    EXPECT_EQ(other.create_file("more", 8192, h), kCardInsSpace);
    EXPECT_EQ(other.flush(), kCardReady);
    auto kv = ct::checkImage(dir / "b.raw");
    EXPECT_EQ(kv["files.0.count"], "2043");
}

TEST_F(RawCard, DeleteRenameAndRestart) {
    {
        CardRawFile card;
        fresh(card);
        FileHandle h;
        ASSERT_EQ(card.create_file("one", 2 * 8192, h), kCardReady);
        ASSERT_EQ(card.create_file("two", 8192, h), kCardReady);
        ASSERT_EQ(card.delete_by_name("one"), kCardReady);
        ASSERT_EQ(card.rename_file("two", "deux"), kCardReady);
        ASSERT_EQ(card.flush(), kCardReady);
    }
    auto kv = ct::checkImage(image);
    EXPECT_EQ(kv["files.count"], "1");
    EXPECT_EQ(kv["files.0.name"], "deux");
    // Deleting entry 0 does not move the others up, so "deux" keeps the file number it was created
    // with.
    EXPECT_EQ(kv["files.0.index"], "1");
    const std::string cur = kv["current_table"];
    EXPECT_EQ(kv["tables." + cur + ".free"], "2042");
    CardRawFile again;
    ASSERT_TRUE(ct::loadCard(again, image));
    FileHandle h;
    EXPECT_EQ(again.find_file("deux", h), kCardReady);
    EXPECT_EQ(again.find_file("one", h), kCardNoFile);
}

TEST_F(RawCard, DamagedCopiesAreRepairedOrReported) {
    ASSERT_TRUE(ct::buildImage(image, R"({"files":[{"game":"GQVE","maker":"01","name":"save","chain":[5],"seed":3}]})",
                               dir.path()));
    Bytes raw = ct::readAll(image);
    // Damage to directory copy 0 and table copy 1 leaves one good copy of each kind, so the store
    // must choose its directory and its table independently of each other.
    raw[0x2000 + 10] ^= 0x55;   // directory copy 0
    raw[0x8000 + 100] ^= 0x01;  // block table copy 1
    ct::writeAll(image, raw);
    {
        CardRawFile card;
        ASSERT_TRUE(ct::loadCard(card, image));
        EXPECT_EQ(card.check(), kCardReady);
        FileHandle h;
        EXPECT_EQ(card.find_file("save", h), kCardReady);
        ASSERT_EQ(card.create_file("new", 8192, h), kCardReady);
        ASSERT_EQ(card.flush(), kCardReady);
    }
    auto kv = ct::checkImage(image);
    EXPECT_EQ(kv["dirs.0.ok"] + kv["dirs.1.ok"] + kv["tables.0.ok"] + kv["tables.1.ok"], "1111");
    EXPECT_EQ(kv["files.count"], "2");

    // Both directory copies bad: broken, and left as they are.
    raw = ct::readAll(image);
    raw[0x2000 + 10] ^= 0x55;
    raw[0x4000 + 10] ^= 0x55;
    ct::writeAll(image, raw);
    CardRawFile card;
    ASSERT_TRUE(ct::loadCard(card, image));
    EXPECT_EQ(card.check(), kCardBroken);
    card.unload();
    EXPECT_EQ(ct::readAll(image), raw);
}

// Metadata no copy can repair: every operation reports the card as broken
// and nothing is written over it, so the damaged save can still be rescued.
TEST_F(RawCard, UnrepairableMetadataIsNeverWrittenOver) {
    ASSERT_TRUE(ct::buildImage(image, R"({"files":[{"game":"GQVE","maker":"01","name":"save","chain":[5],"seed":3}]})",
                               dir.path()));
    const Bytes good = ct::readAll(image);
    struct Case {
        const char* what;
        std::size_t at[2];
    };
    const Case cases[] = {
        {"both directory copies", {0x2000 + 10, 0x4000 + 10}},
        {"both block-table copies", {0x6000 + 100, 0x8000 + 100}},
        {"header checksum", {0x100, 0x100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes raw = good;
        raw[c.at[0]] ^= 0x55;
        // Flipping the same byte twice would restore it, and the header case, which names one
        // offset twice, would then test an intact image.
        if (c.at[1] != c.at[0]) raw[c.at[1]] ^= 0x55;
        ct::writeAll(image, raw);
        {
            CardRawFile card;
            ASSERT_TRUE(ct::loadCard(card, image));
            EXPECT_EQ(card.check(), kCardBroken);
            FileHandle h;
            EXPECT_EQ(card.create_file("new", 8192, h), kCardBroken);
            EXPECT_EQ(card.delete_by_name("save"), kCardBroken);
            EXPECT_EQ(card.rename_file("save", "other"), kCardBroken);
            CardStatus s{};
            EXPECT_EQ(card.set_status(0, s), kCardBroken);
            EXPECT_EQ(card.open_by_number(0, h), kCardBroken);
            // open_by_number was refused, so a handle is made by hand to check that write_file
            // looks at the state of the card itself.
            h = {0, 0};
            Bytes data(8192, 0xAB);
            EXPECT_EQ(card.write_file(h, data.data(), 8192), kCardBroken);
            // Every change was refused, so nothing is pending and flush has nothing to fail on.
            EXPECT_EQ(card.flush(), kCardReady);
        }
        // Compared after the store is destroyed, so a write from its destructor would be caught as
        // well.
        EXPECT_EQ(ct::readAll(image), raw);
    }
}

TEST_F(RawCard, EqualCountersUseCopyOne) {
    ASSERT_TRUE(ct::buildImage(image, R"({"files":[{"game":"GQVE","maker":"01","name":"save","chain":[5],"seed":3}]})",
                               dir.path()));
    // Copy 0 gets a different, valid directory with the same counter.
    Bytes raw = ct::readAll(image);
    Directory d;
    decode_directory(raw.data() + 0x2000, d);
    // Only a name changes and the counter stays as it was, so the two copies tie.
    set_entry_name(d.entries[0], "zero");
    // Without new checksums copy 0 would lose for being damaged, and the tie would not be tested.
    update_checksums(d);
    encode_directory(d, raw.data() + 0x2000);
    ct::writeAll(image, raw);
    CardRawFile card;
    ASSERT_TRUE(ct::loadCard(card, image));
    FileHandle h;
    EXPECT_EQ(card.find_file("save", h), kCardReady);
    EXPECT_EQ(card.find_file("zero", h), kCardNoFile);
}

TEST_F(RawCard, TruncatedAndHostileImagesAreBroken) {
    CardRawFile card;
    fresh(card);
    card.unload();
    const Bytes good = ct::readAll(image);
    // Each case keeps the first bytes of a good image, as many as keep says, and then sets the
    // byte at offset at to value.
    struct Case {
        const char* what;
        std::size_t keep;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"no directory", 0x3000, 0, 0},
        {"header only", 0x2000, 0, 0},
        {"size field zero", good.size(), 0x23, 0},
        {"empty file", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad(good.begin(), good.begin() + std::ptrdiff_t(c.keep));
        if (c.at < bad.size()) bad[c.at] = c.value;
        ct::writeAll(image, bad);
        CardRawFile t;
        t.set_codes("GQVE", "01");
        t.load(image);
        EXPECT_EQ(t.check(), kCardBroken);
        FileHandle h;
        EXPECT_NE(t.create_file("x", 8192, h), kCardReady);
        t.unload();
        EXPECT_EQ(ct::readAll(image), bad);  // never rewritten
    }
    // A chain that points into the system blocks is refused, not followed.
    ASSERT_TRUE(ct::buildImage(
        image, R"({"files":[{"game":"GQVE","maker":"01","name":"save","chain":[5,6],"seed":3}]})", dir.path()));
    Bytes raw = ct::readAll(image);
    for (std::size_t base : {0x6000u, 0x8000u}) {
        BlockTable t;
        decode_block_table(raw.data() + base, t);
        // Block 5 now leads to block 2, the directory copy at 0x4000, instead of block 6. Both
        // table copies get the change and fresh checksums, so the table passes as intact and only
        // the walk along the chain can notice.
        t.words[5] = 2;
        update_checksums(t);
        encode_block_table(t, raw.data() + base);
    }
    ct::writeAll(image, raw);
    CardRawFile t;
    ASSERT_TRUE(ct::loadCard(t, image));
    FileHandle h;
    // Finding the file succeeds although its chain is bad; the chain is checked when data is read
    // or written.
    ASSERT_EQ(t.find_file("save", h), kCardReady);
    // Two blocks long, so the transfer needs the bad second link. Stored there, the 0xAB bytes
    // would replace a directory copy.
    Bytes data(2 * 8192, 0xAB);
    EXPECT_EQ(t.write_file(h, data.data(), std::uint32_t(data.size())), kCardBroken);
    h.offset = 0;
    EXPECT_EQ(t.read_file(h, data.data(), std::uint32_t(data.size())), kCardBroken);
    t.unload();
    // Even block 5, whose own number is fine, keeps its old bytes: the refused write leaves no
    // partial data.
    EXPECT_EQ(ct::readAll(image), raw);
}

TEST_F(RawCard, TemporariesOfInterruptedWritesDoNotBlockSaving) {
    CardRawFile card;
    fresh(card);
    card.unload();
    // Leftovers under 32 numbered temporary names, as killed writers would leave them. Saving has
    // to get past them and clear them away.
    for (int i = 0; i < 32; ++i) ct::writeAll(dir / ("MemoryCardA.USA.raw.tmp-" + std::to_string(i)), Bytes(10));
    ASSERT_TRUE(card.load(image));
    FileHandle h;
    ASSERT_EQ(card.create_file("f", 8192, h), kCardReady);
    EXPECT_EQ(card.flush(), kCardReady);
    // Only the image is left, beside the lock that says it is in use.
    int left = 0;
    for (auto& e : fs::directory_iterator(dir.path()))
        left += e.path().filename() != image.filename() && e.path().filename() != image.filename().string() + ".lock";
    EXPECT_EQ(left, 0);
}

// Two running programs on one card: each would write its own directory
// over the other's, and the last writer's saves alone would stay. While one
// (another process) has the card loaded, the other does not load it and
// says why; once the first is gone, it loads.
TEST_F(RawCard, ASecondProgramOnTheSameCardDoesNotLoadIt) {
    {
        // The store in this scope is destroyed first, so this process no longer has the card when
        // the helper below takes over the image.
        CardRawFile card;
        fresh(card);
    }
    ct::expectTheCardRefusedWhileAnotherProgramHasIt<CardRawFile>(image);
}

TEST_F(RawCard, LegacyShortImageIsPadded) {
    CardRawFile card;
    fresh(card);
    card.unload();
    fs::resize_file(image, kImageBytes - 32768);
    {
        // The capture has to exist before the load, which is when the message is logged.
        ct::Capture log;
        CardRawFile t;
        ASSERT_TRUE(ct::loadCard(t, image));
        EXPECT_TRUE(log.has("Repaired legacy raw card image: "));
    }
    EXPECT_EQ(fs::file_size(image), kImageBytes);
    EXPECT_EQ(ct::readAll(image).back(), 0xFF);
}

TEST_F(RawCard, WriteEndingAtABlockEndStopsThere) {
    CardRawFile card;
    fresh(card);
    FileHandle h;
    ASSERT_EQ(card.create_file("f", 8192, h), kCardReady);
    const Bytes data = ct::pattern(1, 8192);
    // The write ends where the one-block chain ends. Insisting on a next block after the last byte
    // would fail although all bytes were stored.
    ASSERT_EQ(card.write_file(h, data.data(), 8192), kCardReady);
    h.offset = 0;
    Bytes back(8192);
    ASSERT_EQ(card.read_file(h, back.data(), 8192), kCardReady);
    EXPECT_EQ(back, data);
    card.seek_file(h, 100, 2);
    EXPECT_EQ(h.offset, 8192 - 100);  // from the end of the file itself
}

TEST_F(RawCard, ExportImportRoundTrip) {
    ASSERT_TRUE(ct::buildImage(image,
                               R"({"files":[{"game":"GQVE","maker":"01","name":"save","chain":[9,6],"seed":3,)"
                               R"("icon_addr":0,"icon_formats":1,"comment_addr":64,"time":777}]})",
                               dir.path()));
    const std::string p = image.string();
    // A null buffer of size 0 asks only for the size needed: 64 + 16384 = 16448 bytes.
    const std::size_t need = CARDRawExportGci(p.c_str(), "GQVE", "01", "save", nullptr, 0);
    ASSERT_EQ(need, 64u + 2 * 8192);
    Bytes gci(need);
    ASSERT_EQ(CARDRawExportGci(p.c_str(), "GQVE", "01", "save", gci.data(), gci.size()), need);
    EXPECT_TRUE(std::equal(gci.begin() + 64, gci.end(), ct::pattern(3, 2 * 8192).begin()));
    EXPECT_EQ(CARDRawExportGci(p.c_str(), "GQVE", "0", "save", gci.data(), gci.size()), 0u);

    // Into a card that does not exist yet: it is created.
    const std::string q = (dir / "new.raw").string();
    ASSERT_EQ(CARDRawImportGci(q.c_str(), gci.data(), gci.size(), 0), 1);
    EXPECT_EQ(CARDRawImportGci(q.c_str(), gci.data(), gci.size(), 0), 0);  // exists
    EXPECT_EQ(CARDRawImportGci(q.c_str(), gci.data(), gci.size(), 1), 1);  // replaced
    // The length has to match the 64-byte entry plus its blocks. With one byte missing the import
    // fails even when replacing, and the file already there survives, as the checker shows below.
    EXPECT_EQ(CARDRawImportGci(q.c_str(), gci.data(), gci.size() - 1, 1), 0);
    auto kv = ct::checkImage(dir / "new.raw");
    EXPECT_EQ(kv["header_ok"], "1");
    EXPECT_EQ(kv["files.count"], "1");
    EXPECT_EQ(kv["files.0.time"], "777");
    EXPECT_EQ(kv["files.0.icon_formats"], "1");
    Bytes again(need);
    ASSERT_EQ(CARDRawExportGci(q.c_str(), "GQVE", "01", "save", again.data(), again.size()), need);
    // The same file but for its first block.
    EXPECT_TRUE(std::equal(again.begin() + 64, again.end(), gci.begin() + 64));
    // The entry is compared up to 0x36. The block number after that depends on the card the file
    // is on.
    EXPECT_TRUE(std::equal(again.begin(), again.begin() + 0x36, gci.begin()));

    int count = 0;
    // The return value and the number of callbacks must agree. The void pointer carries count,
    // since a lambda used as a plain function pointer cannot capture.
    EXPECT_EQ(CARDRawForEachFile(
                  q.c_str(), "GQVE", "01", [](const std::uint8_t*, void* u) { ++*static_cast<int*>(u); }, &count),
              1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(CARDRawDeleteFile(q.c_str(), "GQVE", "01", "save"), 1);
    EXPECT_EQ(CARDRawDeleteFile(q.c_str(), "GQVE", "01", "save"), 0);
    EXPECT_EQ(ct::checkImage(dir / "new.raw")["files.count"], "0");
}

// A writer killed at any moment leaves the old or the new save, never a
// broken card.
TEST_F(RawCard, KilledWriterLeavesOldOrNewSave) {
    {
        CardRawFile card;
        fresh(card);
        FileHandle h;
        ASSERT_EQ(card.create_file("save", 4 * 8192, h), kCardReady);
        // All zeros is generation 0, so a kill before the first finished save still leaves a whole
        // generation.
        const Bytes data(4 * 8192, 0);
        ASSERT_EQ(card.write_file(h, data.data(), std::uint32_t(data.size())), kCardReady);
    }
    for (int round = 0; round < 6; ++round) {
        // The delay grows by 37000 each round, from 30000 to 215000, so the kill lands at
        // different points. The writer fills the whole file with its generation number, then
        // changes the status and flushes; mixed values in the file would mean a torn save.
        ct::killWriterAfter<CardRawFile>(image, 30000 + round * 37000, [](CardRawFile& card, unsigned gen) {
            FileHandle h;
            if (card.find_file("save", h) != kCardReady) return false;
            const Bytes data(4 * 8192, std::uint8_t(gen));
            card.write_file(h, data.data(), std::uint32_t(data.size()));
            CardStatus s{};
            s.commentAddr = gen;
            card.set_status(h.fileNo, s);
            card.flush();
            return true;
        });
        CardRawFile card;
        ASSERT_TRUE(ct::loadCard(card, image));
        ASSERT_EQ(card.check(), kCardReady);
        Bytes back;
        ASSERT_TRUE(ct::readBack(card, "save", 4 * 8192, back));
        EXPECT_TRUE(ct::oneGeneration(back)) << "torn save";
        EXPECT_EQ(ct::checkImage(image)["header_ok"], "1");
    }
}

// kill -9 at a hundred points of a save: each time the card checks and holds
// the last complete save (or the next, once its replace was done).
TEST_F(RawCard, HundredKillsKeepTheLastCompleteSave) {
    {
        CardRawFile card;
        fresh(card);
        FileHandle h;
        ASSERT_EQ(card.create_file("save", 3 * 8192, h), kCardReady);
        const Bytes data(3 * 8192, 0);
        ASSERT_EQ(card.write_file(h, data.data(), std::uint32_t(data.size())), kCardReady);
    }
    ct::killSavesAHundredTimes<CardRawFile>(image, 3 * 8192,
                                            [](CardRawFile& card) { return card.check() == kCardReady; });
    EXPECT_EQ(ct::checkImage(image)["header_ok"], "1");
}

}  // namespace
