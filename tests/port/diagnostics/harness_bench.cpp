// The campaign's frame report: what one status line costs the game thread,
// alone and written to "status.json" and "observations.jsonl" (the
// QV_TEST_REPORT_DIR run, one report every 15 game frames).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "port/diagnostics/campaign.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"
#include "tests/support/temp_dir.h"

namespace {

void preparePlayer() {
    recomp::allocGuestMemory();
    recomp::wr32(0x803D48A0, 0x80700000);
    recomp::wr32(0x80700000 + 0x44, 0x3FC00000);
    recomp::wr16(0x80700000 + 0xFC, 8);
}

void StatusLine(benchmark::State& state) {
    preparePlayer();
    for (auto _ : state) benchmark::DoNotOptimize(port::campaign::statusLine(15));
}
BENCHMARK(StatusLine);

void ReportWithObservations(benchmark::State& state) {
    preparePlayer();
    test_support::TempDir tmp("campaign-bench");
    setenv("QV_TEST_REPORT_DIR", tmp.path().c_str(), 1);
    port::campaign::resetForTests();
    for (auto _ : state) port::campaign::writeFrameReport();  // game frame 0: a report each time
    unsetenv("QV_TEST_REPORT_DIR");
    port::campaign::resetForTests();
}
BENCHMARK(ReportWithObservations);

}  // namespace

BENCHMARK_MAIN();
