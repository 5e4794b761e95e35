// EFB copy cost on the render worker, on the CPU device: frames of one draw
// over the 640x480 EFB and 0, 1 or 8 whole-EFB copies (to RGBA8, to I8, or
// to guest RAM with the readback the CPU asked for), so the cost of a copy
// is the difference per copy; and a frame of 20 mixed copies with the GPU's
// work waited for.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "prism/command_processor/register_state.h"
#include "prism/copy/copy_exec.h"
#include "prism/copy/efb_ram.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/op_execution.h"
#include "prism/gfx/present.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/guest_window.h"
#include "prism/gx/tex_format.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/pull_draw.h"

namespace {

using namespace prism;
using namespace prism::gx;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kW = 640, kH = 480;
constexpr uint32_t kSlots = 20;
constexpr uint32_t kSlotBytes = kW * kH * 4;

std::atomic<uint64_t> g_worker_ns{0};
WGPURenderPipeline g_pipeline = nullptr;
uint64_t g_frame = 0;
std::vector<uint8_t> g_guest;  // the guest RAM copies go to, one slot per destination

void timed_op(gfx::detail::FramePacket& packet, const gfx::PassOp& op) {
    const auto t0 = Clock::now();
    if (packet.encoder) gfx::execute_op(packet.encoder, packet, op);
    g_worker_ns.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
}

struct Copy {
    uint32_t format;
    uint32_t width, height;  // destination size
};

uint8_t* slot(uint32_t i) { return g_guest.data() + size_t(i) * kSlotBytes; }

// One frame: a draw over the EFB, then `copies` copies of the whole EFB, the
// i-th into slot i.
bool frame(const std::vector<Copy>& copies) {
    if (!gfx::begin_frame()) return false;
    gfx::set_viewport(0, 0, kW, kH, 0, 1);
    gfx::set_scissor(0, 0, kW, kH);
    test::record_quad(g_pipeline, -0.9f, -0.9f, 0.9f, 0.9f, 0.5f, test::rgba8(200, 120, 40, 255));
    command_processor::RegisterState& g = command_processor::g_register_state;
    for (uint32_t i = 0; i < copies.size(); ++i) {
        g.copy_src[0] = 0;
        g.copy_src[1] = 0;
        g.copy_src[2] = kW;
        g.copy_src[3] = kH;
        g.copy_dst_format = copies[i].format;
        g.copy_dst_width = copies[i].width;
        g.copy_dst_height = copies[i].height;
        copy::execute(slot(i), false);
        gfx::set_viewport(0, 0, kW, kH, 0, 1);
    }
    gfx::finish();
    gfx::FrameCapture cap;
    cap.frame = ++g_frame;
    gfx::end_frame([cap](WGPUCommandEncoder enc, gfx::AfterSubmitList& after) { gfx::render_frame(cap, enc, after); });
    return true;
}

// Frames of `count` copies of one kind. With `to_ram` the CPU has read the
// destinations, so each copy is encoded, read back and written into guest
// memory before the next frame.
void run(benchmark::State& state, uint32_t format, uint32_t count, bool to_ram) {
    copy::efb_ram::set_enabled(to_ram);
    const std::vector<Copy> copies(count, Copy{format, kW, kH});
    if (to_ram) {
        // The game's DCInvalidateRange over copies it made: from then on
        // their bytes come back.
        frame(copies);
        gfx::render_worker::wait_idle();
        gfx::wait_frame_completed(g_frame, 10'000'000'000ull);
        const uint32_t bytes = copy::efb_ram::copy_byte_size(format, kW, kH);
        for (uint32_t i = 0; i < count; ++i) copy::efb_ram::on_cpu_read(slot(i), bytes);
    }
    g_worker_ns.store(0);
    uint64_t frames = 0, written = 0, readback_ns = 0;
    for (auto _ : state) {
        if (!frame(copies)) continue;
        ++frames;
        gfx::render_worker::wait_idle();
        gfx::wait_frame_completed(g_frame, 10'000'000'000ull);
        if (to_ram) {
            // From the frame's completion to the bytes in guest memory.
            const auto t0 = Clock::now();
            uint32_t got = 0;
            while (got < count && Clock::now() - t0 < std::chrono::seconds(5)) got += copy::efb_ram::finish_readbacks();
            readback_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
            written += got;
        }
    }
    const double ns = double(g_worker_ns.load());
    state.counters["worker_us_per_frame"] = ns / 1e3 / double(frames);
    if (to_ram) {
        state.counters["readback_us_per_frame"] = double(readback_ns) / 1e3 / double(frames);
        state.counters["written_per_frame"] = double(written) / double(frames);
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    copy::efb_ram::set_enabled(false);
}

void BM_CopyToRgba8(benchmark::State& state) { run(state, GX_TF_RGBA8, uint32_t(state.range(0)), false); }
BENCHMARK(BM_CopyToRgba8)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyToI8(benchmark::State& state) { run(state, GX_TF_I8, uint32_t(state.range(0)), false); }
BENCHMARK(BM_CopyToI8)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyToRamWithReadback(benchmark::State& state) { run(state, GX_TF_RGBA8, uint32_t(state.range(0)), true); }
BENCHMARK(BM_CopyToRamWithReadback)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of 20 copies in the formats and sizes a frame mixes: whole and
// half-size colour copies, intensity and 16-bit ones.
void BM_Frame20Copies(benchmark::State& state) {
    copy::efb_ram::set_enabled(false);
    const Copy kinds[] = {{GX_TF_RGBA8, kW, kH},
                          {GX_TF_I8, kW, kH},
                          {GX_TF_RGB565, kW, kH},
                          {GX_TF_RGBA8, kW / 2, kH / 2},
                          {GX_TF_IA8, kW / 2, kH / 2}};
    std::vector<Copy> copies;
    for (uint32_t i = 0; i < kSlots; ++i) copies.push_back(kinds[i % std::size(kinds)]);
    g_worker_ns.store(0);
    uint64_t frames = 0;
    for (auto _ : state) {
        if (!frame(copies)) continue;
        ++frames;
        gfx::render_worker::wait_idle();
        gfx::wait_frame_completed(g_frame, 10'000'000'000ull);
    }
    state.counters["worker_us_per_frame"] = double(g_worker_ns.load()) / 1e3 / double(frames);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame20Copies)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!test::bring_up(gfx::gpu::kBackendVulkan, kW, kH)) return 1;
    g_guest.assign(size_t(kSlots) * kSlotBytes, 0);
    gx::set_guest_window(g_guest.data(), g_guest.size());
    command_processor::reset_register_state();
    gfx::install_op_execution();
    gfx::set_op_handler(&timed_op);
    copy::start();
    gfx::set_present_timing(true);
    g_pipeline = test::make_pull_pipeline();
    benchmark::RunSpecifiedBenchmarks();
    gfx::render_worker::wait_idle();
    copy::stop();
    wgpuRenderPipelineRelease(g_pipeline);
    test::tear_down();
    return 0;
}
