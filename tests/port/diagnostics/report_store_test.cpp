// The crash report store on real folders: what a crashed run leaves is
// folded into one report folder, the newest 20 stay, the unsent ones are
// listed newest first; whatever else the folders hold is passed over and
// named, and nothing is lost when the disk is full.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "port/diagnostics/crash_context.h"
#include "port/diagnostics/report_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
namespace pc = port::crash;

namespace {

using test_support::readText;
using test_support::writeText;

// Each test gets a temporary folder of its own with the two program folders in it: the logs,
// traces and session file of a crashed run lie in config, the finished reports under
// data/crash_reports. SetUp leaves crash_reports out, so a test can tell whether a save made it.
class ReportStore : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion ends SetUp here, before any folder is made from an empty path.
        ASSERT_FALSE(dir_.path().empty());
        folders_.data = dir_ / "data";
        folders_.config = dir_ / "config";
        fs::create_directories(folders_.data);
        fs::create_directories(folders_.config);
        // The traces carry made-up process numbers such as 101, and some process on the machine
        // may really have that number. Answering "not running" for each of them keeps the tests
        // independent of that. The hook is shared by the whole process, so TearDown takes it out
        // again.
        pc::testing::setInstanceRunning([](unsigned long) { return false; });
    }
    void TearDown() override { pc::testing::setInstanceRunning(nullptr); }

    // saveReport with what it logged.
    fs::path save(const std::string& reason = "abort()", std::string* log = nullptr) {
        ::testing::internal::CaptureStdout();
        // GoogleTest allows one capture of standard output at a time, so a test must not call
        // save() while it holds a capture itself.
        const fs::path p = pc::saveReport(reason, "1.7.4", "0123456789", folders_);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The caller's string is replaced, not added to, so a later search sees the lines of the
        // latest save alone.
        if (log) *log = out;
        return p;
    }
    std::vector<std::string> reportNames() const {
        std::vector<std::string> names;
        // With the error code a missing crash_reports folder gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folders_.data / "crash_reports", ec))
            names.push_back(e.path().filename().string());
        // A directory is read in no fixed order. Report names begin with date and time, so sorting
        // by name also sorts by age.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path config(const std::string& name) const { return folders_.config / name; }
    // An empty `meta` makes the folder without a meta.txt, which is how the tests build a damaged
    // report.
    void makeReport(const std::string& name, const std::string& meta = "id=0123456789abcdef\n") {
        fs::create_directories(folders_.data / "crash_reports" / name);
        if (!meta.empty()) writeText(folders_.data / "crash_reports" / name / "meta.txt", meta);
    }

    test_support::TempDir dir_;
    pc::ProgramFolders folders_;
};

TEST_F(ReportStore, NothingToSaveMakesNothing) {
    // Both names just miss the prefix "crash_trace_": this one lacks the last underscore, the next
    // differs in case. With no log either, save returns an empty path and does not even create the
    // store.
    writeText(config("crash_trace"), "not a trace: 11 characters");
    writeText(config("Crash_trace_1.txt"), "not a trace: capital C");
    EXPECT_TRUE(save().empty());
    EXPECT_FALSE(fs::exists(folders_.data / "crash_reports"));
}

TEST_F(ReportStore, LogTracesSessionAndMetaFoldedIntoOneFolder) {
    writeText(config("previous_run.log"), "Quellhaven Recompiled 1.7.4\r\nlast line\n");
    writeText(config("last_run_session.txt"), "mode=host\nnet=direct\nname=Ann\n");
    writeText(config("crash_trace_101.txt"), "\n=== exception 0xC0000005 at 0x1 ===\n");
    writeText(config("crash_trace_"), "twelve characters count");
    // The order is noted before the save, because the save removes the traces. The expected log
    // can then follow whatever order this file system lists them in.
    std::vector<std::string> order;
    for (const auto& e : fs::directory_iterator(folders_.config))
        if (e.path().filename().string().rfind("crash_trace_", 0) == 0) order.push_back(e.path().filename().string());

    // meta.txt holds one key=value per line, so a line break inside the reason would start a false
    // line; it is expected back as a space.
    const fs::path folder = save("std::terminate\nin two lines");
    ASSERT_FALSE(folder.empty());
    const std::string name = folder.filename().string();
    ASSERT_TRUE(std::regex_match(name, std::regex("[0-9]{8}-[0-9]{6}-[0-9a-f]{16}"))) << name;
    EXPECT_TRUE(pc::isReportName(name));
    // The id is what follows date and time in the folder name: 8 digits, a dash, 6 digits and a
    // dash make 16 characters, hence substr(16).
    EXPECT_EQ(readText(folder / "meta.txt"),
              "id=" + name.substr(16) + "\nreason=std::terminate in two lines\nversion=1.7.4\nbuild=0123456789\n");
    // In listing order, each with its bytes.
    std::string want = "Quellhaven Recompiled 1.7.4\r\nlast line\n";
    // Each section header brings its own line break in front and the trace follows byte for byte.
    // The log's \r\n is kept as well, and nothing is added after the last trace.
    for (const std::string& t : order)
        want += "\n=== crash trace file " + t + " ===\n" +
                (t == "crash_trace_" ? std::string("twelve characters count")
                                     : std::string("\n=== exception 0xC0000005 at 0x1 ===\n"));
    EXPECT_EQ(readText(folder / "log.txt"), want);
    EXPECT_EQ(readText(folder / "session.txt"), "mode=host\nnet=direct\nname=Ann\n");
    EXPECT_FALSE(fs::exists(config("crash_trace_101.txt")));
    EXPECT_FALSE(fs::exists(config("crash_trace_")));
    // Traces are used up by the report that takes them, but the log stays where it is, so the next
    // save finds it again.
    EXPECT_TRUE(fs::exists(config("previous_run.log")));

    // Traces without a log: the report's log is the sections alone.
    writeText(config("crash_trace_7.txt"), "seven");
    const fs::path second = save();
    ASSERT_FALSE(second.empty());
    // Both saves can fall within the same second, so it is the id part that has to keep the two
    // names apart.
    EXPECT_NE(second, folder);
    // The log has to go by hand, since no save removes it; otherwise the third report would begin
    // with it too.
    fs::remove(config("previous_run.log"));
    writeText(config("crash_trace_8.txt"), "eight");
    const fs::path third = save();
    EXPECT_EQ(readText(third / "log.txt"), "\n=== crash trace file crash_trace_8.txt ===\neight");
}

TEST_F(ReportStore, TheNewestTwentyStayAndOnlyReportsArePruned) {
    for (int i = 0; i < 20; ++i) {
        char name[40];
        // Time and id both grow with i, so name order is age order: i = 10 gives
        // 20200101-000010-000000000000000a. That is 32 characters and the closing zero, which fits
        // in 40.
        std::snprintf(name, sizeof name, "20200101-0000%02d-00000000000000%02x", i, i);
        makeReport(name);
    }
    writeText(folders_.data / "crash_reports" / "sent-but-mine.txt", "a file of the player's");
    fs::create_directories(folders_.data / "crash_reports" / "my notes");
    // The folder holds a valid meta.txt, so its name alone must keep it from being counted or
    // pruned as a report.
    writeText(folders_.data / "crash_reports" / "my notes" / "meta.txt", "id=0123456789abcdef\n");
    writeText(config("previous_run.log"), "log\n");
    std::string log;
    // The new report is the 21st, so exactly one has to go: the smallest name, the one made with i
    // = 0.
    const fs::path fresh = save("abort()", &log);
    ASSERT_FALSE(fresh.empty());
    const std::vector<std::string> names = reportNames();
    // The oldest report went, sent or not; the player's folder and file stay.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return pc::isReportName(n); }), 20);
    EXPECT_EQ(std::find(names.begin(), names.end(), "20200101-000000-0000000000000000"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "20200101-000001-0000000000000001"), names.end());
    EXPECT_TRUE(fs::exists(folders_.data / "crash_reports" / "my notes" / "meta.txt"));
    EXPECT_TRUE(fs::exists(folders_.data / "crash_reports" / "sent-but-mine.txt"));
    EXPECT_NE(log.find("crash_reports/my notes is not a report folder; left alone"), std::string::npos) << log;

    // A clock that went back: the new report has the smallest name, and stays.
    for (int i = 0; i < 20; ++i) {
        // The store now holds 19 reports from 2020, the one saved above and these 20. The next
        // save makes 41, so 21 must go, and the 21 smallest names include the new report itself.
        // Pruning by name alone would delete what was just saved.
        char name[40];
        std::snprintf(name, sizeof name, "29990101-0000%02d-00000000000000%02x", i, i);
        makeReport(name);
    }
    const fs::path again = save();
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(fs::exists(again / "meta.txt"));
    const std::vector<std::string> after = reportNames();
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& n) { return pc::isReportName(n); }), 20);
}

TEST_F(ReportStore, ListingSkipsSentAndDamagedReportsNewestFirst) {
    // The reports are made in the order 2024, 2025, 2023, so a listing in order of creation would
    // fail the checks below.
    makeReport("20240101-000000-1111111111111111", "id=1111111111111111\n");
    makeReport("20250101-000000-2222222222222222", "id=2222222222222222\nreason=x\n");
    makeReport("20230101-000000-3333333333333333", "id=3333333333333333\n");
    makeReport("20220101-000000-4444444444444444", "id=4444444444444444\n");
    // This report is otherwise complete; the presence of sent.txt takes it off the list, whatever
    // the file says.
    writeText(folders_.data / "crash_reports" / "20220101-000000-4444444444444444" / "sent.txt", "whatever");
    makeReport("20210101-000000-5555555555555555", "");                       // no meta.txt
    makeReport("20200101-000000-6666666666666666", "reason=abort()\nid=\n");  // no id
    makeReport("20190101-000000-7777777777777777", "id=../../../etc\n");      // not an id
    // The id is valid here, so only the folder's name can keep it out of the list.
    makeReport("not-a-report", "id=8888888888888888\n");
    ::testing::internal::CaptureStdout();
    const std::vector<pc::SavedReport> listed = pc::listReports(folders_);
    const std::string log = ::testing::internal::GetCapturedStdout();
    // An assertion, because the next lines index into the list and would read past the end of a
    // shorter one.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, "2222222222222222");
    EXPECT_EQ(listed[1].id, "1111111111111111");
    EXPECT_EQ(listed[2].id, "3333333333333333");
    EXPECT_EQ(listed[0].folder.filename(), "20250101-000000-2222222222222222");
    for (const char* skipped :
         {"20210101-000000-5555555555555555 has no meta.txt", "20200101-000000-6666666666666666 has no report id",
          "20190101-000000-7777777777777777 has no report id"})
        EXPECT_NE(log.find(skipped), std::string::npos) << skipped << "\n" << log;

    // A store that is not a folder lists nothing.
    fs::remove_all(folders_.data / "crash_reports");
    // The path exists but cannot be read as a directory; the result must be an empty list, not an
    // exception.
    writeText(folders_.data / "crash_reports", "a file");
    EXPECT_TRUE(pc::listReports(folders_).empty());
}

// Traces that are no plain file, a store that cannot be made, another
// instance that still runs: passed over, named, and nothing deleted.
TEST_F(ReportStore, WhatCannotBeTakenStaysAndIsNamed) {
    fs::create_directories(config("crash_trace_1.txt"));
    // Opening a pipe for reading waits until someone writes to it, so a save that simply opened
    // each trace would hang here.
    ASSERT_EQ(mkfifo(config("crash_trace_2.txt").c_str(), 0644), 0);
    writeText(dir_ / "secret.txt", "private");
    // Following the link would copy a file from outside the config folder into the report.
    fs::create_symlink(dir_ / "secret.txt", config("crash_trace_3.txt"));
    writeText(config("crash_trace_4.txt"), "a real one");
    std::string log;
    const fs::path folder = save("abort()", &log);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(readText(folder / "log.txt"), "\n=== crash trace file crash_trace_4.txt ===\na real one");
    for (const char* name : {"crash_trace_1.txt", "crash_trace_2.txt", "crash_trace_3.txt"}) {
        EXPECT_NE(log.find(std::string(name) + " is not a plain file; not taken into a report"), std::string::npos)
            << log;
        // symlink_status looks at the link itself; a plain exists() would follow it and tell only
        // whether the target is there.
        EXPECT_TRUE(fs::exists(fs::symlink_status(config(name))));
    }
    EXPECT_EQ(readText(dir_ / "secret.txt"), "private");

    // The store is a file: no report, the traces and the log stay.
    fs::remove_all(folders_.data / "crash_reports");
    writeText(folders_.data / "crash_reports", "in the way");
    writeText(config("crash_trace_5.txt"), "five");
    writeText(config("previous_run.log"), "log\n");
    // A trace may be deleted only once its text is in a finished report. Here no report comes
    // about, so the checks below expect trace and log unchanged.
    EXPECT_TRUE(save("abort()", &log).empty());
    EXPECT_NE(log.find("could not save the crash report"), std::string::npos) << log;
    EXPECT_EQ(readText(config("crash_trace_5.txt")), "five");
    EXPECT_EQ(readText(config("previous_run.log")), "log\n");
}

TEST_F(ReportStore, ARunningInstanceKeepsItsTrace) {
    // This puts the real check back in place of the answer SetUp installed, since this test is
    // about real processes.
    pc::testing::setInstanceRunning(nullptr);
    fs::create_directories(folders_.data / "crash_reports");
    // A copy of this program that runs: the trace with its number stays.
    const pid_t running = fork();
    if (running == 0) {
        pause();
        // _exit skips exit handlers and buffered output, which belong to the parent's test run;
        // the child must not repeat them.
        _exit(0);
    }
    ASSERT_GT(running, 0);
    const std::string theirs = "crash_trace_" + std::to_string(running) + ".txt";
    // This process is running too, yet its trace is taken: a file found with our own number was
    // left by an earlier process that had it.
    const std::string ours = "crash_trace_" + std::to_string(getpid()) + ".txt";
    writeText(config(theirs), "still being written");
    writeText(config(ours), "an earlier process had our number");
    std::string log;
    const fs::path folder = save("abort()", &log);
    // The child has to live until the save is over. It is ended and reaped before the first
    // assertion that could leave the test, so a failure leaves no process behind.
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(readText(folder / "log.txt"),
              "\n=== crash trace file " + ours + " ===\nan earlier process had our number");
    EXPECT_EQ(readText(config(theirs)), "still being written");
    EXPECT_NE(log.find(theirs + " belongs to a running instance (process " + std::to_string(running) + ")"),
              std::string::npos)
        << log;
}

// The data folder on a small file system of its own, full: the report
// cannot be written, the traces and the earlier report stay; with room
// again the next save takes the traces in.
TEST_F(ReportStore, AFullDiskLosesNoTraceAndNoEarlierReport) {
    const fs::path small = folders_.data;
    // Mounting needs rights that a normal user may lack, so the test is skipped then. Only the
    // data folder is on the small file system; the traces in config lie outside it and can still
    // be written when it is full.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        fs::path p;
        // The destructor runs on each way out of the test, failed assertions included, and before
        // the fixture is taken down. MNT_DETACH lets go of the mount even if something in it is
        // still open.
        ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
    } unmount{small};
    // The earlier report must be made after the mount, which hides whatever the folder held
    // before.
    makeReport("20200101-000000-aaaaaaaaaaaaaaaa", "id=aaaaaaaaaaaaaaaa\nreason=earlier\n");
    writeText(folders_.data / "crash_reports" / "20200101-000000-aaaaaaaaaaaaaaaa" / "log.txt", "the earlier log\n");
    // Trace and log together are 65536 + 20000 = 85536 bytes: too much for the full disk, but well
    // within 256 KiB once the fillers are gone.
    const std::string trace(64 * 1024, 't');
    writeText(config("crash_trace_9.txt"), trace);
    writeText(config("previous_run.log"), std::string(20000, 'l'));
    // Fill what is left.
    {
        std::FILE* f = std::fopen((small / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'f');
        // Flushing after each block makes a full disk show at once; without it the data could wait
        // in the buffer and the loop would run on.
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {}
        std::fclose(f);
        f = std::fopen((small / "filler2").c_str(), "wb");
        // Single bytes take up what is too small for a whole block. On a full disk even opening
        // the file can fail, hence the test of f.
        while (f && std::fputc('f', f) != EOF && std::fflush(f) == 0) {}
        if (f) std::fclose(f);
    }
    std::string log;
    EXPECT_TRUE(save("abort()", &log).empty()) << log;
    EXPECT_NE(log.find("could not save the crash report"), std::string::npos) << log;
    EXPECT_EQ(readText(config("crash_trace_9.txt")), trace);
    EXPECT_EQ(readText(folders_.data / "crash_reports" / "20200101-000000-aaaaaaaaaaaaaaaa" / "log.txt"),
              "the earlier log\n");
    // The failed save must not show up as a report: only the earlier one is listed.
    ASSERT_EQ(pc::listReports(folders_).size(), 1u);

    fs::remove(small / "filler");
    fs::remove(small / "filler2");
    const fs::path folder = save();
    ASSERT_FALSE(folder.empty());
    // The log is 20000 bytes with no line break at its end, so the first section starts right
    // there with its own.
    EXPECT_EQ(readText(folder / "log.txt").substr(20000), "\n=== crash trace file crash_trace_9.txt ===\n" + trace);
    EXPECT_FALSE(fs::exists(config("crash_trace_9.txt")));
    EXPECT_EQ(pc::listReports(folders_).size(), 2u);
}

TEST_F(ReportStore, SessionFileIsTheProvidersText) {
    pc::setContextProvider(nullptr);
    pc::writeSessionFile(folders_);
    EXPECT_FALSE(fs::exists(config("last_run_session.txt")));
    pc::setContextProvider([] { return std::string("mode=join\r\nnet=steam\nname=\n"); });
    // With the config folder gone, writeSessionFile has to create it before it can write.
    fs::remove_all(folders_.config);
    pc::writeSessionFile(folders_);
    EXPECT_EQ(readText(config("last_run_session.txt")), "mode=join\r\nnet=steam\nname=\n");
    // The provider is shared by the whole process, so it is cleared for the tests that follow.
    pc::setContextProvider(nullptr);
    EXPECT_EQ(pc::buildId().size(), 10u);
    EXPECT_TRUE(std::regex_match(pc::buildId(), std::regex("[0-9a-f]{10}")));
}

// Five thousand entries of junk in crash_reports (report-named folders
// without a meta.txt, and other files) are passed over with a few named
// and the rest counted, not a line each.
TEST_F(ReportStore, AStoreFullOfJunkGivesAFewLinesNotOneAnEntry) {
    for (int i = 0; i < 2500; ++i) {
        char name[40];
        // The names pass as report names and no two are alike, so only the missing meta.txt makes
        // these folders unusable.
        std::snprintf(name, sizeof name, "20240101-000000-%016x", i);
        makeReport(name, "");
        writeText(folders_.data / "crash_reports" / ("junk-" + std::to_string(i)), "x");
    }
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(pc::listReports(folders_).empty());
    const std::string listing = ::testing::internal::GetCapturedStdout();
    writeText(config("previous_run.log"), "log\n");
    std::string saving;
    ASSERT_FALSE(save("abort()", &saving).empty());
    const auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
    EXPECT_LE(lines(listing), 4) << listing;
    // Of the 2500 folders without a meta.txt three are named and 2497 counted, which makes the
    // four lines allowed above. The 2500 junk files are not in this number.
    EXPECT_NE(listing.find("2497 more entries of crash_reports have no usable meta.txt"), std::string::npos) << listing;
    EXPECT_LE(lines(saving), 6) << saving;
    // The same number for the other half: here the junk files are meant, three named and 2497
    // counted. That leaves two of the six lines for whatever else the save reports.
    EXPECT_NE(saving.find("2497 more entries of crash_reports are no report folders"), std::string::npos) << saving;
}

// Where the session file goes, a named pipe would hold the start until
// someone read it, and a link would be written through: neither is used.
TEST_F(ReportStore, TheSessionFileIsNeverWrittenIntoAPipeOrThroughALink) {
    pc::setContextProvider([] { return std::string("mode=host\n"); });
    ASSERT_EQ(::mkfifo(config("last_run_session.txt").c_str(), 0600), 0);
    // The write runs in a child so that a hang cannot stop the test program. If it does wait, the
    // alarm kills the child after ten seconds and WIFEXITED is false.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        pc::writeSessionFile(folders_);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write waited on the pipe";
    fs::remove(config("last_run_session.txt"));
    writeText(dir_ / "elsewhere.txt", "kept");
    fs::create_symlink(dir_ / "elsewhere.txt", config("last_run_session.txt"));
    pc::writeSessionFile(folders_);
    // What becomes of the link is left open; the check is that the file it points to keeps its
    // text.
    EXPECT_EQ(readText(dir_ / "elsewhere.txt"), "kept");
    pc::setContextProvider(nullptr);
}

TEST(CrashContext, TheSettingAsKeyValueLines) {
    pc::ContextInputs off;
    off.online.name = "";
    // The name line is written even when the name is empty.
    EXPECT_EQ(pc::contextTextFrom(off), "mode=off\nnet=unknown\nname=\n");

    pc::ContextInputs host;
    host.online.mode = 1;
    host.online.net = false;
    // Steam is set but net is not, and the result is net=direct: the steam flag counts only
    // together with net. The join cases below show the other two results, steam with both set and
    // internet with net alone.
    host.online.steam = true;
    host.online.name = "Ann";
    // The pack that is not enabled is left out. The other two differ in kind: HD Rooms (40, 3) is
    // written as files, Faces (12, 0) as textures. A missing version still leaves the closing bar.
    host.texturePacks = {{"hd", "HD Rooms", true, 40, 3, "2.1"},
                         {"off", "Off Pack", false, 9, 0, "1"},
                         {"faces", "Faces", true, 12, 0, ""}};
    // A pack with this id is listed, yet no character line is expected, unlike for "brann" below.
    host.character = "ollo";
    host.characterPacks = {{"ollo", "Ollo"}};
    EXPECT_EQ(pc::contextTextFrom(host),
              "mode=host\nnet=direct\nname=Ann\nmod=files|HD Rooms|2.1\nmod=textures|Faces|\n");

    pc::ContextInputs join;
    join.online.mode = 2;
    join.online.net = true;
    join.online.steam = true;
    join.online.name = "";
    join.character = "brann";
    join.characterPacks = {{"other", "Other"}, {"brann", "Brann the Bold"}};
    EXPECT_EQ(pc::contextTextFrom(join), "mode=join\nnet=steam\nname=\nmod=character|Brann the Bold|\n");
    join.online.steam = false;
    // No listed pack has this id, so the character line is dropped altogether instead of being
    // written without a name.
    join.character = "missing";
    EXPECT_EQ(pc::contextTextFrom(join), "mode=join\nnet=internet\nname=\n");

    // What the program has now: the saved online settings (off, the default
    // name), no packs, the built-in character.
    EXPECT_EQ(pc::contextText(), "mode=off\nnet=unknown\nname=" + recomp::online::config().name + "\n");
}

}  // namespace
