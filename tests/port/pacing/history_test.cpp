// The frame history and the renderer's present timings, the pacing log's
// lines and the "[perf]" summary, on a virtual clock with fake records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/port/pacing/fake_display.h"

namespace pacing_test {
namespace {

constexpr s64 kMs = 1'000'000;
namespace fs = std::filesystem;

std::vector<std::string> readLines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

struct LogFile {
    fs::path path =
        fs::temp_directory_path() / ("pacing_log_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    ~LogFile() { fs::remove(path); }
};

// 50 fps on the timer grid: 4 ms of host step, 1 ms of menu, the GPU done
// 3 ms after each frame's end.
void gridAt50(FakeDisplay& d) {
    d.fps = 50;
    d.settings.vsync = false;
    d.gpuNs = 3 * kMs;
}

TEST(PacingLog, HeaderFrameAndSecondLinesExactly) {
    LogFile file;
    PacingSwitches sw = FakeDisplay::quiet();
    sw.presentHold = false;
    sw.logPath = file.path.string();
    {
        FakeDisplay d(sw);
        ASSERT_TRUE(d.pacer->logOpen());
        gridAt50(d);
        d.advance(kMs);
        for (int i = 0; i < 53; ++i) d.frame(4 * kMs, kMs);
        // The second switches from the grid to vertical blanks (100 Hz, every second one).
        d.settings.vsync = true;
        d.rate = 100;
        d.vblankNs = 10 * kMs;
        d.nextVblank = d.clock + kMs;
        for (int i = 0; i < 60; ++i) d.frame(4 * kMs, kMs);
    }
    const std::vector<std::string> lines = readLines(file.path);
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[0],
              "# F frame mode target_ms need_ms period_ms | enter sched woke started opened ended submit present done "
              "(ms since start) | cost_ms cpu_ms gpu_ms | tape newest_tape newest_age_ms alpha stalled warm_units "
              "replay_ms menu_ms hold_ms endframe_ms");
    EXPECT_EQ(lines[1],
              "# mode: G grid, V vblank, F fifo (swap chain paces), U unlimited, L lockstep (not interpolating)");
    EXPECT_EQ(lines[2],
              "# enter=beforeFrame entered, sched=scheduled start, woke=after the schedule wait, started=after the GPU "
              "wait, opened=after prism_begin_frame, ended=after prism_end_frame");
    EXPECT_EQ(lines[3],
              "# S second presents fps_present fps_done max_iv_ms(present/done) over1.5x(present/done) cost_avg/max "
              "need_avg period_avg wait_sched_avg wait_gpu_avg begin_avg cpu_avg stalls modes");
    // The first frame: entered 1 ms after start, on the grid at 21 ms, 4 ms
    // of replay and 1 ms of menu, ended at 26, done and shown at 29.
    EXPECT_EQ(lines[4],
              "F 1 G 20.000 0.000 20.000 | 1.000 21.000 21.000 21.000 21.000 26.000 26.000 29.000 29.000 | 5.000 "
              "5.000 3.000 | 7 9 0.00 0.500 0 0 4.000 1.000 0.000 0.000");
    EXPECT_EQ(lines[5].substr(0, 8), "F 2 G 20");
    // The first second: 51 frames from the one that ended at 26 ms.
    auto second = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == 'S'; });
    ASSERT_NE(second, lines.end());
    EXPECT_EQ(*second,
              "S 1.0 51 50.00 50.00 20.00/20.00 0/0 5.00/5.00 0.00 20.00 15.10 0.00 0.00 5.00 0 G target 20.00");
    const std::regex sLine(
        "S [0-9]+\\.[0-9] [0-9]+ [0-9.]+ [0-9.]+ [0-9.]+/[0-9.]+ [0-9]+/[0-9]+ [0-9.]+/[0-9.]+( [0-9.]+){6} [0-9]+ "
        "([GVFUL]+) target [0-9.]+");
    std::vector<std::string> modes;
    std::smatch m;
    for (const std::string& l : lines)
        if (l[0] == 'S') {
            ASSERT_TRUE(std::regex_match(l, m, sLine)) << l;
            modes.push_back(m[2]);
        }
    EXPECT_EQ(modes, (std::vector<std::string>{"G", "GV"}));
}

TEST(PacingTimings, GpuTimeCountsFromTheLaterOfSubmitAndThePreviousDone) {
    FakeDisplay d;
    d.settings.vsync = false;
    for (int i = 0; i < 20; ++i) d.frame();
    ASSERT_EQ(d.pacer->history().size(), 16u);
    ASSERT_EQ(d.pacer->history().front().frame, 5u);
    auto entry = [&](u64 frame) -> const FrameRecord& {
        for (const FrameRecord& e : d.pacer->history())
            if (e.frame == frame) return e;
        throw std::runtime_error("no entry");
    };
    const u64 base = static_cast<u64>(d.clock);
    d.pending = {
        // Older than the history: no entry, but its done time still counts.
        {3, base, base, base + 10 * kMs},
        {11, base + 1 * kMs, base + 12 * kMs, base + 12 * kMs},
        // Never reported finished: skipped.
        {12, base + 2 * kMs, 0, 0},
        // Submitted after the previous done: from its own submit.
        {13, base + 20 * kMs, base + 23 * kMs, base + 23 * kMs},
    };
    d.pacer->takePresentTimings();
    EXPECT_TRUE(d.pending.empty());
    EXPECT_NEAR(entry(11).gpu, 0.002, 1e-9);
    EXPECT_NEAR(entry(11).done, static_cast<double>(base + 12 * kMs) / 1e9, 1e-9);
    EXPECT_EQ(entry(12).done, 0);
    EXPECT_NEAR(entry(13).gpu, 0.003, 1e-9);
}

TEST(PacingTimings, ManyRecordsAreTakenInBatches) {
    FakeDisplay d;
    d.settings.vsync = false;
    for (int i = 0; i < 10; ++i) d.frame();
    for (int i = 0; i < 100; ++i) d.pending.push_back({1000u + i, 1, 0, 2});
    d.pending.push_back({10, static_cast<u64>(d.clock), 0, static_cast<u64>(d.clock + kMs)});
    d.pacer->takePresentTimings();
    EXPECT_TRUE(d.pending.empty());
    EXPECT_GT(d.pacer->history().back().done, 0);
}

TEST(PacingTimings, PresentTimingOffGivesNoCostsNoKeepWarmAndThePlainSlowText) {
    PacingSwitches sw = FakeDisplay::quiet();
    sw.presentTiming = false;
    sw.presentHold = false;
    FakeDisplay d(sw);
    d.settings.vsync = false;
    while (d.pacer->slowdowns() == 0 && d.framesBegun < 100) d.frame(20 * kMs);
    d.frame(20 * kMs);
    EXPECT_FALSE(d.timingOn);
    EXPECT_TRUE(d.pacer->costSamples().empty());
    EXPECT_TRUE(d.keepWarm.empty());
    const std::string& text = d.pacer->statusText();
    EXPECT_EQ(text.substr(text.find(' ')), " fps (PC too slow for 60)");

    // With present timing the first filed frame turns the records on.
    FakeDisplay on;
    on.settings.vsync = false;
    on.frame();
    EXPECT_TRUE(on.timingOn);
}

TEST(PacingTimings, LockstepFramesFeedNoSamples) {
    FakeDisplay d;
    d.interpolating = false;
    d.gpuNs = 2 * kMs;
    for (int i = 0; i < 40; ++i) d.frame();
    // Filed for keep-warm, matched, yet no cost samples.
    EXPECT_EQ(d.pacer->history().size(), 16u);
    EXPECT_GT(d.pacer->history().front().gpu, 0);
    EXPECT_TRUE(d.pacer->costSamples().empty());
    // Neither log nor keep-warm wanted: nothing is filed at all.
    FakeDisplay quiet;
    quiet.interpolating = false;
    quiet.settings.gpuKeepWarm = false;
    for (int i = 0; i < 5; ++i) quiet.frame();
    EXPECT_TRUE(quiet.pacer->history().empty());
}

TEST(PacingPerf, SummaryLineEveryPeriodWithThirtySamplesOrMore) {
    PacingSwitches sw = FakeDisplay::quiet();
    sw.presentHold = false;
    sw.perfPeriod = 2;
    FakeDisplay d(sw);
    gridAt50(d);
    while (d.clock < 5'000'000'000 + 2'010 * kMs) {
        d.frame(4 * kMs);
        ++d.gameFrames;
    }
    ASSERT_EQ(d.countLogged("[perf]"), 1u);
    EXPECT_EQ(d.lines.back(),
              "[perf] last 2 s: 50.0 fps presented (target 50), game 49.9 fps, 0 intervals over 1.5x; ms per frame "
              "median/p95/max: host 4.0/4.0/4.0, render worker 0.0/0.0/0.0, GPU 3.0/3.0/3.0; slowdowns 0, hitches 0");
    // A period of lockstep gathers no samples: no line, but the period restarts.
    d.interpolating = false;
    const s64 from = d.clock;
    while (d.clock < from + 2'100 * kMs) {
        d.frame(4 * kMs);
        d.advance(16 * kMs);
    }
    EXPECT_EQ(d.countLogged("[perf]"), 1u);
    d.interpolating = true;
    for (int i = 0; i < 40; ++i) d.frame(4 * kMs);
    EXPECT_EQ(d.countLogged("[perf]"), 1u);
}

TEST(PacingPerf, SlowFramesShowAsLimitedWithSlowdownsAndLongIntervals) {
    PacingSwitches sw = FakeDisplay::quiet();
    sw.presentHold = false;
    sw.perfPeriod = 3;
    FakeDisplay d(sw);
    d.settings.vsync = false;
    d.gpuNs = 2 * kMs;
    for (int i = 0; i < 100; ++i) d.frame(i == 50 ? 100 * kMs : 20 * kMs);
    while (d.countLogged("[perf]") == 0) d.frame(20 * kMs);
    const std::regex perf(
        "\\[perf\\] last 3 s: [0-9.]+ fps presented \\(target 60, limited now\\), game 0\\.0 fps, ([0-9]+) intervals "
        "over 1\\.5x; .*; slowdowns 1, hitches 1");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(d.lines.back(), m, perf)) << d.lines.back();
    EXPECT_EQ(m[1], "1");
}

}  // namespace
}  // namespace pacing_test
