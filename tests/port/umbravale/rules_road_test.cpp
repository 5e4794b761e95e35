// The Umbravale rules on the program's own road: the program (umbravale
// probe: program main with its default host) is given two test discs and
// the variant on the command line, as a player would; its setup job builds
// the overlay, and the USA disc's executable is the PowerPC title of
// tests/titles/ub_rules, shaped as the game is where the rules hook it. Its
// report is checked against qemu-ppc's run of the same title (no hooks: the
// USA rules) and against the European rules worked by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "port/setup/disc_image.h"
#include "port/setup/testing.h"
#include "tests/port/umbravale/two_disc_run.h"
#include "tests/support/result.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

// The title's report out of the program's output: the host's lines begin
// with '[' (a character the report never holds) and may fall between two
// pieces of one report line; the program's lines before the title's run
// and after its last line are left out.
std::string reportOf(const std::string& out) {
    std::string report;
    for (std::size_t at = 0; at < out.size();) {
        if (out[at] == '[') {
            const std::size_t end = out.find('\n', at);
            at = end == std::string::npos ? out.size() : end + 1;
        } else {
            report += out[at++];
        }
    }
    const std::size_t first = report.find("f1 "), last = report.find('\n', report.find("horse "));
    if (first == std::string::npos || last == std::string::npos) return report;
    return report.substr(first, last + 1 - first);
}

// Frame f's line with the European rules, worked by hand: 999 fails the
// threshold of 1000 (the game sees 399) while 399 and 1000 are judged as
// the USA game judges them; the Babblet's constants 40 for the call and put
// back; its parameter 2.0; the timer 400 -> 250; the floor's step 2 shown
// as 3, moved on from the true step (4 -> 3), put back when left (3 -> 2)
// and left alone when moved elsewhere (5); one volley, its bomb fast (100, 30), the other bomb slow (90).
std::string europeanFrame(int f) {
    return "f" + std::to_string(f) +
           " hearts 399:0/0/399/399 999:0/0/399/999 1000:1/1/1000/1000 babblet 40 40 after 20 30 d8 20 timer 250"
           " floor 3>2 3>3 3>5 bombs 100 30 50 90\n";
}

// After the frames, inside Umbravale, with QV_LIGHTNING=1,2,5 and
// QV_GAMEPLAY=ride=1, worked by hand. The room's ambient colour 200,100,10
// at 0.2 for each update and put back after; room-update calls 1 and 3
// forced: the threshold word 0xFF800000 for the call, the room without
// lightning reads 5, the one with lightning 3 keeps it. In map 11 the
// Mobbeth mode comes with the 16th update of one player (without health);
// another player's update starts the count again; in map 2 a player with
// health rides, one without does not. The Babblet's balls: the one of slot
// (5 - count) mod 3 placed at height 700, slot 2 none. The rocking horse:
// the clock 9.0 is entry 2048 (0.5), a weave of 50, the angle of 3.0 and 50
// (3050) in both halfwords; its six or two shape floats doubled for the
// call and put back.
const char kAfterFrames[] =
    "room 40,20,2/0/41200000 40,20,2/5/FF800000 40,20,2/0/41200000 40,20,2/3/FF800000 40,20,2/0/41200000"
    " after 200,100,10/41200000\n"
    "ride 00000000000000011 0 0 1 0\n"
    "balls 0:10,20,700 5 1:20,40,700 4 3 0:10,20,700 2 1:20,40,700 1 0\n"
    "rocking 50 3050 3050 2,4,6,8,10,12 after 1,2,3,4,5,6 50 3050 3050 2,4,3,4,5,6 after 1,2,3,4,5,6\n";

// The lab's choice box while the overlay is there: width 300 at x 400
// passes the edge at 580 and is shown at 280, put back after; at x 100 and
// 200 it fits; width 600 is left alone.
const char kLab[] = "lab 300:280,100/400,100 300:100,200/100,200 600:400,100/400,100\n";

TEST(UmbravaleRulesRoad, TheEuropeanRulesPlayOnTheUsaGameOnceTheFlagIsSet) {
    prism::test::XvfbScreen xvfb;
    std::string why;
    if (!xvfb.start(why)) GTEST_SKIP() << why;
    test_support::TempDir tmp("umbravale-rules-road");
    const std::string hooks = test_support::readText(RULES_HOOKS);
    ASSERT_TRUE(ubtest::prepareDiscs(tmp.path(), RULES_TITLE_DIR, hooks.c_str()));

    const fs::path log = tmp / "out.log";
    const int code =
        ubtest::runProbe(UMBRAVALE_PROBE, tmp.path(), log, {{"QV_LIGHTNING", "1,2,5"}, {"QV_GAMEPLAY", "ride=1"}});
    const std::string out = test_support::readText(log);
    ASSERT_EQ(code, 0) << out;

    // Frame 1 (outside Umbravale) as qemu-ppc ran it; frames 2 and 3 by the
    // European rules; the lab's box; the rocking horse's constants patched once.
    const std::string reference = test_support::readText(fs::path(RULES_TITLE_DIR) / "reference.out");
    const std::string frame1 = reference.substr(0, reference.find("f2 "));
    EXPECT_EQ(reportOf(out), frame1 + europeanFrame(2) + europeanFrame(3) + kLab + kAfterFrames + "horse 36 100\n")
        << out;
    for (const char* rule :
         {"fn_800168EC room ambient x0.2", "fn_800B783C Mobbeth movement mode",
          "fn_8009F1DC Babblet ball spawn z = +700", "fn_800A184C rocking horse weave + hit shapes x2",
          "fn_800E70BC heart threshold 1000", "fn_800E7698 heart threshold 1000",
          "fn_8009FD54 Babblet distance/speed 40", "fn_8009FCA8 Babblet +0xD8 = 2.0", "fn_8006D1B8 state timer 250",
          "fn_800B41E0 damaging-floor pattern", "fn_800A441C Skarrow volley alternation",
          "fn_800A926C Skarrow fast bomb"}) {
        const std::string line = std::string("[ub] PAL rule applied: ") + rule + "\n";
        const std::size_t first = out.find(line);
        EXPECT_NE(first, std::string::npos) << line << out;
        EXPECT_EQ(out.find(line, first + 1), std::string::npos) << "twice: " << line;
    }
    for (const char* line :
         {"[lightning] forcing a strike at room-update call 1\n",
          "[lightning] forcing a strike at room-update call 3\n", "[gameplay] always ride the Hoovrix: on\n",
          "[gameplay] always ride the Hoovrix: suspended/off\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("[lightning] forcing a strike at room-update call 2"), std::string::npos);
    EXPECT_NE(out.find("[ub] lab menu: choice box width 300 moved left to stay on screen (x 400 -> 280)\n"),
              std::string::npos)
        << out;
    // The European Umbravale is mirrored from the frame the flag is set.
    EXPECT_NE(out.find("[mirror] on at guest frame 2 (European Umbravale)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
}

}  // namespace
