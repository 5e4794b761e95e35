// Co-op on the PowerPC co-op title, recompiled with the co-op hooks and
// patch lines: the set-up's pad and switches by mask, revive, player 2 set
// aside and given back with exactly its own bits, room follow, progress
// merged up to 64, split and mirrored viewports, the Scryglass camera's
// 10-frame hold, player 2's meter leaving the game's meter as it was, and
// suction as player 2.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/recomp/game/coop/coop_title.h"

namespace {

using namespace cooptitle;

class CoopTitle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        title_ = new Title;
        buildTitle(PPC_GUEST_DIR, *title_);
    }
    static void TearDownTestSuite() { delete title_; }
    void SetUp() override { ASSERT_FALSE(HasFatalFailure()); }

    // The lines the title and the runtime printed, checked in order.
    static void expectInOrder(const std::string& out, const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& l : lines) {
            const size_t found = out.find(l, at);
            ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << l << "\nin:\n" << out;
            at = found + l.size();
        }
    }
    static Title* title_;
};
Title* CoopTitle::title_ = nullptr;

void printSwitches() {
    std::printf("switches");
    for (u32 i = 40; i < 48; ++i) std::printf(" %u", patchSwitches()[i]);
    std::printf("\n");
}

TEST_F(CoopTitle, TheSetUpMakesTheSecondPadOnceAndTurnsOnThePatchSwitchesOfTheMask) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> env;
        const char* pads;
        const char* patches;
        const char* switches;
    };
    const Case cases[] = {
        {"off", {}, "pads slot 0 ctors 0 flag 0", "patches 00000000", "switches 0 0 0 0 0 0 0 0"},
        {"QV_COOP", {{"QV_COOP", "1"}}, "pads slot 1 ctors 1 flag 1", "patches 11111111", "switches 1 1 1 1 1 1 1 1"},
        {"mask 7F",
         {{"QV_COOP", "1"}, {"QV_COOP_PATCHES", "7F"}},
         "pads slot 1 ctors 1 flag 1",
         "patches 11111110",
         "switches 1 1 1 1 1 1 1 0"},
        {"mask 5",
         {{"QV_COOP", "1"}, {"QV_COOP_PATCHES", "5"}},
         "pads slot 1 ctors 1 flag 1",
         "patches 10100000",
         "switches 1 0 1 0 0 0 0 0"},
        {"improvements",
         {{"QV_COOP", "1"}, {"QV_COOP_FIXES", "1"}},
         "pads slot 1 ctors 1 flag 1",
         "patches 11101111",
         "switches 1 1 1 0 1 1 1 1"},
        {"QV_COOP=0", {{"QV_COOP", "0"}}, "pads slot 0 ctors 0 flag 0", "patches 00000000", "switches 0 0 0 0 0 0 0 0"},
    };
    for (const Case& c : cases) {
        const rtest::ChildResult r = run(*title_, 2, c.env, printSwitches);
        ASSERT_TRUE(r.exited && r.code == 0) << c.what << "\n" << r.out << r.err;
        expectInOrder(r.out, {c.pads, c.patches, "end\n", c.switches});
        const bool on = std::string(c.pads).find("flag 1") != std::string::npos;
        EXPECT_EQ(r.out.find("[coop] controller port 2 pad created at") != std::string::npos, on) << c.what;
        // One line for the switch on, none for a second start or when off.
        const size_t line = r.out.find("[coop] 2-player mode on");
        EXPECT_EQ(line != std::string::npos, on) << c.what;
        if (on) {
            EXPECT_EQ(r.out.find("[coop] 2-player mode", line + 1), std::string::npos) << c.what;
        }
    }
}

TEST_F(CoopTitle, TheImprovementsPlayTheScenarios) {
    const rtest::ChildResult r = run(*title_, 1, {{"QV_COOP", "1"}, {"QV_COOP_FIXES", "1"}});
    ASSERT_TRUE(r.exited && r.code == 0) << r.out << r.err;
    const std::string& out = r.out;
    expectInOrder(out, {
                           "[coop] player 2 health meter (hp 6, shared)",
                           "patches 11101111",
                           // Revive: 7 shared as 4 and 3; 1 cannot be shared.
                           "[coop] player 2 revived with 3 health from player 1 (4 left)",
                           "revive step 4 3",
                           "revive weak 1 0",
                           "[coop] player 2 was downed: revived with 3 health from player 1 (4 left)",
                           "revive downed 4 3",
                           // Set aside and given back with exactly the bits it had.
                           "[coop] event took control: player 2 set aside",
                           "aside on 00004891 00400000 00400000 00400005",
                           "aside near 90 0",
                           "[coop] event ended: player 2 back with player 1",
                           "aside off 00000811 00400000 00000000 00000005",
                           "aside back -2 0",
                           // Room follow; a teleport of both into one room moves nobody.
                           "room stay 300 0",
                           "[coop] player 1 entered room 6: player 2 (room 5) follows",
                           "room follow -2 0",
                           "room same 300 0",
                           // Progress merged: player 1's list ends at 64, player 2 keeps the one that did
                           // not fit.
                           "[coop] player 2's 2 captured ghost(s) added to player 1's (64)",
                           "[coop] player 2's treasure +12FC (5) added to player 1's (15)",
                           "[coop] player 2's record bits 80 at +D4 added to player 1's",
                           "[coop] player 2's captured ghost types 00000006 added to player 1's (00000007)",
                           "merge count 64 1 last 101 102 kept 103 treasure 15 0 record 81 types 7",
                           // Split and shared viewports.
                           "views two 0 0 320 480 / 320 0 640 480",
                           "views one 0 0 640 480 / 320 0 640 480",
                       });
    // The Scryglass: camera 1 is the Scryglass camera while it is up and ten
    // frames more, then player 2's again, with its own word +172 back.
    expectInOrder(out, {"[coop] SCG view mode 2 framed 0", "[coop] Scryglass view up: camera 1 is the SCG camera"});
    for (int f = 0; f < 15; ++f) {
        char line[160];
        if (f <= 12)
            std::snprintf(line, sizeof line,
                          "scg %d update 80021ddc view 0 layout 0 scene viewports %d setups 1 0 172 5c6", f, f + 1);
        else
            std::snprintf(line, sizeof line,
                          "scg %d update 80021844 view 1 layout 1 scene viewports 13 setups 1 1 172 172172", f);
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    expectInOrder(out, {"[coop] SCG view mode 0 framed 0", "[coop] Scryglass view down: camera 1 is player 2's again",
                        "scg 13 update 80021844"});
    // Player 2's meter: drawn with its health, 150 units right of player 1's
    // when shared, and the game's meter data as it was after every frame.
    expectInOrder(out, {
                           "meter shared same 1 draws 2 [hp 6 x 40 mark 40] [hp 5 x 190 mark 190]",
                           "meter negative same 1 draws 2 [hp 6 x 40 mark 40] [hp 0 x 190 mark 190]",
                           "meter split same 1 draws 3 [hp 6 x 40 mark 40] [hp 6 x 40 mark 40] [hp 5 x 40 mark 40]",
                           "meter shared-again same 1 draws 2 [hp 6 x 40 mark 40] [hp 5 x 190 mark 190]",
                       });
    // Suction: player 2's Hoovrix takes the object it points at, with its own
    // nozzle record, as player 2 in view 1; the better aim of player 1 then
    // takes it back.
    expectInOrder(out, {
                           "suction nozzle updates 1 record 1",
                           "[coop] player 2's Hoovrix pulls ",
                           "suction p2 pulled 1 player 2 view 1 own nozzle 1",
                           "suction pulled in by 2, then the nozzle is the game's again 1",
                           "suction p1 player 1 view 0",
                           "end\n",
                       });
    EXPECT_EQ(out.find("[recomp FATAL]"), std::string::npos);
}

TEST_F(CoopTitle, InTheMirrorWorldTheSplitViewsSwapHalves) {
    const rtest::ChildResult r = run(*title_, 1, {{"QV_COOP", "1"}, {"QV_COOP_FIXES", "1"}, {"QV_MIRROR", "1"}});
    ASSERT_TRUE(r.exited && r.code == 0) << r.out << r.err;
    expectInOrder(r.out, {"[mirror] QV_MIRROR=1", "views two 320 0 640 480 / 0 0 320 480",
                          "views one 0 0 640 480 / 0 0 320 480"});
}

TEST_F(CoopTitle, WithoutTheImprovementsTheHooksOnlyRunTheGame) {
    const rtest::ChildResult r = run(*title_, 1, {{"QV_COOP", "1"}});
    ASSERT_TRUE(r.exited && r.code == 0) << r.out << r.err;
    // No revive, no set-aside, the views as the game leaves them.
    expectInOrder(r.out, {"revive step 7 0", "aside on 00000811", "views two 0 0 640 480 / 0 0 640 480"});
    EXPECT_EQ(r.out.find("player 2 health meter"), std::string::npos);
}

}  // namespace
