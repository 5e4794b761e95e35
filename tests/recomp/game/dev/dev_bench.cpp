// The developer hub's cost per game frame on the game thread (its own steps
// 1 to 8; the features' steps of step 9 call game functions): every switch
// off (0), and every debug switch on with 20 report texts captured and
// exchanged a frame (1). Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include <cstring>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/dev/frame_hub.h"
#include "src/recomp/game/dev/internal.h"
#include "src/recomp/game/dev/report_texts.h"

namespace {

using namespace recomp;

void BM_Hub(benchmark::State& state) {
    if (!allocGuestMemory()) {
        state.SkipWithError("no guest memory");
        return;
    }
    dev::resetForTest();
    const bool on = state.range(0) != 0;
    dev::Settings s;
    if (on) s = {true, true, true, true, true, true, 2, true, true, true};
    dev::setSettings(s);
    // Playing, with a player actor every frame.
    constexpr u32 kActor = 0x80700000, kText = 0x80710000;
    wr32(0x804D80A0, 5);
    wr32(0x803A3AE4, 5);
    std::memcpy(hostp(kText), "emitter 12 / particle 340 / child 8", 36);
    dev::counters().inGameScene = 5;
    Ctx c{};
    for (auto _ : state) {
        dev::applyPlayerFlags(kActor);
        if (on)
            for (int i = 0; i < 20; ++i) dev::captureReport(16, 16 + 12 * i, kText, 36);
        dev::runDevSteps(c);
    }
    dev::resetForTest();
}
BENCHMARK(BM_Hub)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
