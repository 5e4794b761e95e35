// The CARD replacements driven as the game calls them: guest registers and
// records, the mounted flags, callbacks through interrupts, the self test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "prism/card/card.h"
#include "prism/card/format.h"
#include "src/recomp/console/card/card_hle.h"
#include "src/recomp/game/online/online.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/recomp/test_support.h"

namespace {

using namespace th;
namespace fs = std::filesystem;

constexpr u32 kName = 0x80500000, kInfo = 0x80500100, kStat = 0x80500200, kWords = 0x80500300;
constexpr u32 kBuf = 0x80600000, kBuf2 = 0x80610000;
constexpr u32 kFnCallback = 0x80010000;
constexpr s32 kNoCard = -3, kNoFile = -4, kIo = -5, kBroken = -6, kExists = -7, kNoEntry = -8, kNoSpace = -9,
              kRefused = -10, kLimit = -11, kFatal = -128;

Events g_ev;

void fnCallback(Ctx& c) { g_ev.add("cb " + std::to_string(s32(c.r[3])) + " " + std::to_string(s32(c.r[4]))); }

Module& module() {
    static Module m({{kFnCallback, fnCallback, "cardCallback"}});
    return m;
}

void putString(u32 a, const std::string& s) {
    for (std::size_t i = 0; i <= s.size(); ++i) wr8(a + u32(i), i < s.size() ? u8(s[i]) : 0);
}

void fill(u32 a, u32 n, unsigned seed) {
    for (u32 i = 0; i < n; ++i) wr8(a + i, u8(seed + i * 7));
}

bool same(u32 a, u32 n, unsigned seed) {
    for (u32 i = 0; i < n; ++i)
        if (rd8(a + i) != u8(seed + i * 7)) return false;
    return true;
}

s32 r(u32 v) { return static_cast<s32>(v); }

class CardHle : public ::testing::Test {
protected:
    rtest::TempDir dir;
    void SetUp() override {
        freshMemory();
        module().install();
        putString(0x80000000u, "GQVE01");
        prism::card::reset_for_test();
        recomp::card::resetForTest();
        online::setStartMode(0);
        // The joining player's refusal, as the program connects it.
        recomp::card::setChangesRefused(&online::joinChosen);
        setenv("QV_CARD_DIR", dir.path().c_str(), 1);
        unsetenv("QV_CARD_SELFTEST");
        g_ev = {};
    }
    void TearDown() override {
        resetWorld();
        prism::card::reset_for_test();
        recomp::card::resetForTest();
        online::setStartMode(0);
        unsetenv("QV_CARD_DIR");
    }
    void restart() {
        prism::card::reset_for_test();
        recomp::card::resetForTest();
    }
};

TEST_F(CardHle, SelfTestPassesInBothStores) {
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        rtest::TempDir cards;
        const auto result = rtest::runChild([&] {
            setenv("QV_CARD_DIR", cards.path().c_str(), 1);
            setenv("QV_CARD_SELFTEST", "1", 1);
            prism::card::set_card_mode(prism::card::store_from_mode(mode));
            Ctx c;
            hle("CARDInit", c);
        });
        EXPECT_TRUE(result.exited && result.code == 0) << result.err;
        const std::string slotPath =
            mode == 1 ? (cards.path() / "USA" / "Card A").string() : (cards.path() / "MemoryCardA.USA.raw").string();
        EXPECT_NE(result.out.find("[card] slot A: " + slotPath), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("[card] slot B:"), std::string::npos);
        EXPECT_NE(result.out.find("[card] selftest PASSED"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("returned"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("[card] selftest: 16719872 bytes / 126 files free"), std::string::npos) << result.out;
    }
}

void saveScenario(Ctx& c) {
    call(c, "CARDInit");
    EXPECT_EQ(r(call(c, "CARDMount", 0)), 0);
    EXPECT_TRUE(recomp::card::mounted(0));
    putString(kName, "quellhaven_save");
    ASSERT_EQ(r(call(c, "CARDCreate", 0, kName, 16384, kInfo)), 0);
    EXPECT_EQ(rd32(kInfo), 0u);
    EXPECT_EQ(rd32(kInfo + 4), 0u);
    EXPECT_EQ(rd32(kInfo + 8), 0u);
    EXPECT_EQ(rd32(kInfo + 12), 16384u);
    fill(kBuf, 8192, 3);
    ASSERT_EQ(r(call(c, "CARDWrite", kInfo, kBuf, 8192, 8192)), 0);
    EXPECT_EQ(rd32(kInfo + 8), 16384u);  // offset + length
    ASSERT_EQ(r(call(c, "CARDGetStatus", 0, 0, kStat)), 0);
    EXPECT_EQ(rd32(kStat + 32), 16384u);
    EXPECT_EQ(std::memcmp(hostp(kStat), "quellhaven_save", 16), 0);
    EXPECT_EQ(std::memcmp(hostp(kStat + 40), "GQVE01", 6), 0);
    wr32(kStat + 48, 0x40);
    wr8(kStat + 46, 2);
    wr16(kStat + 52, 2);
    wr32(kStat + 56, 0);
    ASSERT_EQ(r(call(c, "CARDSetStatus", 0, 0, kStat)), 0);
    ASSERT_EQ(r(call(c, "CARDClose", kInfo)), 0);
    EXPECT_EQ(rd32(kInfo), 0xFFFFFFFFu);
}

void loadScenario(Ctx& c) {
    call(c, "CARDInit");
    ASSERT_EQ(r(call(c, "CARDMount", 0)), 0);
    putString(kName, "quellhaven_save");
    ASSERT_EQ(r(call(c, "CARDOpen", 0, kName, kInfo)), 0);
    EXPECT_EQ(rd32(kInfo + 12), 16384u);
    ASSERT_EQ(r(call(c, "CARDRead", kInfo, kBuf2, 8192, 8192)), 0);
    EXPECT_TRUE(same(kBuf2, 8192, 3));
    ASSERT_EQ(r(call(c, "CARDGetStatus", 0, rd32(kInfo + 4), kStat)), 0);
    EXPECT_EQ(rd32(kStat + 48), 0x40u);
    EXPECT_EQ(rd8(kStat + 46), 2u);
    // RGB5A3 banner at 0x40, one RGB5A3 icon after it, then the data.
    EXPECT_EQ(rd32(kStat + 60), 0x40u);
    EXPECT_EQ(rd32(kStat + 64), 0x40u + 6144);
    EXPECT_EQ(rd32(kStat + 68), 0x40u + 6144);
    EXPECT_EQ(rd32(kStat + 104), 0x40u + 6144 + 2048);
}

TEST_F(CardHle, GuestSaveSurvivesRestartInBothStores) {
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        rtest::TempDir cards;
        setenv("QV_CARD_DIR", cards.path().c_str(), 1);
        restart();
        prism::card::set_card_mode(prism::card::store_from_mode(mode));
        runBoot(saveScenario);
        restart();
        prism::card::set_card_mode(prism::card::store_from_mode(mode));
        std::memset(hostp(kBuf2), 0, 8192);
        runBoot(loadScenario);
        if (mode == 1) EXPECT_TRUE(fs::exists(cards.path() / "USA" / "Card A" / "01-GQVE-quellhaven_save.gci"));
        else EXPECT_EQ(fs::file_size(cards.path() / "MemoryCardA.USA.raw"), 16u << 20);
    }
}

TEST_F(CardHle, CardFolderNotYetThereAndASecondInit) {
    // QV_CARD_DIR may name a folder that does not exist yet: it is the card
    // folder itself, not its parent. A second CARDInit of the game changes
    // nothing and does not stop the program.
    setenv("QV_CARD_DIR", (dir.path() / "new" / "cards").c_str(), 1);
    runBoot([](Ctx& c) {
        call(c, "CARDInit");
        call(c, "CARDInit");
        EXPECT_EQ(r(call(c, "CARDMount", 0)), 0);
    });
    EXPECT_TRUE(fs::is_directory(dir.path() / "new" / "cards" / "USA" / "Card A"));
}

TEST_F(CardHle, ResultCodesFromRealSituations) {
    runBoot([](Ctx& c) {
        call(c, "CARDInit");
        // Slot 2 is refused by everything but the probe.
        const char* bySlot[] = {"CARDMount",  "CARDUnmount", "CARDCheck",     "CARDFormat",    "CARDFreeBlocks",
                                "CARDCreate", "CARDOpen",    "CARDGetStatus", "CARDSetStatus", "CARDProbeEx"};
        for (const char* name : bySlot) EXPECT_EQ(r(call(c, name, 2, kName, kInfo, kInfo)), kFatal) << name;
        EXPECT_EQ(r(call(c, "CARDProbe", 2)), 0);
        wr32(kInfo, 2);
        EXPECT_EQ(r(call(c, "CARDRead", kInfo, kBuf, 8192, 0)), kFatal);
        EXPECT_EQ(r(call(c, "CARDClose", kInfo)), kFatal);

        // Slot B has no card.
        EXPECT_EQ(r(call(c, "CARDProbe", 1)), 0);
        EXPECT_EQ(r(call(c, "CARDMount", 1)), kNoCard);

        // Unmounted: every file operation says no card.
        EXPECT_EQ(r(call(c, "CARDCheck", 0)), kNoCard);
        ASSERT_EQ(r(call(c, "CARDMount", 0)), 0);
        EXPECT_EQ(r(call(c, "CARDUnmount", 0)), 0);
        EXPECT_EQ(r(call(c, "CARDUnmount", 0)), kNoCard);
        putString(kName, "x");
        EXPECT_EQ(r(call(c, "CARDCreate", 0, kName, 8192, kInfo)), kNoCard);
        ASSERT_EQ(r(call(c, "CARDMount", 0)), 0);

        // Missing file, existing file, no space, past the end.
        putString(kName, "missing");
        wr32(kInfo + 4, 5);
        EXPECT_EQ(r(call(c, "CARDOpen", 0, kName, kInfo)), kNoFile);
        EXPECT_EQ(rd32(kInfo + 4), 0xFFFFFFFFu);
        putString(kName, "a");
        ASSERT_EQ(r(call(c, "CARDCreate", 0, kName, 8192, kInfo)), 0);
        EXPECT_EQ(r(call(c, "CARDCreate", 0, kName, 8192, kInfo + 0x20)), kExists);
        putString(kName, "big");
        EXPECT_EQ(r(call(c, "CARDCreate", 0, kName, 2044 * 8192, kInfo + 0x20)), kNoSpace);
        EXPECT_EQ(r(call(c, "CARDRead", kInfo, kBuf, 8192, 1)), kLimit);
        // A buffer that runs out of guest memory is refused before any copy.
        EXPECT_EQ(r(call(c, "CARDRead", kInfo, 0x817FF000u, 8192, 0)), kFatal);
        EXPECT_EQ(r(call(c, "CARDWrite", kInfo, 0x83FFF000u, 8192, 0)), kFatal);
        EXPECT_EQ(r(call(c, "CARDRead", kInfo, 0x80001000u, 16, 0)), kFatal);

        // A name over 32 characters is cut to 32.
        const std::string longName = "abcdefghijklmnopqrstuvwxyz0123456789";
        putString(kName, longName);
        ASSERT_EQ(r(call(c, "CARDCreate", 0, kName, 8192, kInfo + 0x40)), 0);
        putString(kName, longName.substr(0, 32));
        EXPECT_EQ(r(call(c, "CARDOpen", 0, kName, kInfo + 0x40)), 0);

        // No free directory entry.
        s32 res = 0;
        for (int i = 0; i < 130 && res == 0; ++i) {
            putString(kName, "f" + std::to_string(i));
            res = r(call(c, "CARDCreate", 0, kName, 8192, kInfo + 0x60));
        }
        EXPECT_EQ(res, kNoEntry);
        EXPECT_EQ(r(call(c, "CARDFreeBlocks", 0, kWords, kWords + 4)), 0);
        EXPECT_EQ(rd32(kWords + 4), 0u);
        EXPECT_EQ(rd32(kWords), (2043u - 127) * 8192);

        // The joining player of an online session changes nothing.
        online::setStartMode(2);
        putString(kName, "guest");
        EXPECT_EQ(r(call(c, "CARDCreate", 0, kName, 8192, kInfo + 0x20)), kRefused);
        EXPECT_EQ(r(call(c, "CARDWrite", kInfo, kBuf, 8192, 0)), kRefused);
        EXPECT_EQ(r(call(c, "CARDSetStatus", 0, 0, kStat)), kRefused);
        EXPECT_EQ(r(call(c, "CARDFormat", 0)), kRefused);
        EXPECT_EQ(r(call(c, "CARDRead", kInfo, kBuf, 8192, 0)), 0);  // reading is fine
        online::setStartMode(0);
        putString(kName, "guest");
        EXPECT_EQ(r(call(c, "CARDOpen", 0, kName, kInfo + 0x20)), kNoFile);
    });
}

TEST_F(CardHle, DamagedCardsAreReported) {
    // A GCI file whose size does not match its entry: the card is an I/O error.
    const fs::path folder = dir.path() / "USA" / "Card A";
    fs::create_directories(folder);
    prism::card::DirEntry e{};
    std::memcpy(e.gameCode, "GQVE", 4);
    std::memcpy(e.makerCode, "01", 2);
    prism::card::set_entry_name(e, "save");
    e.blockCount = 3;
    std::vector<u8> file(64 + 2 * 8192);
    prism::card::encode_entry(e, file.data());
    rtest::writeFile(folder / "01-GQVE-save.gci", std::string(file.begin(), file.end()));
    runBoot([](Ctx& c) {
        call(c, "CARDInit");
        EXPECT_EQ(r(call(c, "CARDMount", 0)), kIo);
        EXPECT_FALSE(recomp::card::mounted(0));
    });
    EXPECT_EQ(fs::file_size(folder / "01-GQVE-save.gci"), 64u + 2 * 8192);  // untouched

    // A raw image of garbage: broken, and left as it is.
    restart();
    prism::card::set_card_mode(prism::card::CardStore::RawImage);
    const std::string junk(16u << 20, '\x5A');
    rtest::writeFile(dir.path() / "MemoryCardA.USA.raw", junk);
    runBoot([](Ctx& c) {
        call(c, "CARDInit");
        EXPECT_EQ(r(call(c, "CARDMount", 0)), kBroken);
        EXPECT_EQ(r(call(c, "CARDFormat", 0)), kNoCard);  // not mounted: not formatted either
    });
    EXPECT_EQ(rtest::readFile(dir.path() / "MemoryCardA.USA.raw"), junk);
}

TEST_F(CardHle, AsyncFormsCompleteThroughInterrupts) {
    runBoot([](Ctx& c) {
        call(c, "CARDInit");
        EXPECT_EQ(call(c, "OSDisableInterrupts"), 1u);
        EXPECT_EQ(r(call(c, "CARDMountAsync", 0, 0x80700000, 0, kFnCallback)), 0);
        putString(kName, "async");
        EXPECT_EQ(r(call(c, "CARDCreateAsync", 0, kName, 8192, kInfo, kFnCallback)), 0);
        fill(kBuf, 8192, 9);
        EXPECT_EQ(r(call(c, "CARDWriteAsync", kInfo, kBuf, 8192, 0, kFnCallback)), 0);
        // No callback: the read still happens and gives its result.
        EXPECT_EQ(r(call(c, "CARDReadAsync", kInfo, kBuf2, 8192, 0, 0)), 0);
        EXPECT_TRUE(same(kBuf2, 8192, 9));
        EXPECT_EQ(r(call(c, "CARDReadAsync", kInfo, kBuf2, 8192, 4, kFnCallback)), kLimit);
        EXPECT_EQ(r(call(c, "CARDCheckAsync", 1, kFnCallback)), kNoCard);
        wr32(kWords, 99);
        EXPECT_EQ(r(call(c, "CARDCheckExAsync", 0, kWords, kFnCallback)), 0);
        EXPECT_EQ(rd32(kWords), 0u);
        g_ev.add("before");
        EXPECT_EQ(call(c, "OSRestoreInterrupts", 1), 0u);
        g_ev.add("after");
    });
    EXPECT_EQ(g_ev.joined(), "before cb 0 0 cb 0 0 cb 0 0 cb 0 -11 cb 1 -3 cb 0 0 after");
}

}  // namespace
