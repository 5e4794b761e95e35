// The GCI folder store on real folders.
#include <signal.h>
#include <sys/wait.h>

#include <cstring>

#include "card_test_util.h"
#include "prism/card/gci_folder.h"
#include "prism/card/raw_card.h"
#include "tests/prism/card/card_store_util.h"

namespace {

using namespace prism::card;
using ct::Bytes;

// Builds a whole GCI file in memory: a 64-byte entry followed by patterned blocks. A nonzero
// entryBlocks makes the entry disagree with the data: blocks 2 and entryBlocks 3 give 64 + 16384
// bytes under an entry that claims three blocks.
Bytes gciFile(const char* game, const char* maker, const char* name, std::uint16_t blocks, unsigned seed,
              std::uint16_t entryBlocks = 0) {
    DirEntry e{};
    // The codes are fixed fields of 4 and 2 bytes without a terminator, so the arguments must be
    // at least that long.
    std::memcpy(e.gameCode, game, 4);
    std::memcpy(e.makerCode, maker, 2);
    set_entry_name(e, name);
    e.blockCount = entryBlocks ? entryBlocks : blocks;
    e.firstBlock = 5;
    e.iconAddr = kNoAddress;
    e.commentAddr = kNoAddress;
    Bytes out(64);
    encode_entry(e, out.data());
    const Bytes data = ct::pattern(seed, std::size_t(blocks) * 8192);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Gives each test its own temp folder. The card folder itself is not created here, so a test
// starts with no card until it calls open or makes the folder.
struct GciCard : ::testing::Test {
    ct::TempDir dir;
    fs::path folder = dir / "USA" / "Card A";

    void open(CardGciFolder& card) {
        card.set_codes("GQVE", "01");
        // On the first call the folder is missing and load fails, yet it must come first: format
        // without a preceding load has no folder to work on and returns kCardIoError. A failed
        // ASSERT leaves only this helper, not the calling test.
        if (!card.load(folder)) {
            ASSERT_EQ(card.format(0, 128, 0), kCardReady);
        }
    }
};

// Two running programs on one GCI folder: the second does not load it while
// the first (another process) has it, and says why.
TEST_F(GciCard, ASecondProgramOnTheSameFolderDoesNotLoadIt) {
    {
        // The scope ends this card before the other program's turn, leaving just a formatted
        // folder behind.
        CardGciFolder card;
        open(card);
    }
    ct::expectTheCardRefusedWhileAnotherProgramHasIt<CardGciFolder>(folder);
}

TEST(GciNames, FileNamesAndCanonicalForm) {
    EXPECT_EQ(gci_file_name("GQVE", "01", "save:1"), "01-GQVE-save_1.gci");
    EXPECT_EQ(gci_file_name("GQVE", "01", "a<b>c\"d/e\\f|g?h*i\x01"), "01-GQVE-a_b_c_d_e_f_g_h_i_.gci");
    EXPECT_EQ(gci_file_name("GQV", "01", "x"), "");
    EXPECT_EQ(gci_file_name("GQVE", "011", "x"), "");
    // This name has 33 characters, one more than an entry can hold, so no file name is made rather
    // than a shortened one.
    EXPECT_EQ(gci_file_name("GQVE", "01", "abcdefghijklmnopqrstuvwxyz0123456"), "");
    EXPECT_TRUE(gci_name_is_canonical("01-GQVE-save_1.gci"));
    EXPECT_FALSE(gci_name_is_canonical("01-GQVE-save:1.gci"));
    EXPECT_FALSE(gci_name_is_canonical("notes.gci"));
    EXPECT_FALSE(gci_name_is_canonical("01_GQVE-save.gci"));
    EXPECT_FALSE(gci_name_is_canonical("01-GQVE-.gci"));
    char buf[64];
    // The returned size counts the terminator: "01-GQVE-save_1.gci" has 18 characters, so 19.
    EXPECT_EQ(CARDGciFileName("GQVE", "01", "save:1", buf, sizeof buf), 19u);
    EXPECT_STREQ(buf, "01-GQVE-save_1.gci");
    EXPECT_EQ(CARDGciFileName("GQVE", "01", "", buf, sizeof buf), 0u);
    EXPECT_EQ(CARDGciFileName("GQVE", "01", "save", buf, 5), 17u);  // too small: size only
}

TEST_F(GciCard, SavesSurviveARestart) {
    {
        CardGciFolder card;
        open(card);
        std::int32_t bytes = 0, entries = 0;
        card.free_space(bytes, entries);
        // 2043 free blocks of 8192 bytes: a 128-megabit card has 2048 blocks, and the first five
        // are system blocks.
        EXPECT_EQ(bytes, 16736256);
        EXPECT_EQ(entries, 127);
        FileHandle h;
        ASSERT_EQ(card.create_file("save:1", 2 * 8192, h), kCardReady);
        const Bytes data = ct::pattern(4, 2 * 8192);
        ASSERT_EQ(card.write_file(h, data.data(), std::uint32_t(data.size())), kCardReady);
        EXPECT_EQ(h.offset, 0);  // the handle does not move
        CardStatus s{};
        s.iconAddr = 0;
        // The graphics start at 0 and must end before the comment: a C8 banner with palette takes
        // 3584 bytes, two C8 icons (formats 5, two bits each) 2048 and their shared palette 512,
        // so 6144 in all, below 7168.
        s.commentAddr = 7168;
        s.bannerFormat = 1;
        s.iconFormats = 5;
        s.iconSpeeds = 3;
        ASSERT_EQ(card.set_status(h.fileNo, s), kCardReady);
        ASSERT_EQ(card.flush(), kCardReady);
    }
    const fs::path file = folder / "01-GQVE-save_1.gci";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 64u + 2 * 8192);
    auto kv = ct::checkGci(file);
    EXPECT_EQ(kv["size_ok"], "1");
    EXPECT_EQ(kv["game"], "GQVE");
    EXPECT_EQ(kv["maker"], "01");
    // The colon survives in the entry; only the file name has the underscore. This is why a lookup
    // by card name still works after the restart.
    EXPECT_EQ(kv["name"], "save:1");
    EXPECT_EQ(kv["count"], "2");
    EXPECT_EQ(kv["first"], "5");
    // The test never set permissions, so this value comes from the store.
    EXPECT_EQ(kv["permissions"], "4");
    EXPECT_EQ(kv["comment_addr"], "7168");
    EXPECT_EQ(kv["icon_addr"], "0");
    EXPECT_EQ(kv["icon_speeds"], "3");
    EXPECT_EQ(kv["icon_formats"], "5");
    EXPECT_EQ(kv["banner"], "1");
    // A new object has to get everything from disk, so the checks below cannot pass on what the
    // first card still had in memory.
    CardGciFolder card;
    ASSERT_TRUE(ct::loadCard(card, folder));
    FileHandle h;
    ASSERT_EQ(card.find_file("save:1", h), kCardReady);
    Bytes back(2 * 8192);
    ASSERT_EQ(card.read_file(h, back.data(), std::uint32_t(back.size())), kCardReady);
    EXPECT_EQ(back, ct::pattern(4, 2 * 8192));
    CardStatus s;
    ASSERT_EQ(card.get_status(h.fileNo, s), kCardReady);
    EXPECT_EQ(s.iconFormats, 5);
    EXPECT_EQ(s.length, 16384u);
}

TEST_F(GciCard, LoadSkipsForeignFilesAndRefusesBadSizes) {
    fs::create_directories(folder);
    // 100 bytes would also be a wrong size, but a noncanonical name gets the file ignored, while a
    // wrong size under a proper name fails the whole load.
    ct::writeAll(folder / "notes.gci", Bytes(100, 1));
    ct::writeAll(folder / "readme.txt", Bytes(3, 1));
    ct::writeAll(folder / "01-GQVE-save.gci", gciFile("GQVE", "01", "save", 1, 1));
    // The entry says "renamed", which would belong in 01-GQVE-renamed.gci.
    ct::writeAll(folder / "01-GQVE-other.gci", gciFile("GQVE", "01", "renamed", 1, 1));  // identity differs
    // A directory with a canonical name is no save either; the entry count of 1 below covers it.
    fs::create_directories(folder / "01-GQVE-dir.gci");
    {
        ct::Capture log;
        CardGciFolder card;
        ASSERT_TRUE(ct::loadCard(card, folder));
        EXPECT_EQ(card.entries().size(), 1u);
        EXPECT_TRUE(log.has("Ignoring GCI file with a noncanonical filename: 'notes.gci'"));
        EXPECT_TRUE(log.has("Ignoring GCI file whose filename does not match its CARD identity: '01-GQVE-other.gci'"));
        // A new save under the occupied name is an I/O error of the card.
        FileHandle h;
        // "other" maps to the file name of the ignored file. Answering kCardNoFile would invite
        // the game to create the save over a file that is not its own.
        EXPECT_EQ(card.find_file("other", h), kCardIoError);
        EXPECT_TRUE(log.has("is occupied by a file that does not match its CARD identity"));
        // The error stays with the card: after the failed lookup even the unrelated name "x" is
        // refused.
        EXPECT_EQ(card.check(), kCardIoError);
        EXPECT_EQ(card.create_file("x", 8192, h), kCardIoError);
    }
    // 64 + 2 blocks of data but the entry says 3: the card does not load.
    ct::writeAll(folder / "01-GQVE-bad.gci", gciFile("GQVE", "01", "bad", 2, 1, 3));
    {
        ct::Capture log;
        CardGciFolder card;
        card.set_codes("GQVE", "01");
        EXPECT_FALSE(card.load(folder));
        // A folder that exists but holds a bad file gives kCardIoError; a missing folder, as
        // below, gives kCardNoCard.
        EXPECT_EQ(card.check(), kCardIoError);
        EXPECT_TRUE(log.has("Invalid GCI file size: '"));
    }
    CardGciFolder missing;
    EXPECT_FALSE(missing.load(dir / "nowhere"));
    EXPECT_EQ(missing.check(), kCardNoCard);
}

TEST_F(GciCard, ResultCodesAndNumbers) {
    CardGciFolder card;
    open(card);
    FileHandle h;
    EXPECT_EQ(card.create_file("abcdefghijklmnopqrstuvwxyz0123456", 8192, h), kCardNameTooLong);
    // Sizes must be whole blocks, and 8191 is one byte short of one.
    EXPECT_EQ(card.create_file("x", 8191, h), kCardFatal);
    EXPECT_EQ(card.create_file("", 8192, h), kCardFatal);
    // One block more than the 2043 an empty card has.
    EXPECT_EQ(card.create_file("big", 2044 * 8192, h), kCardInsSpace);
    ASSERT_EQ(card.create_file("a", 8192, h), kCardReady);
    EXPECT_EQ(h.fileNo, 0);
    EXPECT_EQ(card.create_file("a", 8192, h), kCardExists);
    ASSERT_EQ(card.create_file("b", 8192, h), kCardReady);
    EXPECT_EQ(h.fileNo, 1);
    Bytes buf(8192);
    // A handle is a file number and an offset. 8000 + 200 = 8200 runs past the 8192 bytes of file
    // 0, and the read is refused, not shortened.
    FileHandle past{0, 8000};
    ASSERT_EQ(card.open_by_number(0, h), kCardReady);
    EXPECT_EQ(card.read_file(past, buf.data(), 200), kCardLimit);
    FileHandle neg{0, -1};
    EXPECT_EQ(card.write_file(neg, buf.data(), 1), kCardLimit);
    // Number 1 is "b", which create_file left open. Closing it through a hand-made handle works
    // because the number is what identifies the file.
    FileHandle closed{1, 0};
    ASSERT_EQ(card.close_file(closed), kCardReady);
    EXPECT_EQ(card.read_file(closed, buf.data(), 1), kCardNoCard);  // not open
    EXPECT_EQ(card.open_by_number(9, h), kCardNoFile);
    EXPECT_EQ(card.open_by_number(-1, h), kCardNoFile);
    EXPECT_EQ(card.rename_file("a", "b"), kCardExists);
    EXPECT_EQ(card.rename_file("zz", "c"), kCardNoFile);
    // Deleting file 0 and creating again gives number 0 back.
    ASSERT_EQ(card.delete_by_number(0), kCardReady);
    // Deleting moves the file into _deleted instead of erasing it, and the card no longer finds
    // it.
    EXPECT_TRUE(fs::exists(folder / "_deleted" / "01-GQVE-a.gci"));
    EXPECT_EQ(card.find_file("a", h), kCardNoFile);
    ASSERT_EQ(card.create_file("c", 8192, h), kCardReady);
    EXPECT_EQ(h.fileNo, 0);
    std::int32_t bytes = 0, entries = 0;
    card.free_space(bytes, entries);
    // Two files are left, "b" and "c", one block each.
    EXPECT_EQ(entries, 125);
    EXPECT_EQ(bytes, 16736256 - 2 * 8192);
    // A second deleted save of the same name keeps the first one.
    ASSERT_EQ(card.create_file("a", 8192, h), kCardReady);
    ASSERT_EQ(card.delete_by_name("a"), kCardReady);
    int kept = 0;
    // Adds one for each .gci file, whatever name the second copy was given to keep it apart from
    // the first.
    for (auto& e : fs::directory_iterator(folder / "_deleted")) kept += e.path().extension() == ".gci";
    EXPECT_EQ(kept, 2);
    // Rename moves the file and rewrites its entry.
    ASSERT_EQ(card.rename_file("b", "bee:2"), kCardReady);
    EXPECT_FALSE(fs::exists(folder / "01-GQVE-b.gci"));
    ASSERT_TRUE(fs::exists(folder / "01-GQVE-bee_2.gci"));
    // The temporary vector lives until the end of the whole expression, so the pointer stays valid
    // while the entry is decoded.
    EXPECT_EQ(entry_name(decode_entry(ct::readAll(folder / "01-GQVE-bee_2.gci").data())), "bee:2");
    // No free directory entry.
    for (int i = 0; card.create_file(("f" + std::to_string(i)).c_str(), 8192, h) == kCardReady; ++i) {}
    // "c" and "bee:2" plus f0 to f124 fill all 127 entries. They use only 127 of 2043 blocks, so
    // the refusal can only come from the directory.
    EXPECT_EQ(card.create_file("last", 8192, h), kCardNoEntry);
    // The first card is still alive, so a second object in the same process may load the folder,
    // unlike another process. The count of 127 also shows that the two files in _deleted are not
    // loaded.
    CardGciFolder again;
    ASSERT_TRUE(ct::loadCard(again, folder));
    EXPECT_EQ(again.entries().size(), 127u);
}

TEST_F(GciCard, RawExportLoadsHereAndBack) {
    // A file exported from a raw image is a GCI file this store reads.
    CardRawFile raw;
    raw.set_codes("GQVE", "01");
    const fs::path image = dir / "card.raw";
    // The image does not exist yet, so the result is not checked; the call sets the path that
    // format then writes.
    raw.load(image);
    ASSERT_EQ(raw.format(0, 128, 0), kCardReady);
    FileHandle h;
    ASSERT_EQ(raw.create_file("save:1", 2 * 8192, h), kCardReady);
    const Bytes data = ct::pattern(8, 2 * 8192);
    ASSERT_EQ(raw.write_file(h, data.data(), std::uint32_t(data.size())), kCardReady);
    // The export below works on the image by its path, so the card lets go of it first.
    raw.unload();
    Bytes gci(64 + 2 * 8192);
    ASSERT_EQ(CARDRawExportGci(image.c_str(), "GQVE", "01", "save:1", gci.data(), gci.size()), gci.size());
    fs::create_directories(folder);
    // The name has to be derived from the same codes and card name as the entry, or the load would
    // ignore the file.
    ct::writeAll(folder / gci_file_name("GQVE", "01", "save:1"), gci);
    CardGciFolder card;
    ASSERT_TRUE(ct::loadCard(card, folder));
    ASSERT_EQ(card.find_file("save:1", h), kCardReady);
    Bytes back(data.size());
    ASSERT_EQ(card.read_file(h, back.data(), std::uint32_t(back.size())), kCardReady);
    EXPECT_EQ(back, data);
    // And a file this store wrote imports into a raw image.
    ASSERT_EQ(card.create_file("fresh", 8192, h), kCardReady);
    // Read without a flush while the card is still open: create_file has already put the whole
    // file on disk.
    const Bytes mine = ct::readAll(folder / "01-GQVE-fresh.gci");
    const fs::path other = dir / "other.raw";
    // No other.raw exists at this point, so the import also has to make the card image.
    ASSERT_EQ(CARDRawImportGci(other.c_str(), mine.data(), mine.size(), 0), 1);
    EXPECT_EQ(ct::checkImage(other)["files.0.name"], "fresh");
}

TEST_F(GciCard, KilledWriterLeavesOldOrNewSave) {
    {
        CardGciFolder card;
        open(card);
        FileHandle h;
        ASSERT_EQ(card.create_file("save", 4 * 8192, h), kCardReady);
    }
    // The value passed grows from 20000 to 112000 over the rounds, so the kills fall at different
    // points of the writing.
    for (int round = 0; round < 5; ++round) {
        // The handle stays open across generations, as a game keeps it.
        ct::killWriterAfter<CardGciFolder>(
            folder, 20000 + round * 23000,
            [h = FileHandle{}, found = false](CardGciFolder& card, unsigned gen) mutable {
                // The handle and the flag live in the closure, hence mutable. The lookup runs
                // until it succeeds once, and later generations write through the same handle.
                if (!found && card.find_file("save", h) != kCardReady) return false;
                found = true;
                // Every byte is the low byte of the generation, so a file mixed from two
                // neighbouring generations holds two different values and shows as torn.
                const Bytes data(4 * 8192, std::uint8_t(gen));
                card.write_file(h, data.data(), std::uint32_t(data.size()));
                return true;
            });
        CardGciFolder card;
        ASSERT_TRUE(ct::loadCard(card, folder));
        Bytes back;
        ASSERT_TRUE(ct::readBack(card, "save", 4 * 8192, back));
        EXPECT_TRUE(ct::oneGeneration(back)) << "torn save";
    }
    // What the killed writers left behind is gone after a load.
    CardGciFolder card;
    ASSERT_TRUE(ct::loadCard(card, folder));
    int files = 0;
    // Counts regular files only, so subfolders do not matter. The single one left has to be the
    // save itself, with no temporary file beside it.
    for (auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// kill -9 at a hundred points of a save: each time the folder loads and holds
// the last complete save (or the next, once its replace was done).
TEST_F(GciCard, HundredKillsKeepTheLastCompleteSave) {
    {
        CardGciFolder card;
        open(card);
        FileHandle h;
        ASSERT_EQ(card.create_file("save", 3 * 8192, h), kCardReady);
        // Generation 0 is written in full before the first kill, so that there is a complete save
        // to fall back to from the start.
        const Bytes data(3 * 8192, 0);
        ASSERT_EQ(card.write_file(h, data.data(), std::uint32_t(data.size())), kCardReady);
    }
    ct::killSavesAHundredTimes<CardGciFolder>(folder, 3 * 8192, [](CardGciFolder&) { return true; });
    CardGciFolder card;
    ASSERT_TRUE(ct::loadCard(card, folder));
    int files = 0;
    for (auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(GciCard, ProbeAndFormat) {
    CardGciFolder card;
    // Probing a missing folder reports no card and does not create it.
    ProbeResult p = card.probe(folder);
    EXPECT_EQ(p.result, kCardNoCard);
    fs::create_directories(folder);
    p = card.probe(folder);
    // An empty folder already counts as a ready card, with no format needed, and reports the 128
    // megabits the other tests format with.
    EXPECT_EQ(p.result, kCardReady);
    EXPECT_EQ(p.memSize, 128);
    EXPECT_EQ(p.sectorSize, 8192);
    fs::create_directory_symlink(folder, dir / "link");
    EXPECT_EQ(card.probe(dir / "link").result, kCardReady);
    ct::writeAll(dir / "file", Bytes(1));
    EXPECT_EQ(card.probe(dir / "file").result, kCardNoCard);
    EXPECT_EQ(card.format(0, 128, 0), kCardIoError);  // no folder yet
    // Probing three places, two of them ready, has not bound the card to any of them; only then is
    // the failed format above the expected result.
    EXPECT_TRUE(card.path().empty());
}

}  // namespace
