// The cutscene skip's cost per game frame on the game thread: the PAD
// filter and the frame's step with its guest reads, while nothing can be
// skipped (0) and while an event is being skipped with fast-forward's
// present window open (1). Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/options/skip.h"

namespace {

using namespace recomp;

void BM_SkipFrame(benchmark::State& state) {
    if (!allocGuestMemory()) {
        state.SkipWithError("no guest memory");
        return;
    }
    std::memset(hostp(0x80300000), 0, 0x300000);
    setenv("QV_SKIP_CUTSCENES", "1", 1);
    skip::resetForTest();
    const bool skipping = state.range(0) != 0;
    // The player through the mission record, and (1) an event with the menu off.
    wr32(0x804D8C60, 0x80500000);
    wr32(0x80500008, 0x80500100);
    wr32(0x803D48A0, 0x80510000);
    if (skipping) {
        wr32(0x804CFF98, 0x8021DB68);
        wr32(0x803D2D40 + 0x0C, 7);
        wr32(0x803D2D40 + 0x1C, 3);
        wr32(0x804D8088, 1);
    }
    prism::pad::HostPadStatus pads[4];
    u32 n = 0;
    for (auto _ : state) {
        pads[0].buttons = (skipping && ++n == 2) ? 0x1000 : 0;
        skip::filterPad(pads, 4);
        benchmark::DoNotOptimize(skip::onGuestFrame());
        // An endless event: keep it changing so it is never abandoned.
        if (skipping) wr32(0x803D2D40 + 0x1C, 3 + (n & 1) * 2);
    }
    state.counters["skipping"] = skip::state() == skip::SkipState::Skipping;
    skip::resetForTest();
    unsetenv("QV_SKIP_CUTSCENES");
}
BENCHMARK(BM_SkipFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
