// The gameplay options, the player states and the cutscene skip on the
// program's road: qvrun recompiles the title of tests/titles/gameplay with
// the hooks listed and runs it with the settings and switches a user would
// set. What the game's own functions saw is the title's report; the hooks'
// lines are the host's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/titles/qvrun_process.h"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const char kSettings[] =
    "[enhancements]\nskip_cutscenes=true\n"
    "[gameplay]\ndamage_scale=2\nhealth_scale=2\nvacuum_strength=2.5\nno_heart_drops=true\n"
    "[unused2]\npoison_state=true\ncrawl_fear=true\noverheat=true\noverheat_fill_seconds=5\n"
    "overheat_cool_seconds=5\n";

TEST(GameplayTitle, OptionsStatesAndSkipOnQvrun) {
    test_support::TempDir dir("gameplay_title");
    test_support::writeText(dir / "settings.ini", kSettings);
    const std::string args =
        titles::titleArgs("gameplay") + " --hooks " + GAMEPLAY_HOOKS + " --settings " + (dir / "settings.ini").string();
    const titles::Proc r =
        titles::runQvrun(dir.path(),
                         "timeout 300 env QV_GAMEPLAY=ghosthp=2 QV_SKIP_AUTO=10:1 QV_FF=1 QV_FF_FROM=40 "
                         "QV_TEST_STARTLE=1@200,0@390 ",
                         args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string out = r.out + r.err;

    // Health at factor 2 in the actor, the game's units in the record; hits
    // doubled except the handler's own; hearts off on every path.
    for (const char* line : {
             "start: hp 200 max 200\n",
             "hits of 10: outside 180, from the handler 170\n",
             "restored: hp 80 max 100, told 80\n",
             "left: record 40 / 50\n",
             "message 21 saw 40, hp after 80; changed by the game: 33\n",
             "scripted health 30: hp 60, the script's value after 30\n",
             "hearts: spawn -1 other 3 placed 00000000 pool 80001234\n",
             "heart heals 0; table item nothing\n",
             "drain tick: ghost hp 18\ndrain tick: ghost hp 15\ndrain tick: ghost hp 13\ndrain tick: ghost hp 10\n",
             "ghost hp 60 (copy 60); portrait record 25\n",
             "[gameplay] QV_GAMEPLAY overrides: ghosthp=2",
             "[gameplay] damage x2.00: hit 10 -> 20",
             "[gameplay] hearts disabled: heart heals nothing",
             "[gameplay] hearts disabled, but a heart item was set up (",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    // The event skipped automatically after 10 frames: the game saw A pressed
    // three times in the skip's rhythm, and the skip ended with the event.
    EXPECT_EQ(count(out, "[skip] skipping an event"), 1u) << out;
    EXPECT_NE(out.find("after 3 presses of A\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[skip] done: "), std::string::npos) << out;

    // Poison: one start (the second mushroom is swallowed), a point every
    // sixth frame down to 1, Ollo held in the poison slot meanwhile.
    EXPECT_EQ(count(out, "[states] poisoned: 25 health over 150 frames"), 1u) << out;
    int changes = 0, first = 0, next = 0, hp = 0, shrunk = -1, sounds = 0;
    unsigned during = 0, after = 1;
    const std::size_t at = out.find("poison: ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at,
                          "poison: %d changes, first at %d, next at %d, hp %d; slot %u during, %u after; shrunk %d, "
                          "sounds %d",
                          &changes, &first, &next, &hp, &during, &after, &shrunk, &sounds),
              8)
        << out;
    EXPECT_EQ(changes, 19);
    EXPECT_EQ(next - first, 6);
    EXPECT_EQ(hp, 1);
    EXPECT_EQ(during, 65u);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(shrunk, 0);
    EXPECT_EQ(sounds, 1);
    EXPECT_NE(out.find("voice pitch 100\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[states] poison over (health 1)"), std::string::npos) << out;

    // Overheat: full after 150 frames of vacuuming from frame 300, fire with
    // the default damage, the burn held at 1 or more until blowing has cooled
    // it below half (26 frames at three times the idle rate); the meter in
    // fire colours and shaking, put back after each call.
    int hot = 0, damage = 0, hits = 0, cooled = 0;
    unsigned burnMin = 0;
    const std::size_t oh = out.find("overheat at ");
    ASSERT_NE(oh, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + oh, "overheat at %d, fire %d damage (%d hits), cooled at %d, burn min x10 %u",
                          &hot, &damage, &hits, &cooled, &burnMin),
              5)
        << out;
    EXPECT_EQ(hot, 450);
    EXPECT_EQ(damage, 10);
    EXPECT_EQ(hits, 1);
    EXPECT_NEAR(cooled - hot, 26, 1);
    EXPECT_GE(burnMin, 10u);
    EXPECT_NE(out.find("[states] Hoovrix overheated: Ollo catches fire (10 damage) "), std::string::npos) << out;
    EXPECT_NE(out.find("meter kind 2 level 10 after 0/0; shake 0 2 -1 1 / 1 0 -1 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("meter position after 100 50\n"), std::string::npos) << out;

    // Crawling fear from the startle behind, none from the front one; the
    // fear table's value set while the switch is on.
    EXPECT_EQ(count(out, "[states] crawling fear: fear mode -> 4"), 1u) << out;
    EXPECT_EQ(count(out, "[states] crawling fear over"), 1u) << out;
    EXPECT_NE(out.find("[states] test startle (behind): 1"), std::string::npos) << out;
    EXPECT_NE(out.find("[states] test startle (front): 1"), std::string::npos) << out;
    EXPECT_NE(out.find("fear mode 0 table 10\n"), std::string::npos) << out;

    // Fast-forward from frame 40: the retraces the title waits for come 32
    // times faster, seen in its own clock (30 frames each). The fast frames
    // are then as quick as the machine runs the title, so the bound is loose
    // (a loaded machine got 3.4 times); the figures are the benchmark's.
    unsigned normal = 0, fast = 0;
    const std::size_t tm = out.find("timed: ");
    ASSERT_NE(tm, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + tm, "timed: normal %u us, fast %u us", &normal, &fast), 2) << out;
    EXPECT_GT(normal, 300000u) << "30 frames at 60 retraces a second";
    EXPECT_LT(fast * 2, normal) << fast;
}

}  // namespace
