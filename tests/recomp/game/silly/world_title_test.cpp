// The silly world modifiers on the program's road: qvrun recompiles the
// title of tests/titles/silly_world with the hooks listed and runs it with
// the settings a user would set. The title's report is what the game's own
// routines saw and what its data held afterwards; with every option off (or
// moon gravity at scale 1) it must be the report qemu-ppc gives for the
// title run as it is.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/titles/qvrun_process.h"

namespace {

// The title's own lines (the host's are tagged "[...]").
std::string reportOf(const std::string& out) {
    std::istringstream in(out);
    std::string line, report;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '[') report += line + "\n";
    return report;
}

std::string run(const char* settings, const char* env = "") {
    test_support::TempDir dir("silly_world_title");
    test_support::writeText(dir / "settings.ini", settings);
    const std::string args = titles::titleArgs("silly_world") + " --hooks " + SILLY_WORLD_HOOKS + " --settings " +
                             (dir / "settings.ini").string();
    const titles::Proc r = titles::runQvrun(dir.path(), std::string("timeout 300 env ") + env + " ", args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return r.out + r.err;
}

TEST(SillyWorldTitle, EveryOptionOffLeavesTheGameAsQemuRunsIt) {
    const std::string reference = titles::readFile(std::string(TITLES_DIR) + "/silly_world/reference.out");
    ASSERT_NE(reference.find("data "), std::string::npos);
    for (const char* settings : {"",
                                 "[silly_world]\nmoon_gravity=true\nmoon_gravity_scale=1\nghost_size=1\n"
                                 "ghost_size_targets=1\nollo_voice_pitch=1\n"}) {
        SCOPED_TRACE(settings);
        EXPECT_EQ(reportOf(run(settings)), reference);
    }
}

TEST(SillyWorldTitle, TheOptionsReachTheGamesRoutinesAndAreWrittenBack) {
    const std::string out =
        run("[silly_world]\nmoon_gravity=true\nmoon_gravity_scale=0.05\nconfetti_coins=true\nghost_size=2\n"
            "ghost_size_targets=1\nollo_voice_pitch=1.5\n",
            "QV_SW_LOG=1 QV_SW_SE_LOG=1");
    const std::string report = reportOf(out);
    const std::string effects =
        "effect 62 at 100,200,300 scale 100\neffect 64 at 100,200,300 scale 100\n"
        "effect 66 at 100,200,300 scale 100\neffect 68 at 100,200,300 scale 100\n";
    const std::string want =
        // Gravity x0.05; the bounce +0.1615, capped at 0.9; bills at half strength.
        "coin grain: gravity 1000 bounce 6615\ncoin grain: gravity 1000 bounce 9000\nbill grain: gravity 10500\n"
        "after grains: 20000 8000 20000\n"
        "item fall: gravity 750\nafter fall: 15000\n"
        // A count byte of 0 throws no confetti.
        "coin burst of 0 at 100,200,300\ncoin burst of 3 at 100,200,300\n" +
        effects + "bill burst of 0 at 100,200,300\nbill burst of 2 at 100,200,300\n" + effects +
        "effects 8\n"
        // The Shee drawn at twice its size about its position; the other
        // ghost (Shees only) as it is; the unscaled view in the game's slot.
        "calcView: view 200 500 200 200\nghost 0: matrix 400 400 500, slot 100 500\n"
        "calcView: view 100 500 100 100\nghost 1: matrix 100 100 500, slot 100 500\n"
        // Voice ids only.
        "sound 2801 pitch 150\nsound 1801 pitch 100\nsound 28F3 pitch 150\n";
    EXPECT_EQ(report.substr(0, report.find("data ")), want) << out;
    EXPECT_NE(out.find("[silly] confetti at 100,200,300"), std::string::npos) << out;
    EXPECT_NE(out.find("[silly-se] f0 id 00002801 sound "), std::string::npos) << out;
    EXPECT_NE(out.find(" (Ollo voice)"), std::string::npos) << out;
}

// The test switch's throw from the developer hub's silly-world step: on the
// hub's frame 2 (the title's third frame: the game's count ends inside the
// switch) coins, bills and a gem at the player (1000, 50, -200) moved by
// (10, 80, 20), the bursts with their counts, and confetti on each.
TEST(SillyWorldTitle, TheHubsStepThrowsTreasureAtThePlayer) {
    const std::string out = run("[silly_world]\nconfetti_coins=true\n", "QV_SW_TREASURE=2:10:20,9:0:0");
    std::string effects;
    for (int e : {62, 64, 66, 68}) effects += "effect " + std::to_string(e) + " at 1010,130,-180 scale 100\n";
    const std::string want = "coin burst of 15 at 1010,130,-180\n" + effects + "bill burst of 9 at 1010,130,-180\n" +
                             effects + "frame 3: item 203 at 1010,130,-180\n";
    const std::string report = reportOf(out);
    EXPECT_EQ(report.substr(report.find('\n', report.find("data ")) + 1), want) << out;
    EXPECT_NE(out.find("[silly] f2 treasure thrown at 1010,130,-180\n"), std::string::npos) << out;
}

// Disco on the room-ambient hook, on the rules title of tests/titles/ub_rules
// (the USA game outside Umbravale: no ambient factor of its own): the room's
// colour 200,100,10 (average 103.3) tinted by disco's colour at phase 0
// (1, 0, 0) for each of its five room updates, and put back after.
TEST(SillyWorldTitle, DiscoTintsTheRoomsAmbientColour) {
    const struct {
        const char* settings;
        const char* seen;
    } kCases[] = {{"", "200,100,10"}, {"[silly_world]\ndisco=true\n", "207,16,16"}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.settings);
        test_support::TempDir dir("silly_world_disco");
        test_support::writeText(dir / "settings.ini", k.settings);
        const std::string args = titles::titleArgs("ub_rules") + " --hooks " + UB_RULES_HOOKS + " --settings " +
                                 (dir / "settings.ini").string();
        const titles::Proc r = titles::runQvrun(dir.path(), "timeout 300 ", args);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::string c = k.seen;
        const std::string want = "room " + c + "/0/41200000 " + c + "/0/41200000 " + c + "/0/41200000 " + c +
                                 "/3/41200000 " + c + "/0/41200000 after 200,100,10/41200000\n";
        EXPECT_NE(r.out.find(want), std::string::npos) << want << r.out;
    }
}

}  // namespace
