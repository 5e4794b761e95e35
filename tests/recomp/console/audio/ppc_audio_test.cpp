// A PowerPC title built here with the cross compiler moves data through ARQ
// and runs one DSP frame: recompiled, compiled into a game module, booted
// and run to its end; ARQ callbacks and DspSync arrive as interrupts.
#include <gtest/gtest.h>

#include "src/recomp/console/audio/dsp/aram.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;

TEST(PpcAudio, GuestTitleMovesSamplesThroughArqAndGetsOneDspSync) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    recomp::audio::aram::resetAllocator();
    const std::string got = bootAndRun();
    const std::string want =
        "base16384 size16777216 alloc16384 next16640 cb1 req01 cb2 req11 same1 empty3 field1 \n"
        "sync1 right1 \n";
    EXPECT_NE(got.find(want), std::string::npos) << got << "\nwanted:\n" << want;
    EXPECT_NE(got.find("[boot] main returned 3\n"), std::string::npos) << got;
    const recomp::u8* data = recomp::audio::aram::hostPtr(0x4100, 256);
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(data[i], recomp::u8(i * 7 + 1)) << i;
}

}  // namespace
