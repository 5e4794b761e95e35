// Render worker cost of recorded frames on the CPU device: per recorded
// draw and per pass (time spent executing ops), and the frame rate of a
// 2,000-draw frame at 640x480 with the GPU's work waited for.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "prism/gfx/frame.h"
#include "prism/gfx/op_execution.h"
#include "prism/gfx/present.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/render_worker.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/pull_draw.h"

namespace {

using namespace prism;

// Atomic because the ops add to it on the render worker while run resets and reads it on the
// benchmark's thread.
std::atomic<uint64_t> g_worker_ns{0};
WGPURenderPipeline g_pipeline = nullptr;
uint64_t g_frame = 0;

// Op handler that wraps execute_op with a clock. An op of a packet without an encoder is not
// executed.
void timed_op(gfx::detail::FramePacket& packet, const gfx::PassOp& op) {
    const auto t0 = std::chrono::steady_clock::now();
    if (packet.encoder) gfx::execute_op(packet.encoder, packet, op);
    g_worker_ns.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
}

// One frame of `passes` passes with `draws` small quads spread over them.
bool frame(int passes, int draws) {
    if (!gfx::begin_frame()) return false;
    gfx::set_viewport(0, 0, 640, 480, 0, 1);
    gfx::set_scissor(0, 0, 640, 480);
    for (int p = 0; p < passes; ++p) {
        if (p) gfx::require_pass_feature(p & 1);  // a feature change closes the pass
        // The integer bounds share the draws out with none lost or doubled: 10 draws over 4 passes
        // give 0-2, 2-5, 5-7 and 7-10. With 0 draws the loop is empty.
        for (int i = p * draws / passes; i < (p + 1) * draws / passes; ++i) {
            // A grid of 50 columns and 40 rows, so 2,000 quads fill clip space without overlap:
            // the last starts at x 0.96, y 0.95 and ends at 0.99 both ways.
            const float x = -1.0f + 0.04f * float(i % 50), y = -1.0f + 0.05f * float((i / 50) % 40);
            test::record_quad(g_pipeline, x, y, x + 0.03f, y + 0.04f, 0.5f, test::rgba8(uint8_t(i), 128, 64, 255));
        }
    }
    gfx::finish();
    gfx::FrameCapture cap;
    cap.frame = ++g_frame;
    // The capture is held by value, as the worker may run this after frame has returned.
    gfx::end_frame([cap](WGPUCommandEncoder enc, gfx::AfterSubmitList& after) { gfx::render_frame(cap, enc, after); });
    return true;
}

void run(benchmark::State& state, int passes, int draws, bool wait_gpu) {
    g_worker_ns.store(0);
    uint64_t frames = 0;
    for (auto _ : state) {
        if (!frame(passes, draws)) continue;
        ++frames;
        // Keeps the worker's time inside the iteration and makes the counter complete before it is
        // read below.
        gfx::render_worker::wait_idle();
        if (wait_gpu) gfx::wait_frame_completed(g_frame, 10'000'000'000ull);
    }
    const double ns = double(g_worker_ns.load());
    // Skipped for the per-pass benchmark, which records no draws and would divide by zero.
    if (draws) state.counters["worker_us_per_draw"] = ns / 1e3 / double(frames * uint64_t(draws));
    state.counters["worker_us_per_pass"] = ns / 1e3 / double(frames * uint64_t(passes));
    state.counters["worker_us_per_frame"] = ns / 1e3 / double(frames);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_WorkerPerDraw(benchmark::State& state) { run(state, 1, int(state.range(0)), false); }
BENCHMARK(BM_WorkerPerDraw)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkerPerPass(benchmark::State& state) { run(state, int(state.range(0)), 0, false); }
BENCHMARK(BM_WorkerPerPass)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Frame2000Draws640x480(benchmark::State& state) { run(state, 1, 2000, true); }
BENCHMARK(BM_Frame2000Draws640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!test::bring_up(gfx::gpu::kBackendVulkan, 640, 480)) return 1;
    gfx::install_op_execution();
    // Set after install_op_execution, so that timed_op is the handler in force when the frames
    // run.
    gfx::set_op_handler(&timed_op);
    gfx::set_present_timing(true);
    g_pipeline = test::make_pull_pipeline();
    benchmark::RunSpecifiedBenchmarks();
    // The worker must be done with g_pipeline before it is released.
    gfx::render_worker::wait_idle();
    wgpuRenderPipelineRelease(g_pipeline);
    test::tear_down();
    return 0;
}
