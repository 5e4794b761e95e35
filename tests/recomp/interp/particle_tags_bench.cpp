// Cost of the particle matching per element at 2,000 stream elements or
// point objects a frame: elements that move on and keep their ids, elements
// that are all new each frame (each one searches every element of the frame
// before), and point objects moving by their velocity.
#include <benchmark/benchmark.h>

#include "src/recomp/interp/particle_tags.h"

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

}  // namespace

BENCHMARK_MAIN();
