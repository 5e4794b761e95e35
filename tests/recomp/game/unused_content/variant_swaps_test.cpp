// The colour variants on guest memory laid out as the game's tables: the
// type table's texture-set index at game start, the live actors' model word
// every frame, the restored parameter paths in the extra guest memory, and
// the actor dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/unused_content/restored_content.h"
#include "src/recomp/game/unused_content/variant_swaps.h"

using namespace recomp;
namespace u2 = recomp::unused2;

namespace {

bool g_pink = false, g_blue = false;
constexpr u32 kType = 0x8033B590, kAppearance = 0x80389B68, kSlots = 0x803D48A0;
constexpr u32 kRetailWord = 0xAAAA0000, kRestoredWord = 0xBBBB0000;

u32 setWord(u32 type) { return kType + 28 * type + 16; }

void layOut() {
    ASSERT_NE(allocGuestMemory(), nullptr);
    u2::connectSettings({[] { return g_pink; }, [] { return g_blue; }});
    wr32(kType + 28 * 104, 3);  // appearance 3
    wr32(setWord(104), 0);
    wr32(setWord(25), 5);  // a set nothing expects: left alone
    wr32(setWord(26), 2);
    wr32(kAppearance + 64 * 3 + 32, 2);
    wr32(kAppearance + 64 * 3 + 36, 0x80500000);
    wr32(0x80500000, kRetailWord);
    wr32(0x80500004, kRestoredWord);
    // Slot 0: a mouse; slot 1: a mouse whose model pointer is no guest
    // pointer; slot 2: a pointer past main RAM; slot 3: another type.
    wr32(kSlots + 0, 0x80600000);
    wr32(0x80600000 + 60, 104);
    wr32(0x80600000 + 4, 0x80601000);
    wr32(0x80601000 + 164, kRetailWord);
    wrf32(0x80600000 + 68, 1.0f);
    wrf32(0x80600000 + 72, 2.0f);
    wrf32(0x80600000 + 76, -3.4f);
    wr32(kSlots + 4, 0x80602000);
    wr32(0x80602000 + 60, 104);
    wr32(0x80602000 + 4, 0x91000000);
    wr32(kSlots + 8, 0x817FFFF0);
    wr32(kSlots + 12, 0x80603000);
    wr32(0x80603000 + 60, 7);
    wr32(0x80603000 + 4, 0x80604000);
    wr32(0x80604000 + 164, kRestoredWord);
}

TEST(VariantSwaps, TypeTableAndLiveModelsFollowTheSwitches) {
    layOut();
    struct Step {
        bool pink;
        u32 setAfterStart, modelAfterFrame;
        const char* line;  // logged at the game start, or empty
    } steps[] = {
        {true, 1, kRestoredWord, "[placements] type 104 texture set 0 -> 1\n"},
        {true, 1, kRestoredWord, ""},  // idempotent
        {false, 0, kRetailWord, "[placements] type 104 texture set 1 -> 0\n"},
        {false, 0, kRetailWord, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pink);
        g_pink = s.pink;
        Ctx c{};
        u2::syncLiveTextureSets();  // the frame's step: a mouse on screen changes at once
        EXPECT_EQ(rd32(0x80601000 + 164), s.modelAfterFrame);
        testing::internal::CaptureStdout();
        u2::applyTextureSets(c);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), s.line);
        EXPECT_EQ(rd32(setWord(104)), s.setAfterStart);
        EXPECT_EQ(rd32(setWord(25)), 5u);
        EXPECT_EQ(rd32(setWord(26)), 2u);
        EXPECT_EQ(rd32(0x80604000 + 164), kRestoredWord);  // another type's model
    }
    // Blue Hoodlings: type 26 at its retail set 2 moves to 1; type 25 at 5 stays.
    g_blue = true;
    Ctx c{};
    u2::applyTextureSets(c);
    EXPECT_EQ(rd32(setWord(26)), 1u);
    EXPECT_EQ(rd32(setWord(25)), 5u);
    g_blue = false;
    u2::applyTextureSets(c);
    EXPECT_EQ(rd32(setWord(26)), 2u);
}

TEST(VariantSwaps, ParameterPathsAreCopiedOnceIntoTheExtraMemory) {
    layOut();
    g_pink = false;
    EXPECT_EQ(u2::swapParamFiles("/param/ctp/rat1.prm"), 0u);
    g_pink = true;
    testing::internal::CaptureStdout();
    const u32 at = u2::swapParamFiles("/param/ctp/rat1.prm");
    EXPECT_EQ(u2::swapParamFiles("/param/ctp/rat1.prm"), at);
    EXPECT_EQ(u2::swapParamFiles("/param/ctp/rat1.prmx"), 0u);
    EXPECT_EQ(u2::swapParamFiles("/param/ctp/hoodl1.prm"), 0u);  // blue Hoodlings off
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[placements] /param/ctp/rat1.prm -> /param/ctp/rat2.prm\n"
              "[placements] /param/ctp/rat1.prm -> /param/ctp/rat2.prm\n");
    EXPECT_TRUE(isGuestRange(at, 20, regions::kExtra));
    EXPECT_EQ(at % 4, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(hostp(at)), "/param/ctp/rat2.prm");
    g_pink = false;
}

TEST(VariantSwaps, TheActorDumpEveryNthFrame) {
    layOut();
    setenv("QV_ACTOR_DUMP", "2", 1);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i) u2::dumpActors();
    const std::string log = testing::internal::GetCapturedStdout();
    unsetenv("QV_ACTOR_DUMP");
    // Calls are counted from the first; slot 2 is no guest pointer.
    EXPECT_EQ(log,
              "[actors] f2 104@1,2,-3 104@0,0,0 7@0,0,0\n"
              "[actors] f4 104@1,2,-3 104@0,0,0 7@0,0,0\n");
}

}  // namespace
