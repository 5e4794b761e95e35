// Recording cost per draw (decode, stage, dispatch) through the GX API and
// the command processor in inline mode, and the staging bytes of a frame.
#include <benchmark/benchmark.h>

#include "prism/command_processor/fifo_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/draw/draw_path.h"
#include "prism/gfx/recording.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"

namespace {

using namespace prism;

// A busy frame: strips of 8 vertices, a cull-mode change every fourth draw
// (so some draws merge and some rebuild state).
void BusyFrame(benchmark::State& state) {
    const int draws = static_cast<int>(state.range(0));
    command_processor::reset_register_state();
    gx::fifo::detail::reinit(gx::fifo::Mode::Inline);
    command_processor::install_command_processor();
    draw::install_draw_path();
    uint64_t staged = 0;
    for (auto _ : state) {
        gfx::detail::FramePacket packet;
        gfx::reset_recording();
        gfx::begin_recording(&packet, 0);
        gx::fifo::begin_frame();
        GXInit(nullptr, 0);
        GXClearVtxDesc();
        GXSetVtxDesc(9, 1);
        GXSetVtxDesc(11, 1);
        GXSetVtxAttrFmt(0, 9, 1, 4, 0);
        GXSetVtxAttrFmt(0, 11, 1, 5, 0);
        for (int d = 0; d < draws; ++d) {
            if (d % 4 == 0) GXSetCullMode(static_cast<uint32_t>(d / 4 % 3));
            GXBegin(0x98, 0, 8);
            for (int v = 0; v < 8; ++v) {
                GXWritePosition3F32(float(v), float(d), 0.5f);
                GXWriteColor1U32(0xFF8040FFu);
            }
            GXEnd();
        }
        GXFlush();
        gx::fifo::drain();
        gx::fifo::end_frame();
        gfx::finish();
        gfx::end_recording(nullptr);
        staged = 0;
        for (uint32_t b : packet.stats.staging_bytes) staged += b;
    }
    state.counters["ns_per_draw"] = benchmark::Counter(double(draws) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["staging_bytes_per_frame"] = double(staged);
    command_processor::set_consumer(nullptr);
    command_processor::uninstall_command_processor();
    gx::fifo::shutdown();
}
BENCHMARK(BusyFrame)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
