// The memory-card API over both stores, in temp base folders.
#include <cstdlib>
#include <cstring>

#include "card_test_util.h"
#include "prism/card/card.h"
#include "prism/card/format.h"

namespace {

using namespace prism::card;
using ct::Bytes;
namespace fs = std::filesystem;

// Runs the CARD functions on real files in a temp folder and checks their result codes and what is
// left on disk. The card layer keeps its state outside the fixture, so reset_for_test runs around
// each fixture test, and again in the loops over both stores, where it also plays the part of a
// program restart. Mode 1 is the folder store and mode 0 the raw image. init keeps the order the
// layer asks for: store, disc code and base path first, CARDInit last.
struct CardApi : ::testing::Test {
    ct::TempDir dir;
    void SetUp() override { reset_for_test(); }
    // TearDown runs before dir is destroyed, so the layer lets go of its state while the card
    // files still exist.
    void TearDown() override { reset_for_test(); }
    // The game code matters beyond the name: its fourth letter picks the region folder or file, so
    // the default GQVE puts the cards under USA.
    void init(int mode, const char* game = "GQVE") {
        set_card_mode(store_from_mode(mode));
        set_disc_game_code(game);
        CARDSetBasePath((dir.path().string() + "/").c_str(), 2);
        CARDInit(game, "01");
    }
};

TEST(CardPaths, RegionsAndStoreNames) {
    EXPECT_EQ(region_name("GQVE"), "USA");
    EXPECT_EQ(region_name("GQVP"), "EUR");
    EXPECT_EQ(region_name("GQVJ"), "JAP");
    EXPECT_EQ(compose_store_path("/b", "GQVE", CardStore::GciFolder, 0), fs::path("/b/USA/Card A"));
    EXPECT_EQ(compose_store_path("/b", "GQVP", CardStore::GciFolder, 1), fs::path("/b/EUR/Card B"));
    EXPECT_EQ(compose_store_path("/b", "GQVP", CardStore::RawImage, 1), fs::path("/b/MemoryCardB.EUR.raw"));
    EXPECT_EQ(compose_store_path("/b", "GQVE", CardStore::RawImage, 0), fs::path("/b/MemoryCardA.USA.raw"));
    // An empty path is the failure result: no base, a code too short to have a region letter, or
    // no store. Callers must test for it before using the path.
    EXPECT_TRUE(compose_store_path("", "GQVE", CardStore::GciFolder, 0).empty());
    EXPECT_TRUE(compose_store_path("/b", "GQV", CardStore::GciFolder, 0).empty());
    EXPECT_TRUE(compose_store_path("/b", "GQVE", CardStore::None, 0).empty());
    // The setting's mode numbers, and nothing else, name a store.
    EXPECT_EQ(store_from_mode(0), CardStore::RawImage);
    EXPECT_EQ(store_from_mode(1), CardStore::GciFolder);
    EXPECT_EQ(store_from_mode(2), CardStore::None);
    EXPECT_EQ(store_from_mode(-1), CardStore::None);
}

TEST_F(CardApi, FirstStartCreatesSlotAOnly) {
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        reset_for_test();
        // The capture must exist before init, which writes the line looked for below.
        ct::Capture log;
        init(mode);
        const fs::path a = mode == 1 ? dir / "USA" / "Card A" : dir / "MemoryCardA.USA.raw";
        EXPECT_TRUE(fs::exists(a));
        EXPECT_TRUE(log.has("CARD API Initialized BUILT <"));
        EXPECT_EQ(CARDProbe(0), 1);
        // Slot B is not created by itself, so it probes as empty and mounts as no card.
        EXPECT_EQ(CARDProbe(1), 0);
        EXPECT_EQ(CARDMount(0), kCardReady);
        EXPECT_EQ(CARDMount(1), kCardNoCard);
        std::int32_t mem = 0, sector = 0;
        EXPECT_EQ(CARDProbeEx(0, &mem, &sector), kCardReady);
        // The size is in megabits: 128 of them are 16 MiB, or 2048 sectors of 8192 bytes.
        EXPECT_EQ(mem, 128);
        EXPECT_EQ(sector, 8192);
        EXPECT_EQ(card_kind(0), mode == 1 ? CardStore::GciFolder : CardStore::RawImage);
        char buf[512];
        ASSERT_GT(slot_path("GQVE", card_mode_kind(), 0, buf, sizeof buf), 0u);
        EXPECT_EQ(fs::path(buf), fs::absolute(a));
        // Asks for the other store, region and slot, for which nothing was created: the path is
        // worked out from the arguments, not looked up on disk.
        ASSERT_GT(slot_path("GQVP", mode == 1 ? CardStore::RawImage : CardStore::GciFolder, 1, buf, sizeof buf), 0u);
        EXPECT_EQ(fs::path(buf).filename(), mode == 1 ? "MemoryCardB.EUR.raw" : "Card B");
        EXPECT_EQ(slot_path("GQVE", CardStore::None, 0, buf, sizeof buf), 0u);
        // On failure the buffer still gets an empty string, so no earlier path is left in it.
        EXPECT_EQ(buf[0], 0);
    }
}

TEST_F(CardApi, SaveSurvivesRestartInBothStores) {
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        reset_for_test();
        init(mode);
        CardFileInfo info;
        // Creating also opens the file: info can be written through at once.
        ASSERT_EQ(CARDCreate(0, "quell_save", 3 * 8192, &info), kCardReady);
        EXPECT_EQ(info.slot, 0);
        EXPECT_EQ(info.offset, 0);
        const Bytes data = ct::pattern(11, 3 * 8192);
        ASSERT_EQ(CARDWrite(&info, data.data(), 3 * 8192, 0), kCardReady);
        CardStatus s;
        ASSERT_EQ(CARDGetStatus(0, info.fileNo, &s), kCardReady);
        // The status is read first and one field changed, so the others go back as they were.
        s.commentAddr = 64;
        ASSERT_EQ(CARDSetStatus(0, info.fileNo, &s), kCardReady);
        ASSERT_EQ(CARDClose(&info), kCardReady);

        // From here on the data can come only from disk.
        reset_for_test();
        init(mode);
        CardFileInfo again;
        ASSERT_EQ(CARDOpen(0, "quell_save", &again), kCardReady);
        Bytes back(8192);
        // Length comes before offset: this reads the second of the three blocks.
        ASSERT_EQ(CARDRead(&again, back.data(), 8192, 8192), kCardReady);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 8192));
        EXPECT_EQ(again.offset, 0);  // the caller's offset does not move
        ASSERT_EQ(CARDRead(&again, back.data(), 8192, 8192), kCardReady);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 8192));
        ASSERT_EQ(CARDGetStatus(0, again.fileNo, &s), kCardReady);
        EXPECT_EQ(s.commentAddr, 64u);
        EXPECT_EQ(s.length, 3u * 8192);
        std::int32_t bytes = 0, files = 0;
        ASSERT_EQ(CARDFreeBlocks(0, &bytes, &files), kCardReady);
        // An empty card has 2043 free blocks and 127 directory entries; the save takes three
        // blocks and one entry.
        EXPECT_EQ(bytes, 2040 * 8192);
        EXPECT_EQ(files, 126);
        EXPECT_EQ(CARDRename(0, "quell_save", "renamed"), kCardReady);
        EXPECT_EQ(CARDOpen(0, "quell_save", &again), kCardNoFile);
        EXPECT_EQ(CARDDelete(0, "renamed"), kCardReady);
        EXPECT_EQ(CARDDelete(0, "renamed"), kCardNoFile);
        EXPECT_EQ(CARDFastDelete(0, 42), kCardNoFile);
    }
}

// Each result code from a situation that really produces it, in both stores.
TEST_F(CardApi, ResultCodesInBothStores) {
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        reset_for_test();
        init(mode);
        CardFileInfo info, other;
        Bytes buf(8192);
        // One character more than the 32 a card file name can have.
        const std::string longName(33, 'n');
        EXPECT_EQ(CARDCreate(0, longName.c_str(), 8192, &info), kCardNameTooLong);
        // A size must be a whole number of 8192-byte blocks.
        EXPECT_EQ(CARDCreate(0, "odd", 1000, &info), kCardFatal);
        ASSERT_EQ(CARDCreate(0, "a", 8192, &info), kCardReady);
        EXPECT_EQ(CARDCreate(0, "a", 8192, &other), kCardExists);
        EXPECT_EQ(CARDRename(0, "a", longName.c_str()), kCardNameTooLong);
        // 2043 blocks would fill an empty card, but "a" already holds one of them.
        EXPECT_EQ(CARDCreate(0, "huge", 2043 * 8192, &other), kCardInsSpace);
        EXPECT_EQ(CARDOpen(0, "none", &other), kCardNoFile);
        // The file is one block long, so a write starting at 8192 lies wholly past its end.
        EXPECT_EQ(CARDWrite(&info, buf.data(), 8192, 8192), kCardLimit);
        EXPECT_EQ(CARDWrite(&info, buf.data(), -1, 0), kCardFatal);
        EXPECT_EQ(CARDFastOpen(0, -7, &other), kCardNoFile);
        EXPECT_EQ(CARDMount(1), kCardNoCard);
        if (mode == 0) continue;  // a full raw directory: see the store's own tests
        // With "a" these make 127 files and fill the directory. Over 1900 blocks are still free,
        // so the next create fails for want of an entry, not of space.
        for (int i = 0; i < 126; ++i)
            ASSERT_EQ(CARDCreate(0, ("f" + std::to_string(i)).c_str(), 8192, &other), kCardReady) << i;
        EXPECT_EQ(CARDCreate(0, "one too many", 8192, &other), kCardNoEntry);
    }
}

TEST_F(CardApi, BadSlotIsFatalEverywhere) {
    init(1);
    // Only slots 0 and 1 exist. The calls that take no slot argument get the bad one from here.
    CardFileInfo info{2, 0, 0};
    CardStatus s{};
    Bytes buf(8192);
    std::int32_t a = 0, b = 0;
    const std::int32_t results[] = {
        CARDMount(2),
        CARDCheck(2),
        CARDProbeEx(2, &a, &b),
        CARDFormat(2),
        CARDFreeBlocks(2, &a, &b),
        CARDCreate(2, "x", 8192, &info),
        CARDOpen(2, "x", &info),
        CARDFastOpen(2, 0, &info),
        CARDClose(&info),
        CARDDelete(2, "x"),
        CARDFastDelete(2, 0),
        CARDRename(2, "x", "y"),
        CARDGetStatus(2, 0, &s),
        CARDSetStatus(2, 0, &s),
        CARDRead(&info, buf.data(), 8192, 0),
        CARDWrite(&info, buf.data(), 8192, 0),
        CARDUnmount(2),
        CARDReservedNoCard1(2),
        CARDGetMemSize(2, nullptr),
    };
    for (std::int32_t r : results) EXPECT_EQ(r, kCardFatal);
    // CARDProbe answers yes or no, so a bad slot gives 0 here and not an error code.
    EXPECT_EQ(CARDProbe(2), 0);
    EXPECT_EQ(CARDReservedNoCard1(0), kCardNoCard);
    // Returns the flag's previous value; the last call below shows the 1 coming back and leaves
    // the flag at 0.
    EXPECT_EQ(CARDSetFlag(1), 0);
    EXPECT_EQ(CARDGetFlag(), 1);
    EXPECT_EQ(CARDSetFlag(0), 1);
}

TEST_F(CardApi, BasePathNamingAFileUsesItsFolder) {
    ct::writeAll(dir / "cards.raw", Bytes(1));
    ct::Capture log;
    set_card_mode(CardStore::GciFolder);
    set_disc_game_code("GQVP");
    // The last part of the path is dropped, so the cards go under dir itself, in EUR because the
    // code ends in P.
    CARDSetBasePath((dir / "cards.raw").c_str(), 1);
    EXPECT_TRUE(log.has("Path supplied a filename, discarding. New Path: " + dir.path().string()));
    CARDInit("GQVP", "01");
    char buf[512];
    ASSERT_GT(slot_path("GQVP", CardStore::GciFolder, 1, buf, sizeof buf), 0u);
    EXPECT_EQ(fs::path(buf), dir / "EUR" / "Card B");
    EXPECT_TRUE(fs::is_directory(dir / "EUR" / "Card A"));
}

TEST_F(CardApi, DamagedImageIsReportedNotReplaced) {
    // Exactly the 16 MiB of a 128-megabit card, so the size fits and it is the contents that must
    // be refused.
    Bytes junk(16u << 20, 0x5A);
    ct::writeAll(dir / "MemoryCardA.USA.raw", junk);
    init(0);
    EXPECT_EQ(CARDMount(0), kCardBroken);
    CardFileInfo info;
    EXPECT_EQ(CARDCreate(0, "x", 8192, &info), kCardBroken);
    EXPECT_EQ(CARDFormat(1), kCardNoCard);
    // Reset before reading the file back, so that a write made while the card is let go would be
    // noticed too.
    reset_for_test();
    EXPECT_EQ(ct::readAll(dir / "MemoryCardA.USA.raw"), junk);
}

TEST_F(CardApi, AsyncFormsCallBackOnTheCallingThread) {
    init(1);
    // The callback is a plain function pointer, so the lambda may capture nothing and needs a
    // static to write to. Being static, it must be cleared in case the test is run again.
    static std::vector<std::pair<int, int>> calls;
    calls.clear();
    auto cb = [](std::int32_t slot, std::int32_t r) { calls.emplace_back(slot, r); };
    CardFileInfo info;
    EXPECT_EQ(CARDCreateAsync(0, "f", 8192, &info, cb), kCardReady);
    Bytes buf(8192, 1);
    EXPECT_EQ(CARDWriteAsync(&info, buf.data(), 8192, 0, cb), kCardReady);
    // Offset 1 plus 8192 bytes ends one byte past the file, and the error comes both as the return
    // value and through the callback.
    EXPECT_EQ(CARDReadAsync(&info, buf.data(), 8192, 1, cb), kCardLimit);
    EXPECT_EQ(CARDCheckAsync(1, cb), kCardNoCard);  // an empty slot reports through the callback too
    // Mounting differs from the check above: it returns ready, and only the callback tells that
    // the slot is empty.
    EXPECT_EQ(CARDMountAsync(1, nullptr, nullptr, cb), kCardReady);
    const std::vector<std::pair<int, int>> want = {{0, 0}, {0, 0}, {0, kCardLimit}, {1, kCardNoCard}, {1, kCardNoCard}};
    // Compared without any waiting, so each callback must have run before its function returned.
    EXPECT_EQ(calls, want);
}

TEST_F(CardApi, OtherEmulatorCardFolder) {
    const char* oldHome = std::getenv("HOME");
    // Copied, because the setenv call below may make the pointer from getenv invalid.
    const std::string savedHome = oldHome ? oldHome : "";
    // Both variables point into the temp folder, so a card folder in the real home cannot be
    // found.
    setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    {
        ct::Capture log;
        EXPECT_TRUE(find_other_emulator_card(0, "USA", true).empty());
        EXPECT_TRUE(log.has("Unable to find Dolphin Emulator user directory!"));
    }
    fs::create_directories(dir / "share" / "dolphin-emu" / "GC" / "USA" / "Card A");
    EXPECT_EQ(find_other_emulator_card(0, "USA", true), dir / "share" / "dolphin-emu" / "GC" / "USA" / "Card A");
    {
        ct::Capture log;
        // The user folder exists now but has no Card B, which gives a different message from a
        // missing user folder.
        EXPECT_TRUE(find_other_emulator_card(1, "USA", false).empty());
        EXPECT_TRUE(log.has("Unable to find Dolphin Card file! Search Path: "));
    }
    set_disc_game_code("GQVE");
    {
        ct::Capture log;
        // Must come before CARDInit, and after the disc code, whose region decides which folder is
        // searched.
        CARDDetectDolphin(2);
        EXPECT_TRUE(log.has("Detected Dolphin Card at: "));
    }
    CARDInit("GQVE", "01");
    // No base path was set in this test, so the mounted card is the detected one.
    EXPECT_EQ(CARDMount(0), kCardReady);
    unsetenv("XDG_DATA_HOME");
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(CardApi, SetUpAfterInitIsFatal) {
    init(1);
    // The death test's child inherits the state after init, and only the child ends. The
    // parentheses are escaped because the message is matched as a regular expression.
    EXPECT_DEATH(CARDSetBasePath("/tmp/", 0), "CARDSetBasePath\\(\\) called after CARDInit\\(\\)!");
    EXPECT_DEATH(CARDDetectDolphin(0), "CARDDetectDolphin\\(\\) called after CARDInit\\(\\)!");
}

}  // namespace
