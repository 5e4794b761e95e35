// Decode throughput of the command processor on the recorded stream of a
// busy frame: per draw a little TEV, blend and matrix state, a texture
// object and a strip of textured, coloured vertices, as a game scene sends.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"

namespace {

using namespace prism::gx;

constexpr int kDraws = 3000;
constexpr int kVertices = 24;

struct Frame {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> ours;  // stream positions of our extension commands
};

// With `textured`, each draw also binds a vertex array and loads a texture
// object: two extension commands the processor checks and executes.
Frame record_busy_frame(bool textured) {
    fifo::set_processor({});
    fifo::detail::reinit(fifo::Mode::Inline);  // no frame open: nothing is published
    GXInit(nullptr, 0);
    GXClearVtxDesc();
    GXSetVtxDesc(9, 1);
    GXSetVtxDesc(11, 1);
    GXSetVtxDesc(13, 1);
    GXSetVtxAttrFmt(0, 9, 1, 4, 0);
    GXSetVtxAttrFmt(0, 11, 1, 5, 0);
    GXSetVtxAttrFmt(0, 13, 1, 4, 0);
    float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -5}};
    static uint8_t image[64 * 64 * 2];
    static const float positions[kVertices * 3] = {};
    GXTexObj_ tex;
    GXInitTexObj(&tex, image, 64, 64, 4, 1, 1, 0);
    for (int d = 0; d < kDraws; ++d) {
        if (textured) {
            GXSetArray(9, positions, sizeof positions, 12);
            GXLoadTexObj(&tex, uint32_t(d % 8));
        }
        m[0][3] = float(d);
        GXLoadPosMtxImm(m, 3 * (d % 10));
        GXSetCurrentMtx(3 * (d % 10));
        GXSetTevOrder(0, 0, d % 8, 4);
        GXSetTevOp(0, d % 5);
        GXSetBlendMode(d % 2, 4, 5, 0);
        GXSetTevColor(1, 0x10203040u + d);
        if (d % 50 == 0) GXSetViewport(0, 0, 640, 480, 0, 1);
        GXBegin(0x98, 0, kVertices);
        for (int v = 0; v < kVertices; ++v) {
            GXWritePosition3F32(float(v), float(v & 1), 0);
            GXWriteColor1U32(0xFFFFFFFF);
            GXWriteTexCoord2F32(float(v) / kVertices, float(v & 1));
        }
        GXEnd();
    }
    GXFlush();
    Frame f{{fifo::buffer_data(), fifo::buffer_data() + fifo::buffer_size()}, fifo::detail::host_commands()};
    fifo::clear_buffer();
    fifo::shutdown();
    return f;
}

struct Counting : prism::command_processor::CommandConsumer {
    uint64_t draws = 0;
    void draw(uint8_t, uint32_t, uint32_t, const uint8_t*) override { ++draws; }
};

bool every_command_ours(uint64_t) { return true; }

// `check`: the FIFO's record of our commands, or (for the commands' own
// cost) a check that takes every one.
void decode(benchmark::State& state, const Frame& frame,
            prism::command_processor::HostCommandCheck check = &fifo::take_host_command) {
    Counting counting;
    prism::command_processor::set_consumer(&counting);
    prism::command_processor::set_host_command_check(check);
    for (auto _ : state) {
        prism::command_processor::reset_register_state();
        fifo::detail::set_host_commands(frame.ours);
        uint64_t pos = 0;
        while (pos < frame.bytes.size())
            pos += uint32_t(
                prism::command_processor::process(frame.bytes.data() + pos, uint32_t(frame.bytes.size() - pos), pos));
    }
    prism::command_processor::set_host_command_check(nullptr);
    prism::command_processor::set_consumer(nullptr);
    if (prism::command_processor::error_count() != 0 || prism::command_processor::refusal_count() != 0 ||
        counting.draws != uint64_t(kDraws) * state.iterations())
        state.SkipWithError("the recorded frame did not decode cleanly");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.bytes.size()));
    state.counters["draws/s"] = benchmark::Counter(double(counting.draws), benchmark::Counter::kIsRate);
    state.counters["frame_bytes"] = double(frame.bytes.size());
    state.counters["extension_commands"] = double(frame.ours.size());
}

void BM_DecodeBusyFrame(benchmark::State& state) {
    static const Frame frame = record_busy_frame(false);
    decode(state, frame);
}
BENCHMARK(BM_DecodeBusyFrame)->Unit(benchmark::kMillisecond);

// Two extension commands per draw: the cost of asking for each one's origin.
void BM_DecodeBusyTexturedFrame(benchmark::State& state) {
    static const Frame frame = record_busy_frame(true);
    decode(state, frame);
}
BENCHMARK(BM_DecodeBusyTexturedFrame)->Unit(benchmark::kMillisecond);

void BM_DecodeBusyTexturedFrameUnchecked(benchmark::State& state) {
    static const Frame frame = record_busy_frame(true);
    decode(state, frame, &every_command_ours);
}
BENCHMARK(BM_DecodeBusyTexturedFrameUnchecked)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
