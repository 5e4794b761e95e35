/*
 * Runs a probe program through crashes, kills and clean exits, then checks what the next start
 * reads from the state file, reports and repairs. Evidence comes from three places: the child's
 * output, last_run.log and last_run_state.ini in the data folder. State carries over between runs
 * within a test, so the order of runs matters: a failure is counted by the start that follows it.
 * QV_RECOVERY supplies the answer to the recovery question, so no run waits for a user. The last
 * test builds the state text directly, without a child.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "port/base/recovery.h"
#include "tests/port/base/probe_fixture.h"

namespace fs = std::filesystem;

namespace {

class Recovery : public ProgramFolder {
protected:
    void SetUp() override { install(BASE_PROBE_PATH, "probe"); }
    port::recovery::RunState state() { return port::recovery::readState(sys / "last_run_state.ini"); }
    std::string log() { return readFile(sys / "last_run.log"); }
    // Starts the probe, waits until it is up, then kills it.
    void killedStart() {
        // The kill must come after the probe reports that it has started, or there might be no
        // state to find. A failed ASSERT here leaves only this helper, and the calling test
        // carries on.
        Child c = startChild({"hang"});
        ASSERT_TRUE(waitFor([&] { return c.output().find("started") != std::string::npos; }, 10000));
        c.kill9();
        c.wait();
    }
};

TEST_F(Recovery, CrashIsNoticedAndRecoveryOffered) {
    std::string out;
    // The probe dies of the signal, shown as 128 plus its number. The line break in the message
    // becomes a space in the stored reason, since the file holds one key per line.
    EXPECT_EQ(run({"crash", "GX FIFO overflow\nat 80001234"}, out), 128 + SIGSEGV) << out;
    auto s = state();
    EXPECT_EQ(s.state, "crashed");
    EXPECT_EQ(s.phase, "startup");
    EXPECT_EQ(s.reason, "GX FIFO overflow at 80001234");
    // The crashing run does not count itself: the file still says 0, and the next start reports 1
    // crash in a row.
    EXPECT_EQ(s.crashes_in_row, 0);

    // fullscreen=true differs from the default, so the reset shows in the new file and the old
    // value can be recognised in the backup.
    writeFile(sys / "settings.ini", "[video]\nfullscreen=true\n");
    ASSERT_EQ(run({"exit"}, out, {{"QV_RECOVERY", "1"}}), 0) << out;
    EXPECT_NE(out.find("[recovery] the last run (" + s.version +
                       ") ended with a crash: GX FIFO overflow at 80001234 in startup; failed starts in a row 1, "
                       "crashes in a row 1"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[recovery] settings.ini saved as settings.ini.bak-"), std::string::npos) << out;
    EXPECT_NE(out.find("[recovery] settings reset to the defaults"), std::string::npos);
    EXPECT_NE(log().find("[recovery] settings reset to the defaults"), std::string::npos);
    bool backup = false;
    for (auto& e : fs::directory_iterator(sys))
        if (e.path().filename().string().rfind("settings.ini.bak-", 0) == 0)
            backup = readFile(e.path()) == "[video]\nfullscreen=true\n";
    EXPECT_TRUE(backup);
    EXPECT_NE(readFile(sys / "settings.ini").find("fullscreen=false"), std::string::npos);
    EXPECT_EQ(state().state, "exited");
    // A clean exit ends the series, so the crash counted at this start is gone again.
    EXPECT_EQ(state().crashes_in_row, 0);
}

// The state file is replaced as a whole, never rewritten in place, so a kill
// in the middle of a write leaves the previous state readable.
TEST_F(Recovery, StateFileIsReplacedNotRewritten) {
    std::string out;
    ASSERT_EQ(run({"exit"}, out), 0) << out;
    // The hard link holds on to the first file itself. Had the second run written in place, both
    // names would still mean the same file and equivalent would return true.
    fs::create_hard_link(sys / "last_run_state.ini", sys / "earlier_state");
    ASSERT_EQ(run({"exit"}, out), 0) << out;
    EXPECT_FALSE(fs::equivalent(sys / "last_run_state.ini", sys / "earlier_state"));
    EXPECT_EQ(state().state, "exited");
    EXPECT_EQ(port::recovery::readState(sys / "earlier_state").state, "exited");
}

TEST_F(Recovery, TwoKilledStartsOfferRecoveryAtTheThird) {
    std::string out;
    killedStart();
    EXPECT_EQ(state().state, "starting");
    // One killed start is noted, but nothing is offered.
    killedStart();
    // The second start counted the first one. Its own kill is not counted until the third start,
    // which therefore reports 2.
    EXPECT_EQ(state().failed_starts, 1);
    EXPECT_EQ(log().find("[recovery] starting normally"), std::string::npos);
    EXPECT_NE(log().find("ended during start-up in startup; failed starts in a row 1"), std::string::npos) << log();

    // One card is a folder of saves and the other a single file, in two regions, so both forms
    // must be moved.
    writeFile(sys / "USA" / "Card A" / "01-GQVE-save.gci", "save");
    writeFile(sys / "EUR" / "Card B", "raw card");
    ASSERT_EQ(run({"exit"}, out, {{"QV_RECOVERY", "3"}}), 0) << out;
    EXPECT_NE(out.find("failed starts in a row 2"), std::string::npos) << out;
    int moved = 0;
    for (auto region : {"USA", "EUR"})
        for (auto& e : fs::directory_iterator(sys / region)) {
            // Every entry left in the region folders must carry the put-aside name, which also
            // proves that the original names are free again.
            std::string name = e.path().filename().string();
            EXPECT_EQ(name.rfind("Card ", 0), 0u);
            EXPECT_NE(name.find(" (put aside "), std::string::npos) << name;
            ++moved;
        }
    EXPECT_EQ(moved, 2);
    EXPECT_NE(out.find("[recovery] memory card " + (sys / "USA" / "Card A").string() + " moved to Card A (put aside "),
              std::string::npos)
        << out;
}

TEST_F(Recovery, CleanExitOffersNothing) {
    std::string out;
    run({"exit"}, out);
    // The second run is the one that matters, since the first has no earlier run to judge; run
    // replaces out each time.
    run({"exit"}, out);
    EXPECT_EQ(out.find("[recovery]"), std::string::npos) << out;
    // A forced answer is taken even after a clean exit, when the question would not come up by
    // itself.
    run({"exit"}, out, {{"QV_RECOVERY", "0"}});
    EXPECT_NE(out.find("[recovery] starting normally"), std::string::npos) << out;
}

TEST_F(Recovery, RebuildRemovesOnlyBuiltDataAndCaches) {
    std::string out;
    writeFile(sys / "game" / "GQVE01" / "module.so", "m");
    writeFile(sys / "umbravale" / "x", "u");
    writeFile(sys / "pipeline_cache.db", "p");
    // This name has a suffix after .db, so the clean-up must cover a cache's companion files as
    // well as the database.
    writeFile(sys / "dawn_cache.db-wal", "d");
    writeFile(sys / "USA" / "Card A" / "save.gci", "keep");
    // Only offered to an interactive start: the probe's is not, so it starts normally.
    run({"exit"}, out, {{"QV_RECOVERY", "2"}});
    EXPECT_TRUE(fs::exists(sys / "game"));
    EXPECT_EQ(out.find("[recovery] removed"), std::string::npos);

    // The probe's rebuild command performs the removal directly, without going through the
    // question.
    ASSERT_EQ(run({"rebuild"}, out), 0);
    EXPECT_NE(out.find("[recovery] removed " + (sys / "game").string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[recovery] removed " + (sys / "umbravale").string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[recovery] game data and shader caches will be rebuilt"), std::string::npos);
    EXPECT_FALSE(fs::exists(sys / "game"));
    EXPECT_FALSE(fs::exists(sys / "umbravale"));
    EXPECT_FALSE(fs::exists(sys / "pipeline_cache.db"));
    EXPECT_FALSE(fs::exists(sys / "dawn_cache.db-wal"));
    EXPECT_EQ(readFile(sys / "USA" / "Card A" / "save.gci"), "keep");

    // Without a known data folder the fallback is the current folder: nothing there is touched.
    run({"rebuild"}, out, {}, {"HOME"});
    EXPECT_NE(out.find("nothing removed"), std::string::npos) << out;
}

// A crash whose answer is "send" must not send over and over.
TEST_F(Recovery, ForcedSendAnswersOnce) {
    std::string out;
    run({"crash"}, out);
    // The send fails and a new answer is needed. If the forced 4 were used again, the start would
    // send for ever; instead it goes on normally.
    ASSERT_EQ(run({"exit"}, out, {{"QV_RECOVERY", "4"}}), 0) << out;
    EXPECT_NE(out.find("[crash] could not send a crash report"), std::string::npos) << out;
    EXPECT_NE(out.find("[recovery] starting normally"), std::string::npos) << out;
}

// The run phases after a killed start: a hang only names the reason while
// starting, the first played frames clear the failed starts, a crash is
// recorded once and nothing after it changes the record.
TEST_F(Recovery, RunPhasesChangeTheStateOnlyWhereAllowed) {
    // The killed start gives the phases a failed start to clear: the last field is 1 during the
    // hang and 0 once playing.
    killedStart();
    std::string out;
    ASSERT_EQ(run({"phases"}, out), 0) << out;
    auto f = fields(out);
    // The fields read state, phase, reason and failed starts. The reason set by the hang survives
    // into play.
    EXPECT_EQ(f["hang"], "starting|startup|the game stopped responding: no frame for 15 s|1");
    EXPECT_EQ(f["playing"], "running|play|the game stopped responding: no frame for 15 s|0");
    EXPECT_EQ(f["hangWhilePlaying"], f["playing"]);
    EXPECT_EQ(f["crashed"], "crashed|play|boom  at 8000|0");
    EXPECT_EQ(f["afterCrash"], f["crashed"]);
}

// Counters in a damaged or hand-edited file stay within 0..INT_MAX, and a
// start after INT_MAX failed starts stays there instead of wrapping negative.
TEST_F(Recovery, CountersFromTheFileSaturate) {
    // Values too large for an int, such as twenty nines, stop at 2147483647, and negative ones
    // become 0. Digits before other text still count, so 12abc gives 12, while text without
    // leading digits gives 0.
    const std::pair<const char*, int> cases[] = {
        {"2147483647", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-5", 0},
        {"-99999999999999999999", 0},
        {"junk", 0},
        {"12abc", 12},
    };
    for (auto [text, want] : cases) {
        writeFile(sys / "last_run_state.ini",
                  std::string("state=crashed\nfailed_starts=") + text + "\ncrashes_in_row=" + text + "\n");
        EXPECT_EQ(state().failed_starts, want) << text;
        EXPECT_EQ(state().crashes_in_row, want) << text;
    }
    // The state says starting, so the next start counts one more failure on top of INT_MAX.
    writeFile(sys / "last_run_state.ini",
              "state=starting\nphase=startup\nfailed_starts=2147483647\ncrashes_in_row=0\n");
    std::string out;
    ASSERT_EQ(run({"exit"}, out, {{"QV_RECOVERY", "0"}}), 0) << out;
    EXPECT_NE(out.find("failed starts in a row 2147483647, crashes in a row 0"), std::string::npos) << out;
}

TEST(RunStateFile, LongReasonKeepsTheCounters) {
    port::recovery::RunState s;
    s.state = "crashed";
    s.phase = "play";
    // The counters come last in the text, so simply cutting it at the size limit would lose them.
    // The 3000-character reason has to be shortened instead.
    s.reason = std::string(3000, 'r');
    s.version = "1.2";
    s.build = "b";
    s.failed_starts = 3;
    s.crashes_in_row = 7;
    std::string text = port::recovery::stateFileText(s);
    EXPECT_LE(text.size(), 1023u);
    // The two counter lines are 16 and 17 characters with their line ends, 33 together, so this
    // proves that they close the text undamaged.
    EXPECT_EQ(text.rfind("failed_starts=3\ncrashes_in_row=7\n"), text.size() - 33);
    s.reason = "short";
    EXPECT_EQ(port::recovery::stateFileText(s),
              "; How the last run of Quellhaven Recompiled ended (start-up recovery, docs/SETUP.md)\nstate=crashed\n"
              "phase=play\nreason=short\nversion=1.2\nbuild=b\nfailed_starts=3\ncrashes_in_row=7\n");
}

}  // namespace
