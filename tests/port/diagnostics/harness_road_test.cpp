// The test harnesses on the program's road: the real program main with its
// default host (the menu's window probe) on the harness title, in a window on
// a private Xvfb. A driver writes "command.txt" as an outside program would;
// the game reports what its pads, its player and its mode word show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "tests/port/menu/title_suite.h"
#include "tests/support/test_files.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

class HarnessRoad : public probetest::TitleSuite<HarnessRoad> {
public:
    static constexpr const char* kTitleDir = HARNESS_TITLE_DIR;
    static constexpr const char* kTempName = "harness-road";
    static constexpr const char* kProbe = WINDOW_PROBE;

protected:
    void SetUp() override {
        TitleSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        folder_ = folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }

    // Runs the program with these switches; `drive` is called every 50 ms
    // with the log so far and returns true when the run may end.
    std::string run(const std::map<std::string, std::string>& env, const std::function<bool(const std::string&)>& drive,
                    int seconds = 60) {
        const fs::path log = folder_ / "out.log";
        const pid_t pid = probetest::startProbe(probeRun(folder() / "data", log, {env.begin(), env.end()}));
        const bool done = probetest::pollLog(log, drive, seconds, std::chrono::milliseconds(50));
        exitCode_ = probetest::stopProbe(pid);
        EXPECT_TRUE(done) << "the run did not get there in time";
        return test_support::readText(log);
    }
    void command(const std::string& numbers) {
        std::ofstream(folder_ / "command.tmp") << numbers << "\n";
        fs::rename(folder_ / "command.tmp", folder_ / "command.txt");
    }
    std::string file(const char* name) { return test_support::readText(folder_ / name); }

    fs::path folder_;
};

// A campaign: A for 60 frames, confirmed; the same file again does nothing;
// a screenshot command finishes only with a whole "latest.ppm"; an invalid
// command is reported until the file changes; the first controller is
// neutral between commands and the others are absent; status lines and a
// RAM snapshot on a listed frame.
TEST_F(HarnessRoad, ACampaignSteersThePadAndReadsTheGame) {
    int step = 0;
    std::string doneAfterFirst;
    const std::string log =
        run({{"QV_CAMPAIGN_DIR", folder_.string()}, {"QV_RAM_SNAP", "30,x,40"}}, [&](const std::string& out) {
            switch (step) {
                case 0:
                    if (out.find("pad 00000000") == std::string::npos) return false;
                    command("1 60 256 0 0 0 0");
                    ++step;
                    return false;
                case 1:
                    if (file("done.txt") != "1\n") return false;
                    doneAfterFirst = out;
                    fs::remove(folder_ / "done.txt");
                    command("1 60 256 0 0 0 0");  // the same again: nothing
                    ++step;
                    return false;
                case 2:
                case 3:
                case 4:
                case 5:
                    ++step;  // some polls with the old command in place
                    return false;
                case 6:
                    command("2 5 262208 -5 7 0 0");  // screenshot flag, L, sticks
                    ++step;
                    return false;
                case 7:
                    if (file("done.txt") != "2\n") return false;
                    command("3 0 256 0 0 0 0");  // no frames
                    ++step;
                    return false;
                case 8:
                    if (probetest::count(out, "invalid controller command 3") < 3) return false;
                    command("4 2 655360 0 0 0 0");  // pass-through and hold together
                    ++step;
                    return false;
                default:
                    return out.find("invalid controller command 4") != std::string::npos;
            }
        });
    EXPECT_EQ(exitCode_, 0) << log;
    // A pressed while the command runs, with port 0 present and 1-3 absent;
    // neutral again after it.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("frame ([0-9]+) pad 01000000 triggers 0 0 errors 00ffffff\n")))
        << log;
    const std::string afterA = log.substr(m.position(0));
    std::smatch back;
    ASSERT_TRUE(std::regex_search(afterA, back, std::regex("frame ([0-9]+) pad 00000000 triggers 0 0 errors 00ffffff")))
        << log;
    EXPECT_EQ(std::stoi(back[1]) - std::stoi(m[1]), 60) << log;
    EXPECT_NE(doneAfterFirst.find("[campaign] command 1: 60 frames, pad 0100 0,0 0,0\n"), std::string::npos) << log;
    // The same command number again was not accepted.
    EXPECT_EQ(log.find("[campaign] command 1:"), log.rfind("[campaign] command 1:")) << log;
    // L with its trigger at full, the main stick at -5,7.
    EXPECT_NE(log.find("pad 0040fb07 triggers 255 0 errors 00ffffff"), std::string::npos) << log;
    EXPECT_NE(log.find("[campaign] command 2: 5 frames, pad 40040 -5,7 0,0\n"), std::string::npos) << log;
    // The screenshot is whole when the command is confirmed.
    const std::string ppm = file("latest.ppm");
    ASSERT_EQ(ppm.rfind("P6\n", 0), 0u);
    int w = 0, h = 0, max = 0, header = 0;
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header), 3);
    EXPECT_GT(w, 0);
    EXPECT_EQ(ppm.size(), std::size_t(header + 1 + w * h * 3));
    EXPECT_EQ(log.find("[campaign] command 3:"), std::string::npos) << log;
    // The status line: every key, in order, with this title's player.
    const std::string status = file("status.json");
    EXPECT_TRUE(std::regex_match(
        status,
        std::regex("\\{\"frame\":[0-9]+,\"host_memory\":[0-9]+,\"scene\":0,\"map\":2,\"room\":0,\"event\":0,"
                   "\"transition\":0,\"event_number\":0,\"ollo\":[0-9]+,\"position\":\\[0,0,0\\],\"hp\":3,"
                   "\"flags\":0,\"equipment\":0,\"archive\":0,\"mode\":0,\"views\":0,\"view_player\":-1,"
                   "\"online_event\":0,\"online_event_phase\":0,\"online_choice\":0,\"function_total\":[1-9][0-9]*"
                   "\\}\n")))
        << status;
    // The snapshot list stops at the piece that is not a number.
    EXPECT_EQ(fs::file_size(folder_ / "ram_30.bin"), 25165824u);
    EXPECT_FALSE(fs::exists(folder_ / "ram_40.bin"));
    EXPECT_FALSE(fs::exists(folder_ / "observations.jsonl"));
}

// QV_TEST_REPORT_DIR alone: status lines every 15th game frame, appended to
// the observations; no command is read and the pads stay the player's.
TEST_F(HarnessRoad, AReportFolderWithoutCommands) {
    std::ofstream(folder_ / "command.txt") << "1 60 256 0 0 0 0\n";
    const std::string log = run({{"QV_TEST_REPORT_DIR", folder_.string()}}, [&](const std::string&) {
        const std::string lines = file("observations.jsonl");
        return std::count(lines.begin(), lines.end(), '\n') >= 4;
    });
    EXPECT_EQ(exitCode_, 0) << log;
    const std::string lines = file("observations.jsonl");
    std::regex frame("\\{\"frame\":([0-9]+),");
    int n = 0;
    for (auto it = std::sregex_iterator(lines.begin(), lines.end(), frame); it != std::sregex_iterator(); ++it, ++n)
        EXPECT_EQ(std::stoi((*it)[1]) % 15, 0) << lines;
    EXPECT_GE(n, 4);
    EXPECT_EQ(log.find("[campaign]"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(folder_ / "done.txt"));
    // The command in the folder was never applied.
    EXPECT_EQ(log.find("pad 01000000"), std::string::npos) << log;
}

// The test aids: patches at the first gameplay frame, the health log, the
// scheduled hits through the game's damage routine (health stays at 1), the
// save screen on a gameplay frame, and the player preset.
TEST_F(HarnessRoad, TheTestAidsActOnTheGame) {
    const std::string log =
        run({{"QV_TEST_HIT", "100,50"},
             {"QV_HEALTH_LOG", ""},
             {"QV_TEST_SAVE", "3"},
             {"QV_PATCHES", "7,70,x"},
             {"QV_TEST_STATE", "spark+hoovrix+fire+ice"}},
            [&](const std::string& out) { return probetest::count(out, "[test] QV_TEST_HIT") >= 2; });
    EXPECT_EQ(exitCode_, 0) << log;
    EXPECT_NE(log.find("[test] QV_PATCHES: patch 7 on\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[test] QV_PATCHES: patch 0 on\n"), std::string::npos) << "a piece that is no number: " << log;
    EXPECT_EQ(log.find("patch 70"), std::string::npos) << log;
    EXPECT_NE(log.find("[test] QV_TEST_STATE: unknown preset 'spark'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[test] QV_TEST_STATE applied (hoovrix 1, element 4)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("equipment 000c element 4 charge 42c80000"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[test\\] Ollo health 3 max 8 at frame [0-9]+ \\(map 2\\)\n")))
        << log;
    EXPECT_NE(log.find("[test] QV_TEST_SAVE: requesting the save screen (gameplay frame 3)\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" mode 5\n"), std::string::npos) << log;
    std::smatch first, second;
    ASSERT_TRUE(
        std::regex_search(log, first, std::regex("\\[test\\] QV_TEST_HIT: frame ([0-9]+), Ollo health 3 -> 1\n")))
        << log;
    EXPECT_GE(std::stoi(first[1]), 100);
    EXPECT_NE(log.find("damage routine: health 1 args 0 0\n"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[test\\] Ollo health 1 max 8 at frame"))) << log;
    ASSERT_TRUE(
        std::regex_search(log, second, std::regex("\\[test\\] QV_TEST_HIT: frame ([0-9]+), Ollo health 1 -> 1\n")))
        << log;
    EXPECT_EQ(std::stoi(second[1]) - std::stoi(first[1]), 50) << log;
}

// QV_TEST_LETHAL lets a hit of 5 take health 3 to 0; a hit with no interval
// comes once.
TEST_F(HarnessRoad, ALethalHitOnce) {
    const std::string log = run({{"QV_TEST_HIT", "20"}, {"QV_TEST_LETHAL", ""}}, [&](const std::string& out) {
        return out.find("damage routine: health 0") != std::string::npos;
    });
    EXPECT_EQ(exitCode_, 0) << log;
    EXPECT_EQ(log.find("[test] QV_TEST_HIT"), log.rfind("[test] QV_TEST_HIT")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[test\\] QV_TEST_HIT: frame [0-9]+, Ollo health 3 -> 0\n")))
        << log;
    EXPECT_NE(log.find("health 0\n"), std::string::npos) << log;
}

}  // namespace
