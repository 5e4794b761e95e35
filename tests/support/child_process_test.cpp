// The process runner's options against real programs: the working folder,
// standard output alone into a file, a time limit that kills the program and
// what it started, and an output file that cannot be made.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using test_support::readText;

TEST(Process, WorkingFolderAndOutputAlone) {
    test_support::TempDir dir;
    support::ProcessOptions options;
    options.outputPath = (dir / "out.txt").string();
    options.errorsToOutput = false;
    options.workingFolder = dir.path().string();
    EXPECT_EQ(support::runProcess("/bin/sh", {"-c", "pwd; echo hidden >&2; exit 3"}, options), 3);
    EXPECT_EQ(readText(dir / "out.txt"), dir.path().string() + "\n");

    options.errorsToOutput = true;
    EXPECT_EQ(support::runProcess("/bin/sh", {"-c", "echo seen >&2"}, options), 0);
    EXPECT_EQ(readText(dir / "out.txt"), "seen\n");

    options.workingFolder = (dir / "absent").string();
    EXPECT_EQ(support::runProcess("/bin/sh", {"-c", "exit 0"}, options), -1);
    options.workingFolder.clear();
    options.outputPath = (dir / "no" / "out.txt").string();
    EXPECT_EQ(support::runProcess("/bin/sh", {"-c", "exit 0"}, options), -1);
    EXPECT_EQ(support::runProcess("/bin/sh", {"-c", "exit 4"}, options.outputPath, support::ProcessPriority::Normal),
              4);
}

// A program that hangs is killed at its limit together with the program it
// started, and a quick one is not waited for longer than it runs.
TEST(Process, TimeLimitKillsTheGroup) {
    test_support::TempDir dir;
    support::ProcessOptions options;
    options.outputPath = (dir / "pid.txt").string();
    options.timeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(support::runProcess("/bin/sh", {"-c", "sleep 30 & echo $!; wait"}, options), support::kProcessTimedOut);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    const pid_t grandchild = std::stoi(readText(dir / "pid.txt"));
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = kill(grandchild, 0) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "the program's own child still runs";

    options.timeoutMs = 20000;
    const auto quick = std::chrono::steady_clock::now();
    EXPECT_EQ(support::runProcess("/bin/sh", {"-c", "exit 7"}, options), 7);
    EXPECT_LT(std::chrono::steady_clock::now() - quick, std::chrono::seconds(2));
}

}  // namespace
