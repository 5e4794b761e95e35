// Cost of the game's GX calls through the bridge: a setter called by name
// the way recompiled code calls it (gate, per-call hook, call log, body, host
// encoding), and vertices written through the write-gather pipe inside a
// GXBegin draw. Reports nanoseconds per call and per vertex.
#include <benchmark/benchmark.h>

#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "tests/recomp/game/gx/bridge_harness.h"

namespace {

using namespace recomp;
namespace fifo = prism::gx::fifo;

void setUp() {
    allocGuestMemory();
    bridge_harness::startBridge();
}

void BM_SetterCall(benchmark::State& state) {
    setUp();
    const HleFn setter = hleLookup("GXSetTevKColorSel");
    Ctx c;
    c.r[1] = 0x80F00000;
    c.lr = 0x80003344;
    u32 n = 0;
    for (auto _ : state) {
        c.r[3] = n & 15;
        c.r[4] = 0x0C;
        setter(c);
        if ((++n & 4095) == 0) fifo::clear_buffer();
    }
    state.SetItemsProcessed(state.iterations());
    fifo::shutdown();
}
BENCHMARK(BM_SetterCall);

void BM_PipeVertex(benchmark::State& state) {
    setUp();
    const HleFn begin = hleLookup("GXBegin");
    const HleFn misc = hleLookup("GXSetMisc");
    Ctx c;
    c.r[1] = 0x80F00000;
    constexpr u32 kVertices = 1024;
    for (auto _ : state) {
        c.r[3] = 0x90;
        c.r[4] = 0;
        c.r[5] = kVertices;
        begin(c);
        for (u32 v = 0; v < kVertices; ++v) {
            // Position XYZ f32 and an RGBA8 colour, as the game's 3D draws store them.
            wrf32(0xCC008000, float(v));
            wrf32(0xCC008000, 1.0f);
            wrf32(0xCC008000, -1.0f);
            wr32(0xCC008000, 0xFF8040FF);
        }
        misc(c);
        fifo::clear_buffer();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    fifo::shutdown();
}
BENCHMARK(BM_PipeVertex);

}  // namespace

BENCHMARK_MAIN();
