// A PowerPC title built here with the cross compiler saves to slot A through
// the CARD replacements, recompiled, compiled into a game module and booted;
// a second start of the same title reads the save back. Both stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "prism/card/card.h"
#include "src/recomp/console/card/card_hle.h"
#include "src/recomp/game/online/online.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/recomp/test_support.h"

namespace {

using namespace ppcguest;
namespace fs = std::filesystem;

// One start of the title on fresh guest memory and a fresh card API; what it
// printed.
std::string runTitle(const std::string& dol, int mode) {
    prism::card::reset_for_test();
    recomp::card::resetForTest();
    prism::card::set_card_mode(prism::card::store_from_mode(mode));
    loadProgram(dol);
    const char id[] = "GQVE01";
    for (u32 i = 0; i < 6; ++i) wr8(0x80000000u + i, u8(id[i]));  // the disc header the SDK keeps there
    return bootAndRun();
}

// The title's own checksum of the block it writes.
int blockSum() {
    static const char kText[] = "saved by the first run";
    char buf[8192];
    for (int i = 0; i < 8192; ++i) buf[i] = char(i * 7 + 3);
    for (int i = 0; kText[i]; ++i) buf[i] = kText[i];
    u32 s = 0;
    for (char ch : buf) s = s * 31 + u8(ch);
    return int(s & 0x7FFFFFFF);
}

TEST(PpcCard, GuestSaveSurvivesARestartInBothStores) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));

    online::setStartMode(0);
    unsetenv("QV_CARD_SELFTEST");
    const std::string sum = std::to_string(blockSum());
    const std::string head = "probe0 sector8192 mount0 slot2-128 ";
    const std::string tail = "free0 blocks2041 files126 close0 unmount0 unmounted-3 \n";
    const std::string first =
        head + "open-4 create0 len16384 write0 offset16384 sum" + sum + " stat0 setstat0 again-7 " + tail;
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode == 1 ? "GCI folder" : "raw image");
        // Past the end: the folder store checks the file size, the image
        // store runs off the end of the file's block chain.
        const std::string second = head + "open0 len16384 read0 saved by the first run sum" + sum +
                                   " stat0 comment64 banner2 icons6144 length16384 async0 cb0 chan0 sum" + sum +
                                   (mode == 1 ? " past-11 " : " past-4 ") + tail;
        rtest::TempDir cards;
        setenv("QV_CARD_DIR", cards.path().c_str(), 1);
        const std::string run1 = runTitle(dol, mode);
        EXPECT_NE(run1.find(first), std::string::npos) << run1 << "\nwanted:\n" << first;
        EXPECT_NE(run1.find("[boot] main returned 3\n"), std::string::npos) << run1;
        // The save is on disk where the store keeps it, before the second start.
        if (mode == 1) EXPECT_TRUE(fs::exists(cards.path() / "USA" / "Card A" / "01-GQVE-quell title save.gci"));
        else EXPECT_EQ(fs::file_size(cards.path() / "MemoryCardA.USA.raw"), 16u << 20);
        const std::string run2 = runTitle(dol, mode);
        EXPECT_NE(run2.find(second), std::string::npos) << run2 << "\nwanted:\n" << second;
        EXPECT_NE(run2.find("[boot] main returned 3\n"), std::string::npos) << run2;
        // A third start still finds the same save: reading changed nothing.
        const std::string run3 = runTitle(dol, mode);
        EXPECT_NE(run3.find(second), std::string::npos) << run3;
    }
    unsetenv("QV_CARD_DIR");
    prism::card::reset_for_test();
    recomp::card::resetForTest();
}

}  // namespace
