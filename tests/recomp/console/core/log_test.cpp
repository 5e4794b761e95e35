// The logger and the fatal path: standard output, the run log, the crash text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "port/app/runtime_hooks.h"
#include "port/base/recovery.h"
#include "port/base/run_log.h"
#include "src/recomp/console/core/log.h"
#include "tests/recomp/test_support.h"

using namespace recomp;

namespace {

// The shell's settings, run log and recovery reach the runtime as in the program.
const bool kRuntimeConnected = (port::connectRuntime(), true);

// std::getline drops each newline, and a newline at the very end adds no empty entry. "a\nb\n"
// gives 2 strings, so the callers can compare the size with the exact number of log lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// SIGABRT handler for a child process. It reports the length of the crash text rather than the
// text, straight through write, so no stdio buffer needs flushing before the process ends.
void reportCrashText(int) {
    const char* t = port::recovery::crashText();
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "crash text %zu\n", std::strlen(t));
    // A failed write is passed over here; the parent then misses the text in its comparison.
    if (write(1, buf, static_cast<std::size_t>(n)) < 0) {}
    // The handler must not return. abort() would then raise the signal again with its default
    // action, and the parent would see a killed child instead of exit code 0.
    _exit(0);
}

}  // namespace

// Each writer: its stream gets the line whole, the run log cut. Failures
// (errorf) and other loggers' lines (logLine) go without the time prefix;
// logf and errorf drop trailing newlines.
TEST(Log, LongLinesAreCutOnlyInTheRunLog) {
    rtest::TempDir dir;
    const auto logPath = dir / "last_run.log";
    const std::string longText(3000, 'a'), longError(3000, 'e');
    // The streams and the open run log belong to a child, so the test program's own output stays
    // apart and the parent compares finished texts.
    auto r = rtest::runChild([&] {
        port::openRunLog(logPath.c_str());
        logf("[test] %s", longText.c_str());
        logf("[test] short %d", 42);
        logf("[test] ends in a newline\n");
        errorf("[settings] could not write %s", longError.c_str());
        // Both trailing newlines go and one is put back, while the newline inside the text stays.
        errorf("Compiling a.cpp failed:\n%s\n\n", "log");
        logLine(LogStream::Output, "[INFO: prism::gpu] ready");
        logLine(LogStream::Error, "[ERROR: prism::gpu] lost");
        port::closeRunLog();
    });
    ASSERT_TRUE(r.exited && r.code == 0) << r.err;
    EXPECT_EQ(r.out, "[test] " + longText + "\n[test] short 42\n[test] ends in a newline\n[INFO: prism::gpu] ready\n");
    EXPECT_EQ(r.err, "[settings] could not write " + longError + "\nCompiling a.cpp failed:\nlog\n" +
                         "[ERROR: prism::gpu] lost\n");
    // The limit of 2047 characters includes the bracketed tag but not the newline: "[test] " takes
    // 7, which leaves 2040 of the 3000 letters. Lines of both streams stand here in call order.
    EXPECT_EQ(rtest::readFile(logPath), ("[test] " + longText).substr(0, 2047) +
                                            "\n[test] short 42\n[test] ends in a newline\n" +
                                            ("[settings] could not write " + longError).substr(0, 2047) +
                                            "\nCompiling a.cpp failed:\nlog\n[INFO: prism::gpu] ready\n"
                                            "[ERROR: prism::gpu] lost\n");
}

// QV_LOG_TIME is read on a process's first log line, so these run in a fresh
// process of this test program (started by the tests after them), with their
// standard output sent to the file named by RTEST_CHILD_OUT.
class FreshProcess : public ::testing::Test {
protected:
    // A skip leaves saved_ at -1, and TearDown, which still runs then, returns without touching
    // descriptor 1.
    void SetUp() override {
        const char* out = std::getenv("RTEST_CHILD_OUT");
        if (!out) GTEST_SKIP() << "runs only in a child process";
        // Text the test framework has buffered so far must go out now, or it would land in the
        // file and add lines to the count.
        std::fflush(stdout);
        saved_ = dup(1);
        FILE* f = std::fopen(out, "w");
        ASSERT_NE(f, nullptr);
        // Descriptor 1 now refers to the file by itself, so closing f afterwards ends only the
        // second reference.
        dup2(fileno(f), 1);
        std::fclose(f);
    }
    void TearDown() override {
        if (saved_ < 0) return;
        // Flush before the old descriptor returns; lines still in the buffer would otherwise miss
        // the file the parent reads.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    int saved_ = -1;
};

TEST_F(FreshProcess, TimedLines) {
    port::openRunLog(std::getenv("RTEST_CHILD_LOG"));
    logf("[test] one");
    // 20 ms between the two lines, which the parent looks for in the second prefix.
    usleep(20000);
    logf("[test] two");
    port::closeRunLog();
}

// 8 threads with 400 lines each make 3200 lines. Each thread fills its payload with its own
// letter, thread 2 with 120 times 'c', so a line mixed from two threads can be recognised.
TEST_F(FreshProcess, ThreadedLines) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            const std::string payload(120, static_cast<char>('a' + t));
            for (int i = 0; i < 400; ++i) logf("[mt] thread %d line %d %s end", t, i, payload.c_str());
        });
    for (auto& th : threads) th.join();
}

namespace {
// Runs one FreshProcess test in a new process of this same program and returns what that test
// wrote to standard output. The variables set here are what keeps the fixture from skipping.
std::string runFresh(const std::string& test, const std::filesystem::path& dir) {
    // Resolved in this process, because /proc/self names whichever process looks it up.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    const auto out = dir / "child.out";
    std::string log;
    const int rc =
        rtest::runCommand("RTEST_CHILD_OUT='" + out.string() + "' RTEST_CHILD_LOG='" + (dir / "last_run.log").string() +
                              "' QV_LOG_TIME=1 '" + exe.string() + "' --gtest_filter=FreshProcess." + test,
                          &log);
    // EXPECT rather than ASSERT: an ASSERT returns without a value, which a function returning a
    // string cannot do.
    EXPECT_EQ(rc, 0) << log;
    return rtest::readFile(out);
}
}  // namespace

TEST(Log, TimePrefixGoesOnlyToStandardOutput) {
    rtest::TempDir dir;
    const auto out = lines(runFresh("TimedLines", dir.path()));
    ASSERT_EQ(out.size(), 2u);
    // The first line itself starts the clock, hence exactly 0.00.
    EXPECT_EQ(out[0], "     0.00 [test] one");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out[1], m, std::regex(" *([0-9]+\\.[0-9]{2}) \\[test\\] two"))) << out[1];
    // The time is padded to 9 characters and followed by one space, so the text starts at column
    // 10.
    EXPECT_EQ(out[1].find("[test]"), 10u);
    EXPECT_GE(std::stod(m[1]), 15.0);
    EXPECT_EQ(rtest::readFile(dir / "last_run.log"), "[test] one\n[test] two\n");
}

TEST(Log, LinesFromManyThreadsStayWhole) {
    rtest::TempDir dir;
    const auto out = lines(runFresh("ThreadedLines", dir.path()));
    ASSERT_EQ(out.size(), 8u * 400u);
    // \2{119} repeats the captured letter, which makes 120 equal letters together with the first.
    // A single foreign character in a line breaks the match.
    const std::regex shape(" *[0-9]+\\.[0-9]{2} \\[mt\\] thread ([0-7]) line [0-9]+ ([a-h])\\2{119} end");
    std::vector<int> perThread(8);
    for (const auto& l : out) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
        // The thread number and the letter must belong together: thread 3 has to carry 'd'.
        EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1]));
        ++perThread[std::stoi(m[1])];
    }
    // The total alone could hide a lost line of one thread behind a doubled line of another.
    for (int n : perThread) EXPECT_EQ(n, 400);
}

TEST(Fatal, TextReachesStandardErrorRunLogAndCrashText) {
    rtest::TempDir dir;
    const auto logPath = dir / "last_run.log";
    const std::string longText(1500, 'x');
    auto r = rtest::runChild([&] {
        std::signal(SIGABRT, reportCrashText);
        port::openRunLog(logPath.c_str());
        // The log is not closed after this call, as fatal does not return. The handler leaves
        // through _exit, which flushes no stdio buffers, so the text has to be in the file by
        // then.
        fatal("boom %s!", longText.c_str());
    });
    ASSERT_TRUE(r.exited) << "the abort handler reports and exits";
    EXPECT_EQ(r.err, "[recomp FATAL] boom " + longText + "!\n");  // whole on standard error
    // "boom " and 1018 letters fill the 1023 characters, and the "!" is lost. The FATAL tag comes
    // on top of this limit.
    const std::string cut = ("boom " + longText).substr(0, 1023);
    EXPECT_EQ(rtest::readFile(logPath), "[recomp FATAL] " + cut + "\n");
    EXPECT_EQ(r.out, "crash text 600\n");  // the recovery service keeps at most 600
}

// With no handler installed the child dies of SIGABRT. The percent signs must not be taken as a
// format: %s and %n would fetch arguments that were not passed.
TEST(Fatal, AbortsAndPassesReadyTextsUnchanged) {
    auto r = rtest::runChild([] { fatalMessage("100% done, %s %d %n"); });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err, "[recomp FATAL] 100% done, %s %d %n\n");
}

TEST(Log, DolPrintfWritesNoNewlineAndNoRunLogCopy) {
    rtest::TempDir dir;
    const auto logPath = dir / "last_run.log";
    auto r = rtest::runChild([&] {
        port::openRunLog(logPath.c_str());
        recomp::dolPrintf("main.dol %s", "GQVE01");
        port::closeRunLog();
    });
    ASSERT_TRUE(r.exited && r.code == 0);
    EXPECT_EQ(r.out, "main.dol GQVE01");
    // The run log is open during the call, so an empty file shows that the text was not copied.
    EXPECT_EQ(rtest::readFile(logPath), "");
}
