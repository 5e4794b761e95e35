// The hostile audio title (ppc/hostile_title.c), recompiled and booted: it
// runs to its end, every ARQ request out of range is refused with a line and
// still called back, and ARAM outside the refused ranges keeps its bytes.
#include <gtest/gtest.h>

#include "src/recomp/console/audio/dsp/aram.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;

TEST(PpcAudio, HostileListsAndRangesAreRefusedAndTheTitleRunsOn) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    recomp::audio::aram::resetAllocator();
    const std::string got = bootAndRun();
    EXPECT_NE(got.find("callbacks6 kept1 \nmixed1 \n"), std::string::npos) << got;
    EXPECT_NE(got.find("[boot] main returned 5\n"), std::string::npos) << got;
    for (const char* refused :
         {"[audio] ARQ request 00FFFF80+100 to ARAM leaves ARAM; nothing copied",
          "[audio] ARQ request FFFFFF00+200 from ARAM leaves ARAM; nothing copied",
          "[audio] ARQ request 83FFFF80+100 to main memory leaves guest memory; nothing copied",
          "[audio] ARQ request E0003F80+100 from main memory leaves guest memory; nothing copied"})
        EXPECT_NE(got.find(refused), std::string::npos) << refused << "\n" << got;
    const recomp::u8* data = recomp::audio::aram::hostPtr(0x4000, 256);
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(data[i], recomp::u8(i ^ 0x5A)) << i;
}

}  // namespace
