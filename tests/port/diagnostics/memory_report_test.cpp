// The memory report on a clock of the test's own, with the renderer's and
// the GX tables' counts made up; the tracked report in child processes,
// one per tracking mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "port/diagnostics/allocation.h"
#include "port/diagnostics/memory_report.h"
#include "tests/port/diagnostics/env_scope.h"
#include "tests/port/diagnostics/self_child.h"

namespace {

using namespace port::mem;

// Drives the memory report with a made-up clock and made-up counts, so that its timing and text
// can be checked exactly. The fixture installs the sources, reportAt moves g_now and returns what
// report() printed, and TearDown takes the sources out again. The tracked report needs a process
// per mode: the last test starts this program again with QV_MEM_TRACK set, and the child runs one
// of the DISABLED_ tests. There the first trackedReport sets the baseline, the grow functions
// allocate known amounts, and the second report must name them.
std::int64_t g_now = 0;

class MemoryReport : public ::testing::Test {
protected:
    void SetUp() override {
        port::mem::testing::Sources s;
        s.clockNanos = [] { return g_now; };
        s.gameFrames = [] { return std::uint32_t{7}; };
        // Every counter gets its own place in the list, 1 to 19, so two fields swapped in the
        // report would show up as wrong numbers. The four byte counts are then replaced by whole
        // megabytes, since the report prints them in MB.
        s.renderer = [](RendererCounters& c) {
            std::uint64_t v = 1;
            for (std::uint64_t* f :
                 {&c.textures, &c.textureBytes, &c.textureObjects, &c.contentCacheEntries, &c.contentCacheBytes,
                  &c.tluts, &c.copyTextures, &c.copyCacheEntries, &c.copyCacheBytes, &c.bindGroups, &c.samplers,
                  &c.pipelines, &c.shaderModules, &c.efbToRamCopies, &c.byteBuffers, &c.byteBufferBytes, &c.decoded,
                  &c.written, &c.guestCopies})
                *f = v++;
            c.textureBytes = 3u << 20;
            c.contentCacheBytes = 5u << 20;
            c.copyCacheBytes = 9u << 20;
            c.byteBufferBytes = 16u << 20;
        };
        // The order is textures, free textures, TLUTs, free TLUTs.
        s.objectTables = [](std::uint32_t& t, std::uint32_t& ft, std::uint32_t& l, std::uint32_t& fl) {
            t = 40, ft = 8, l = 3, fl = 29;
        };
        port::mem::testing::setSources(s);
        port::mem::testing::restart();
        // The clock starts at one second, not zero, so a report that printed the raw clock instead
        // of the time since the first call would be caught.
        g_now = 1000000000;
    }
    // The sources are global to the process, so they must not stay for the next test.
    void TearDown() override {
        port::mem::testing::setSources({});
        port::mem::testing::restart();
    }
    // report() at `seconds` after the first call; its lines.
    std::string reportAt(double seconds) {
        // Times are counted from the fixture's start value and may go back between calls, as they
        // do after a restart in the period test.
        g_now = 1000000000 + static_cast<std::int64_t>(seconds * 1e9);
        ::testing::internal::CaptureStdout();
        report();
        return ::testing::internal::GetCapturedStdout();
    }
    test_support::EnvScope env_;
};

TEST_F(MemoryReport, OnePeriodAfterTheFirstCallAndNeverTwiceInOneCall) {
    env_.set("QV_MEM_LOG", "0.5");
    env_.set("QV_MEM_TRACK", nullptr);
    // The first call only starts the period; it prints nothing.
    EXPECT_EQ(reportAt(0), "");
    EXPECT_EQ(reportAt(0.4), "");
    const std::string first = reportAt(0.5);
    EXPECT_EQ(reportAt(0.6), "");
    const std::string late = reportAt(7.25);  // a slow frame: one report, not fourteen
    // The next period counts from the late report at 7.25 s, not from a fixed grid of half
    // seconds, so 7.5 is too early and 7.75 is due.
    EXPECT_EQ(reportAt(7.5), "");
    EXPECT_NE(reportAt(7.75), "");

    const std::regex head(
        "\\[mem\\] 0 s, guest frame 7: private [0-9]+ MB, heaps [0-9]+ MB, working set [0-9]+ MB \\(peak [0-9]+ "
        "MB\\)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first, m, head)) << first;
    // Nothing may be printed ahead of the process line.
    EXPECT_EQ(m.position(0), 0);
    EXPECT_NE(
        first.find("[mem] prism: textures 1 (3 MB), texture objects 3, content cache 4 (5 MB), TLUTs 6, copy textures "
                   "7, copy cache 8 (9 MB), bind groups 10, samplers 11, pipelines 12, shader modules 13, EFB-to-RAM "
                   "copies 14, byte buffers 15 (16 MB), decoded 17, written 18, guest copies 19\n"),
        std::string::npos)
        << first;
    EXPECT_NE(first.find("[mem] port: texture objects 40 (8 free), TLUT objects 3 (29 free)\n"), std::string::npos);
    // No GPU figures on this system, no heap list without tracking, no tracked report.
    EXPECT_EQ(first.find("GPU"), std::string::npos);
    EXPECT_EQ(first.find("heaps over 16 MB"), std::string::npos);
    EXPECT_EQ(first.find("tracked"), std::string::npos);
    // One line each for the process, prism and port; the late report has the same three, which
    // shows that the missed periods were not made up for.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 3);
    EXPECT_EQ(std::count(late.begin(), late.end(), '\n'), 3);
    EXPECT_NE(late.find("[mem] 7 s, guest frame 7:"), std::string::npos) << late;
}

TEST_F(MemoryReport, APeriodOfZeroOrLessIsOff) {
    // A text such as "0x" turns the report off as well, instead of falling back to the default
    // period.
    for (const char* period : {"0", "-3", "0x"}) {
        env_.set("QV_MEM_LOG", period);
        port::mem::testing::restart();
        std::string all;
        for (double t : {0.0, 1.0, 60.0, 3600.0}) all += reportAt(t);
        EXPECT_EQ(all, "") << period;
    }
    env_.set("QV_MEM_LOG", nullptr);
    // The clock stood at 3600 s and now goes back to 0, so the state has to be dropped first. With
    // no value set the period is 60 s: nothing at 59.9, a report at exactly 60.
    port::mem::testing::restart();
    EXPECT_EQ(reportAt(0), "");
    EXPECT_EQ(reportAt(59.9), "");
    EXPECT_NE(reportAt(60), "");
}

// ---- the tracked report ------------------------------------------------------------

std::vector<char*> g_kept;
std::vector<void*> g_keptMalloc;
// Kept out of line so that the call stack has a frame with this name for the report to find. It
// leaves 3 blocks of 1 MB live, which is the "+3.00 MB (+3 allocations" expected below.
__attribute__((noinline)) void growHere() {
    for (int i = 0; i < 3; ++i) g_kept.push_back(new char[1 << 20]);
    asm volatile("" : : : "memory");
}
// Two blocks of 1 MB straight from malloc, so its site differs from growHere's in both name and
// size.
__attribute__((noinline)) void growThroughMalloc() {
    for (int i = 0; i < 2; ++i) g_keptMalloc.push_back(std::malloc(1 << 20));
    asm volatile("" : : : "memory");
}
// Each list needs its own release: delete[] for the blocks from new[], free for those from malloc.
void releaseKept() {
    for (char* p : g_kept) delete[] p;
    for (void* p : g_keptMalloc) std::free(p);
    g_kept.clear();
    g_keptMalloc.clear();
}

// startTracking's line; the kept lists made room for (no growth of theirs
// between the reports).
std::string startTrackingLine() {
    ::testing::internal::CaptureStdout();
    startTracking();
    // Sixteen places are more than the three and two blocks the grow functions add, so push_back
    // never has to allocate.
    g_kept.reserve(16);
    g_keptMalloc.reserve(16);
    return ::testing::internal::GetCapturedStdout();
}

std::string trackedReport() {
    ::testing::internal::CaptureStdout();
    reportTracked();
    return ::testing::internal::GetCapturedStdout();
}

// The DISABLED_ prefix keeps this out of a normal run; the mode check skips it when someone runs
// disabled tests without the variable.
TEST(MemoryReportChild, DISABLED_TrackedReportOfTheOperators) {
    if (trackingMode() != 1) GTEST_SKIP() << "QV_MEM_TRACK=1 child only";
    EXPECT_EQ(startTrackingLine(), "[mem] QV_MEM_TRACK=1: recording C++ allocations (operator new)\n");
    // This report takes the baseline, so it has to come before any growth that is to be counted.
    const std::string first = trackedReport();
    EXPECT_TRUE(std::regex_match(first, std::regex("\\[mem\\] tracked C\\+\\+ heap: [0-9.]+ MB live, \\+0\\.0 MB since "
                                                   "the first report \\(baseline taken now\\)\n")))
        << first;
    growHere();
    // One more megabyte from another site, held by this variable until the second report is taken:
    // 3 + 1 gives the 4.0 MB checked below.
    auto shared = std::make_shared<std::vector<char>>(1 << 20);
    const std::string second = trackedReport();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        second, m,
        std::regex("\\[mem\\] tracked C\\+\\+ heap: [0-9.]+ MB live, \\+([0-9.]+) MB since the first report\n")))
        << second;
    EXPECT_GE(std::stod(m[1]), 4.0);
    // The site that grew most names the function, with its line, and no
    // frame inside the allocation functions or make_shared.
    ASSERT_TRUE(std::regex_search(
        second, m,
        std::regex("\\[mem\\]   \\+3\\.00 MB \\(\\+3 allocations, 3\\.00 MB live\\): "
                   "(\\(anonymous namespace\\)::)?growHere\\(\\) \\(memory_report_test\\.cpp:[0-9]+\\) <")))
        << second;
    EXPECT_EQ(second.find("operator new"), std::string::npos) << second;
    EXPECT_EQ(second.find("make_shared"), std::string::npos) << second;
    // Site lines have three spaces and a plus after the tag, so the heading line is not counted.
    // At least growHere and the shared vector must be there, and the list may not run past twelve.
    std::size_t sites = 0;
    for (std::size_t at = second.find("[mem]   +"); at != std::string::npos; at = second.find("[mem]   +", at + 1))
        ++sites;
    EXPECT_GE(sites, 2u);
    EXPECT_LE(sites, 12u);
    releaseKept();
}

TEST(MemoryReportChild, DISABLED_TrackedReportOfTheHeapByModule) {
    if (trackingMode() != 2) GTEST_SKIP() << "QV_MEM_TRACK=2 child only";
    EXPECT_EQ(startTrackingLine(),
              "[mem] QV_MEM_TRACK=2: recording every module's heap allocations (malloc and its kin)\n");
    // This call is also the baseline; without it the second report would have nothing to compare
    // with.
    EXPECT_NE(trackedReport().find("[mem] tracked heap allocations: "), std::string::npos);
    growThroughMalloc();
    growHere();
    const std::string second = trackedReport();
    std::smatch m;
    // Two blocks from malloc and three from new make +5, all under the test program's own module.
    // The count is exact, so one more allocation left live by the program between the reports
    // would fail it.
    ASSERT_TRUE(std::regex_search(
        second, m,
        std::regex("\\[mem\\]   by module \\(live, since the first report\\): port_memory_report_test [0-9]+ MB "
                   "\\(\\+5\\)")))
        << second;
    EXPECT_TRUE(std::regex_search(second, m,
                                  std::regex("\\[mem\\]   \\+3\\.00 MB \\(\\+3 allocations, 3\\.00 MB live\\): "
                                             "[^\n]*growHere\\(\\) ")))
        << second;
    EXPECT_TRUE(std::regex_search(second, m,
                                  std::regex("\\[mem\\]   \\+2\\.00 MB \\(\\+2 allocations, 2\\.00 MB live\\): "
                                             "[^\n]*growThroughMalloc\\(\\) ")))
        << second;
    releaseKept();
}

TEST(MemoryReportTracking, EachModeInAProcessOfItsOwn) {
    for (const auto& [mode, test] : {std::pair{"1", "DISABLED_TrackedReportOfTheOperators"},
                                     std::pair{"2", "DISABLED_TrackedReportOfTheHeapByModule"}}) {
        // The mode goes in through the child's environment, so this process stays untracked. The
        // names in the list must match the tests above.
        const test_support::ChildRun r =
            test_support::runSelf(std::string("MemoryReportChild.") + test, {{"QV_MEM_TRACK", mode}});
        // The child's failed checks appear only in its own output, so that is printed here.
        EXPECT_TRUE(r.passed()) << "QV_MEM_TRACK=" << mode << "\n" << r.output;
    }
}

}  // namespace
