// Cost of an empty frame (begin, hand-off, submit) on the CPU device:
// what the main thread pays with the render worker, the full round trip
// through the worker, and everything inline on the main thread.
#include <benchmark/benchmark.h>

#include "prism/gfx/frame.h"
#include "prism/gfx/present.h"
#include "prism/gfx/render_worker.h"
#include "tests/prism/gfx/gpu_test_util.h"

namespace {

void empty_frame() {
    static uint64_t frame = 0;
    if (!prism::gfx::begin_frame()) return;
    prism::gfx::finish();
    prism::gfx::FrameCapture cap;
    cap.frame = ++frame;
    prism::gfx::end_frame([cap](WGPUCommandEncoder enc, prism::gfx::AfterSubmitList& after) {
        prism::gfx::render_frame(cap, enc, after);
    });
}

void BM_EmptyFrameMainThreadSide(benchmark::State& state) {
    for (auto _ : state) empty_frame();
    prism::gfx::render_worker::wait_idle();
}
BENCHMARK(BM_EmptyFrameMainThreadSide)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrameThroughTheWorker(benchmark::State& state) {
    for (auto _ : state) {
        empty_frame();
        prism::gfx::render_worker::wait_idle();
    }
}
BENCHMARK(BM_EmptyFrameThroughTheWorker)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrameAllInline(benchmark::State& state) {
    prism::gfx::render_worker::stop();
    for (auto _ : state) empty_frame();
    prism::gfx::render_worker::start();
}
BENCHMARK(BM_EmptyFrameAllInline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!prism::test::bring_up(4)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    prism::test::tear_down();
    return 0;
}
