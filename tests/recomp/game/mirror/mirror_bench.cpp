// The mirror's cost per write-gather store on the guest's store path: a
// vertex's stores (a 4-byte position and two 2-byte coordinates) to the pipe
// with no filter (0: the mirror off) and with the mirrored screen copy's
// filter (1). Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/mirror/mirror.h"

namespace {

using namespace recomp;

void sink(u32, int) {}

void BM_PipeStore(benchmark::State& state) {
    if (!allocGuestMemory()) {
        state.SkipWithError("no guest memory");
        return;
    }
    setPipeSink(sink);
    closeDirectPipe();
    pipeWriteFilter = state.range(0) ? mirror::screenCopyFilter : nullptr;
    u32 v = 0;
    for (auto _ : state) {
        wr32(0xCC008000, v);
        wr16(0xCC008000, v & 0x7FFF);
        wr16(0xCC008000, v & 0x7FFF);
        ++v;
    }
    pipeWriteFilter = nullptr;
    setPipeSink(nullptr);
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_PipeStore)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
