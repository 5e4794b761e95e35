// Cost of the particle matching per element at 2,000 stream elements or
// point objects a frame: elements that move on and keep their ids, elements
// that are all new each frame (each one searches every element of the frame
// before), and point objects moving by their velocity; and the whole stream
// hook per element in a captured frame, against the game routine alone.
#include <benchmark/benchmark.h>

#include "prism/gx/fifo.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/particle_tags.h"
#include "src/recomp/module_abi.h"
#include "tests/recomp/game/gx/bridge_harness.h"

namespace {

namespace ip = recomp::interp;
using recomp::u32;

constexpr u32 kElements = 2000;

// Elements on a 3-D grid 50 apart, moving 3 a frame, drawn in an order that
// changes every frame (as a pool hands out its slots).
void BM_StreamElementsMovingOn(benchmark::State& state) {
    ip::ParticleTagState s;
    u32 frame = 1;
    for (auto _ : state) {
        for (u32 k = 0; k < kElements; ++k) {
            const u32 i = (k * 7 + frame) % kElements;
            const float p[3] = {50.0f * static_cast<float>(i % 20) + 3.0f * static_cast<float>(frame),
                                50.0f * static_cast<float>((i / 20) % 10), 50.0f * static_cast<float>(i / 200)};
            benchmark::DoNotOptimize(ip::matchStreamElement(s, frame, 0x80400000 + 128 * k, p));
        }
        ++frame;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kElements);
}
BENCHMARK(BM_StreamElementsMovingOn)->Unit(benchmark::kMicrosecond);

// Every element new each frame, far from the frame before's: the worst case.
void BM_StreamElementsAllNew(benchmark::State& state) {
    ip::ParticleTagState s;
    u32 frame = 1;
    for (auto _ : state) {
        for (u32 k = 0; k < kElements; ++k) {
            const float p[3] = {50.0f * static_cast<float>(k), 1000.0f * static_cast<float>(frame % 2), 0};
            const ip::StreamMatch m = ip::matchStreamElement(s, frame, 0x80400000 + 128 * k, p);
            float point[3];
            benchmark::DoNotOptimize(m.fresh && ip::findMotionPoint(s, frame, p, point));
        }
        ++frame;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kElements);
}
BENCHMARK(BM_StreamElementsAllNew)->Unit(benchmark::kMicrosecond);

void BM_PointObjectsByVelocity(benchmark::State& state) {
    ip::ParticleTagState s;
    u32 frame = 1;
    for (auto _ : state) {
        for (u32 k = 0; k < kElements; ++k) {
            const float v[3] = {1.5f, 0.5f, -0.25f};
            const float p[3] = {30.0f * static_cast<float>(k) + 1.5f * static_cast<float>(frame),
                                0.5f * static_cast<float>(frame), -0.25f * static_cast<float>(frame)};
            benchmark::DoNotOptimize(ip::updatePointObject(s, frame, 0x80600000 + 24 * k, p, v, false));
        }
        ++frame;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kElements);
}
BENCHMARK(BM_PointObjectsByVelocity)->Unit(benchmark::kMicrosecond);

// The game's element routine: its matrix load (r3 the matrix).
void elementRoutine(recomp::Ctx& c) {
    c.lr = 0x800F3140;
    recomp::hleLookup("GXLoadPosMtxImm")(c);
}

const recomp::SymEntry kSyms[] = {{"fn_800F3120", 0x800F3120}};
const recomp::FuncEntry kOrig[] = {{0x800F3120, elementRoutine}};
const recomp::GameModule kModule = {recomp::kModuleAbiVersion, "GQVE01", kOrig, 1, kSyms, 1, kOrig, 1, nullptr};

// A captured frame of 2,000 first-kind elements drawn through the hook
// (range 1) or by the routine alone (range 0): the difference per element is
// what the hook adds on the game thread.
void BM_StreamHookInCapturedFrame(benchmark::State& state) {
    using namespace recomp;
    allocGuestMemory();
    bridge_harness::startBridge();
    ip::detail::resetCaptureForTest();
    ip::detail::resetParticleTagsForTest();
    setGameModule(&kModule);
    constexpr u32 kStream = 0x80200000, kPool = 0x80300000, kView = 0x803A3820 + 396;
    wr32(kStream + 76, kPool);
    const float view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -10};
    for (u32 k = 0; k < 12; ++k) wr32(kView + 4 * k, bits32(view[k]));
    const HleFn hook = hleLookup("fn_800F3120");
    const bool hooked = state.range(0) != 0;
    Ctx c;
    c.r[1] = 0x80F00000;
    u32 frame = 0;
    for (auto _ : state) {
        ip::beginTape();
        for (u32 k = 0; k < kElements; ++k) {
            const u32 i = (k * 7 + frame) % kElements, e = kPool + 128 * k;
            const float m[12] = {1, 0, 0, 50.0f * static_cast<float>(i % 40) + 3.0f * static_cast<float>(frame),
                                 0, 1, 0, 50.0f * static_cast<float>(i / 40),
                                 0, 0, 1, -300};
            for (u32 w = 0; w < 12; ++w) wr32(e + 4 + 4 * w, bits32(m[w]));
            c.r[3] = e + 4;
            c.r[4] = 0;
            c.r[31] = kStream;
            c.r[27] = 128 * k;
            c.lr = 0x801201F4;
            if (hooked) {
                hook(c);
            } else {
                elementRoutine(c);
            }
        }
        gx::endGameFrameBody();
        ip::endTape(2);
        ++frame;
    }
    state.counters["ns_per_element"] = benchmark::Counter(static_cast<double>(state.iterations() * kElements),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Elements the hook matched in the last frame (2,000 when it tracked them).
    state.counters["tracked"] = static_cast<double>(ip::particleTagState().current.size());
    ip::detail::resetCaptureForTest();
    prism::gx::fifo::shutdown();
}
BENCHMARK(BM_StreamHookInCapturedFrame)->ArgNames({"hooked"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
