// What widescreen placement adds to a draw: a 4-vertex quad through GXBegin
// and the write-gather pipe (positions as floats, colours as byte stores),
// closed by the next GX call, 4:3 against a 16:9 view. 3D draws pass the
// view adjustment (compares only while nothing changed, or a projection sent
// again each draw when 2D and 3D alternate); wide 2D draws are held,
// classified and replayed. Reports nanoseconds per draw.
#include <benchmark/benchmark.h>

#include "tests/recomp/game/gx/wide_fixture.h"

namespace {

// The widescreen tests' bridge set-up, outside a test.
struct Bench : wide_test::Wide {
    void TestBody() override {}
    Bench() { SetUp(); }
    ~Bench() override { TearDown(); }
};

enum class Kind { TwoD, ThreeD, Alternating };

void drawQuads(benchmark::State& state, float factor, Kind kind) {
    Bench b;
    b.wide(factor);
    if (kind == Kind::ThreeD) b.perspective();
    else b.ortho();
    recomp::u32 n = 0;
    for (auto _ : state) {
        if (kind == Kind::Alternating) (n & 1) ? b.ortho() : b.perspective();
        if (kind == Kind::ThreeD) b.quad(-1, 1, 1, -1, 0xC08040FF, -10);
        else b.quad(20, 20, 140, 50);
        b.next();
        if ((++n & 1023) == 0) prism::gx::fifo::clear_buffer();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Draw2D_4x3(benchmark::State& s) { drawQuads(s, 1.0f, Kind::TwoD); }
void BM_Draw2D_16x9Held(benchmark::State& s) { drawQuads(s, 0.75f, Kind::TwoD); }
void BM_Draw3D_4x3(benchmark::State& s) { drawQuads(s, 1.0f, Kind::ThreeD); }
void BM_Draw3D_16x9(benchmark::State& s) { drawQuads(s, 0.75f, Kind::ThreeD); }
void BM_Draw2D3DAlternating_4x3(benchmark::State& s) { drawQuads(s, 1.0f, Kind::Alternating); }
void BM_Draw2D3DAlternating_16x9(benchmark::State& s) { drawQuads(s, 0.75f, Kind::Alternating); }
BENCHMARK(BM_Draw2D_4x3);
BENCHMARK(BM_Draw2D_16x9Held);
BENCHMARK(BM_Draw3D_4x3);
BENCHMARK(BM_Draw3D_16x9);
BENCHMARK(BM_Draw2D3DAlternating_4x3);
BENCHMARK(BM_Draw2D3DAlternating_16x9);

}  // namespace

BENCHMARK_MAIN();
