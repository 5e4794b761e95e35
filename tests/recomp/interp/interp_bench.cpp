// What frame interpolation costs: a game frame of draws through the bridge
// with and without capture (the difference is the capture's cost per draw on
// the game thread, the tape's close and pairing included), and the pairing of
// two 5,000-draw tapes on its own. Run by hand.
#include <benchmark/benchmark.h>

#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/dispatch.h"
#include "src/recomp/gx/bridge/bridge.h"
#include "src/recomp/gx/gx.h"
#include "src/recomp/interp/capture.h"
#include "src/recomp/interp/pairing.h"
#include "src/recomp/interp/tags.h"
#include "src/recomp/memory.h"
#include "tests/recomp/gx/bridge_harness.h"

namespace {

using namespace recomp;
namespace fifo = prism::gx::fifo;
namespace ip = recomp::interp;

constexpr u32 kMatrices = 0x80100000, kColours = 0x80110000, kObjects = 0x80200000;

struct Scene {
    Ctx c;
    HleFn loadMatrix = hleLookup("GXLoadPosMtxImm");
    HleFn matColor = hleLookup("GXSetChanMatColor");
    HleFn begin = hleLookup("GXBegin");

    Scene() {
        allocGuestMemory();
        bridge_harness::startBridge();
        ip::detail::resetCaptureForTest();
        c.r[1] = 0x80F00000;
        auto call = [&](const char* name, std::initializer_list<u32> args) {
            int i = 3;
            for (u32 a : args) c.r[i++] = a;
            hleLookup(name)(c);
        };
        call("GXSetVtxDesc", {9, 1});
        call("GXSetVtxDesc", {11, 1});
        call("GXSetVtxAttrFmt", {0, 9, 1, 4, 0});
        call("GXSetVtxAttrFmt", {0, 11, 1, 5, 0});
        for (u32 i = 0; i < 64; ++i) {
            const float m[12] = {1, 0, 0, float(i), 0, 1, 0, 0, 0, 0, 1, -100};
            for (int k = 0; k < 12; ++k) wr32(kMatrices + 48 * i + 4 * k, bits32(m[k]));
            wr32(kColours + 4 * i, 0x10203040 + i);
        }
    }

    // One object's draw as a game's draw routine makes it, in its scope.
    void draw(u32 i) {
        ip::pushTagScope(3, kObjects + 0x40 * (i & 63), 7, 0);
        c.lr = 0x80005100;
        c.r[3] = kMatrices + 48 * (i & 63);
        c.r[4] = 0;
        loadMatrix(c);
        c.lr = 0x80005104;
        c.r[3] = 4;
        c.r[4] = kColours + 4 * (i & 63);
        matColor(c);
        c.lr = 0x80005108;
        c.r[3] = 0x90;
        c.r[4] = 0;
        c.r[5] = 3;
        begin(c);
        for (int v = 0; v < 3; ++v) {
            gx::pipeWrite(bits32(float(v)), 4);
            gx::pipeWrite(bits32(2.0f), 4);
            gx::pipeWrite(bits32(1.0f), 4);
            gx::pipeWrite(0xFF8040FFu, 4);
        }
        ip::popTagScope();
    }

    void frame(u32 draws, bool capture) {
        if (capture) ip::beginTape();
        for (u32 i = 0; i < draws; ++i) draw(i);
        gx::endGameFrame();
        if (capture) {
            ip::endTape(2);
        } else {
            fifo::clear_buffer();
        }
    }
};

// Nanoseconds per draw of a whole frame; capture on minus off is what the
// capture adds on the game thread.
void BM_FrameOfDraws(benchmark::State& state) {
    Scene scene;
    const bool capture = state.range(0) != 0;
    const u32 draws = static_cast<u32>(state.range(1));
    for (auto _ : state) scene.frame(draws, capture);
    state.SetItemsProcessed(state.iterations() * draws);
    state.counters["ns_per_draw"] = benchmark::Counter(static_cast<double>(state.iterations() * draws),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ip::detail::resetCaptureForTest();
    fifo::shutdown();
}
BENCHMARK(BM_FrameOfDraws)->ArgNames({"capture", "draws"})->Args({0, 5000})->Args({1, 5000})->Args({1, 500});

// Pairing two captured 5,000-draw frames (four records a draw).
void BM_Pairing5000Draws(benchmark::State& state) {
    Scene scene;
    scene.frame(5000, true);
    scene.frame(5000, true);
    const ip::TapeRef a = ip::detail::beforeLastTape(), b = ip::detail::lastTape();
    for (auto _ : state) {
        ip::pairTapes(*a, *b);
        benchmark::DoNotOptimize(b->pairedCount);
    }
    state.counters["records"] = static_cast<double>(b->records.size());
    state.counters["paired"] = static_cast<double>(b->pairedCount);
    ip::detail::resetCaptureForTest();
    fifo::shutdown();
}
BENCHMARK(BM_Pairing5000Draws)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
