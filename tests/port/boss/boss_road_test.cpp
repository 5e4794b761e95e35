// The boss driver on the program's road: the real program main with its
// default host (the menu's window probe) on the boss-fight title, in a window
// on a private Xvfb, a scripted input on the command line (--input) and the
// QV_BOSS_* switches as a tester sets them. The title reports port 1's
// record whenever the pad read changes it; the driver's lines are the host's.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/port/menu/title_suite.h"
#include "tests/support/test_files.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

// An entry that never comes due: the script is there, its buttons are not.
const char kScript[] = "p4:100000:A";

class BossRoad : public probetest::TitleSuite<BossRoad> {
public:
    static constexpr const char* kTitleDir = BOSS_FIGHT_TITLE_DIR;
    static constexpr const char* kTempName = "boss-road";
    static constexpr const char* kProbe = WINDOW_PROBE;

protected:
    // Runs the program until the title ends; its log.
    std::string run(const probetest::Env& env) {
        const fs::path log = folder() / "out.log";
        exitCode_ = probetest::runProbe(probeRun(freshData(), log, env, {"--input", kScript}));
        return test_support::readText(log);
    }
};

// Player 1 driven: the held minion fires at the boss after three aligned
// frames (R held on frames 0 and 1, released on 2, the C-stick at
// QV_BOSS_CY); the boss in its vacuum state C from frame 60: R held, C-stick
// up 100, and 300 units inside the 400 kept: backing off at half gain,
// stick y = -127/2 with the camera's default view along -z. Off the fight
// maps from frame 100 the record is the script's again. The health is
// forced down, the state change and the map's actors are logged.
TEST_F(BossRoad, TheDriverFiresAfterThreeAlignedFramesAndVacuumsTheBoss) {
    const std::string log =
        run({{"QV_BOSS_DRIVE", "1"}, {"QV_BOSS_CY", "20"}, {"QV_BOSS_LOG", "50"}, {"QV_BOSS_SETHP", "bbaby:50:0"}});
    ASSERT_EQ(exitCode_, 0) << log;
    const std::map<int, std::string> pads = probetest::padChanges(log);
    const std::map<int, std::string> expected = {{0, "0020 0,0 c 0,20 r 255 e 0"},
                                                 {2, "0000 0,0 c 0,20 r 0 e 0"},
                                                 {60, "0020 0,-63 c 0,100 r 255 e 0"},
                                                 {100, "0000 0,0 c 0,0 r 0 e 0"}};
    EXPECT_EQ(pads, expected) << log;
    EXPECT_EQ(probetest::count(log, "P1 phase 0 -> 2 (boss state 1 hp "), 1u) << log;
    EXPECT_EQ(probetest::count(log, "P1 fire at the boss (d 300, boss y 0, nozzle 0.00,0.00,-1.00)"), 1u) << log;
    EXPECT_EQ(probetest::count(log, "P1 phase 2 -> 3 (boss state C hp 50)"), 1u) << log;
    EXPECT_EQ(probetest::count(log, "[boss] QV_BOSS_SETHP: bbaby "), 1u) << log;
    EXPECT_NE(log.find("health 200 (own 0) -> 50"), std::string::npos) << log;
    EXPECT_NE(log.find("boss hp 50 copy 50, messages 2"), std::string::npos) << log;
    EXPECT_NE(log.find(" bbaby "), std::string::npos) << log;
    EXPECT_EQ(probetest::count(log, " state 1 -> C hp 50 pos 0,0,-300 40 00000200"), 1u) << log;
    EXPECT_NE(log.find("[boss] bbaby strategy "), std::string::npos) << log;
    EXPECT_NE(log.find("actors: ?@0,0,0/hp0/0 bbaby@0,0,-300/hp50/200 babyball@0,0,-40/hp1/200"), std::string::npos)
        << log;
}

// Player 2 driven without two-player mode: nobody is driven; with no switch
// nothing is noted or logged either.
TEST_F(BossRoad, NobodyDrivenLeavesTheRecordsAlone) {
    for (const char* drive : {"2", "0"}) {
        const std::string log = run({{"QV_BOSS_DRIVE", drive}});
        ASSERT_EQ(exitCode_, 0) << log;
        const std::map<int, std::string> expected = {{0, "0000 0,0 c 0,0 r 0 e 0"}};
        EXPECT_EQ(probetest::padChanges(log), expected) << drive << "\n" << log;
        EXPECT_EQ(log.find("[bossdrive]"), std::string::npos) << drive << "\n" << log;
    }
}

}  // namespace
