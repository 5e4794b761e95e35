// What a draw-tag hook costs around a game routine that does nothing: the
// routine called straight through callOriginal, and through its scope hook,
// with capture off and with a tape being captured. The game module is a
// stand-in with the one routine. Run by hand.
#include <benchmark/benchmark.h>

#include "prism/gx/fifo.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/module_abi.h"
#include "tests/recomp/game/gx/bridge_harness.h"

namespace {

using namespace recomp;
namespace ip = recomp::interp;

constexpr u32 kRoutine = 0x80027F08;
void emptyRoutine(Ctx&) {}

const SymEntry kSyms[] = {{"fn_80027F08", kRoutine}};
const FuncEntry kOrig[] = {{kRoutine, &emptyRoutine}};
bool g_irq = false;
const GameModule kModule = {kModuleAbiVersion, "GQVE01", kOrig, 1, kSyms, 1, kOrig, 1, &g_irq};

struct World {
    Ctx c;
    explicit World(bool capture) {
        allocGuestMemory();
        bridge_harness::startBridge();
        ip::detail::resetCaptureForTest();
        setGameModule(&kModule);
        c.r[1] = 0x80F00000;
        c.r[3] = 0x80200000;
        if (capture) ip::beginTape();
    }
    ~World() {
        ip::detail::resetCaptureForTest();
        setGameModule(nullptr);
        prism::gx::fifo::shutdown();
    }
};

void BM_EmptyRoutine(benchmark::State& state) {
    World w(false);
    for (auto _ : state) callOriginal(w.c, "fn_80027F08");
}
BENCHMARK(BM_EmptyRoutine);

void BM_ScopeHookAroundEmptyRoutine(benchmark::State& state) {
    World w(state.range(0) != 0);
    const HleFn hook = hleLookup("fn_80027F08");
    if (!hook) {
        state.SkipWithError("the draw-tag hooks are not linked");
        return;
    }
    for (auto _ : state) hook(w.c);
}
BENCHMARK(BM_ScopeHookAroundEmptyRoutine)->ArgNames({"capture"})->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
