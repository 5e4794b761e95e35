// The interpolation's switches as they read from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "src/recomp/game/interp/switches.h"

namespace {

using namespace recomp::interp;

// Every switch parseSwitches reads, cleared before each case.
const char* const kNames[] = {"QV_INTERP_DRAWS",     "QV_JUDDER_LOG",       "QV_JUDDER_PX",          "QV_TRACK_LOG",
                              "QV_INTERP_TEST",      "QV_INTERP_TRACE",     "QV_INTERP_JUDDER",      "QV_TAG_LOG",
                              "QV_TAG_LOG_CHAINS",   "QV_SCREW_BLEND",      "QV_SKEW_FLIP_SWITCH",   "QV_2D_LOG",
                              "QV_INTERP_2D_LAYOUT", "QV_TEXTBOX_LOG",      "QV_TEXTBOX_LOG_BLOCKS", "QV_LIGHT_ARC",
                              "QV_JUDDER_EVERY",     "QV_OWNCAM_INSTANCES", "QV_INTERP_PACING",      "QV_PHASE_LOCK"};

// Runs one parse against a known environment. Every name in kNames is removed first, so a variable
// exported in the developer's shell can't change a result, and what the case set is removed again
// afterwards. A switch missing from kNames would lose that protection. The environment belongs to
// the whole process, so calls must not overlap on different threads.
Switches with(const std::map<std::string, std::string>& env) {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    const Switches s = parseSwitches();
    // The result is inspected after this cleanup, so text such as trackLog has to outlive the
    // variable it came from.
    for (const auto& [name, value] : env) ::unsetenv(name.c_str());
    return s;
}

TEST(InterpSwitches, DefaultsHoldWithNothingSet) {
    const Switches s = with({});
    EXPECT_FALSE(s.draws.set);
    // Zero means test mode is off. A variable set to "0" reads as 1 instead, so the two states
    // stay distinct.
    EXPECT_EQ(s.test, 0);
    EXPECT_FALSE(s.trace);
    EXPECT_TRUE(s.screwBlend);
    EXPECT_FALSE(s.skewFlipSuppressed);
    EXPECT_TRUE(s.phaseLock);
    // This 3 holds only outside test mode; with QV_INTERP_TEST on, the unset default becomes 1.
    EXPECT_EQ(s.judderEvery, 3);
    EXPECT_FLOAT_EQ(s.judderPx, 1.5f);
    EXPECT_FLOAT_EQ(s.trackA, 300.0f);
    EXPECT_FLOAT_EQ(s.trackB, 3.0f);
    EXPECT_EQ(s.owncamInstances, 1);
    EXPECT_TRUE(s.tagLog.empty());
    EXPECT_FALSE(s.tagLogFrames.set);
}

TEST(InterpSwitches, EachSwitchReadsItsForm) {
    EXPECT_EQ(with({{"QV_INTERP_TEST", "0"}}).test, 1);
    EXPECT_EQ(with({{"QV_INTERP_TEST", "1"}}).test, 1);
    EXPECT_EQ(with({{"QV_INTERP_TEST", "4"}}).test, 4);
    EXPECT_EQ(with({{"QV_INTERP_TEST", "abc"}}).test, 0) << "a value that is no number leaves test mode off";
    EXPECT_FALSE(with({{"QV_SCREW_BLEND", "0"}}).screwBlend);
    // "0x1" counts as zero, as "00" does for the phase lock, while an empty value keeps the
    // default of on.
    EXPECT_FALSE(with({{"QV_SCREW_BLEND", "0x1"}}).screwBlend);
    EXPECT_TRUE(with({{"QV_SCREW_BLEND", "1"}}).screwBlend);
    EXPECT_TRUE(with({{"QV_SCREW_BLEND", ""}}).screwBlend);
    EXPECT_FALSE(with({{"QV_PHASE_LOCK", "00"}}).phaseLock);
    // Here an empty value is enough to switch it on, unlike the on-by-default switches above.
    EXPECT_TRUE(with({{"QV_SKEW_FLIP_SWITCH", ""}}).skewFlipSuppressed);
    // Zero is raised to 1, so the interval stays at least one.
    EXPECT_EQ(with({{"QV_JUDDER_EVERY", "0"}}).judderEvery, 1);
    EXPECT_EQ(with({{"QV_JUDDER_EVERY", "5"}}).judderEvery, 5);
    EXPECT_EQ(with({{"QV_INTERP_TEST", "3"}}).judderEvery, 1) << "unset: every present in test mode";
    EXPECT_TRUE(with({{"QV_INTERP_PACING", "old"}}).pacingOld);
    // The whole word has to match; beginning with "old" is not enough.
    EXPECT_FALSE(with({{"QV_INTERP_PACING", "older"}}).pacingOld);
    // This one is inverted: "0" raises the flag and "1" leaves it down.
    EXPECT_TRUE(with({{"QV_INTERP_2D_LAYOUT", "0"}}).layout2dSwitch);
    EXPECT_FALSE(with({{"QV_INTERP_2D_LAYOUT", "1"}}).layout2dSwitch);
    EXPECT_TRUE(with({{"QV_TEXTBOX_LOG_BLOCKS", "1"}}).textboxLogBlocks);
    const Switches d = with({{"QV_INTERP_DRAWS", "12"}});
    EXPECT_TRUE(d.draws.contains(12));
    EXPECT_FALSE(d.draws.contains(13));
    const Switches r = with({{"QV_INTERP_DRAWS", "3,7"}});
    EXPECT_TRUE(r.draws.contains(3) && r.draws.contains(7));
    EXPECT_FALSE(r.draws.contains(8));
    // The two numbers after the name replace the defaults 300 and 3. They are optional, as the
    // bare name below shows, whereas the tag log needs its first number.
    const Switches t = with({{"QV_TRACK_LOG", "track.txt,250,2.5"}});
    EXPECT_EQ(t.trackLog, "track.txt");
    EXPECT_FLOAT_EQ(t.trackA, 250.0f);
    EXPECT_FLOAT_EQ(t.trackB, 2.5f);
    EXPECT_EQ(with({{"QV_TRACK_LOG", "plain.txt"}}).trackLog, "plain.txt");
}

TEST(InterpSwitches, TheTagLogNeedsAFileAndAFirstFrame) {
    EXPECT_TRUE(with({{"QV_TAG_LOG", "tags.txt"}}).tagLog.empty()) << "a file name alone opens nothing";
    EXPECT_FALSE(with({{"QV_TAG_LOG", "tags.txt"}}).tagLogFrames.set);
    // A single number is both first and last frame, so 40 is in and 41 is out. With "40,45" the
    // last frame, 45, still counts.
    const Switches one = with({{"QV_TAG_LOG", "tags.txt,40"}});
    EXPECT_EQ(one.tagLog, "tags.txt");
    EXPECT_TRUE(one.tagLogFrames.contains(40));
    EXPECT_FALSE(one.tagLogFrames.contains(41));
    const Switches range = with({{"QV_TAG_LOG", "tags.txt,40,45"}});
    EXPECT_TRUE(range.tagLogFrames.contains(45));
    EXPECT_FALSE(range.tagLogFrames.contains(39));
}

TEST(InterpSwitches, AFileThatCannotBeOpenedIsNamedOnceAndDropsItsLines) {
    LogFile f;
    testing::internal::CaptureStdout();
    // Opening for writing can create a file but not its parent directories, so this path fails.
    f.open("/nonexistent-dir/x/log.txt", "QV_JUDDER_LOG");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[interp] cannot open /nonexistent-dir/x/log.txt for QV_JUDDER_LOG; it stays unwritten"),
              std::string::npos)
        << out;
    EXPECT_FALSE(f.isOpen());
    // Writing and flushing without an open file must do nothing; the case passes by getting
    // through both calls.
    f.printf("dropped %d\n", 1);
    f.flush();
}

}  // namespace
