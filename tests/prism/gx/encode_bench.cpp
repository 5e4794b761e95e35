// Host cost of encoding one frame: 2,000 draws of 3-30 vertices with the
// usual state changes between them, inline and on the FIFO thread. Reports
// nanoseconds and bytes per draw.
#include <benchmark/benchmark.h>

#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"

namespace {

namespace fifo = prism::gx::fifo;

uint64_t g_processed_bytes = 0;
// Returning the whole size with no flag bits set means one step takes all pending bytes, so
// decoding adds almost nothing to the measured time.
uint64_t consume(const uint8_t*, uint32_t size, uint64_t) {
    g_processed_bytes += size;
    return size;
}

void encode_frame(benchmark::State& state, fifo::Mode mode) {
    static uint8_t image[64 * 64 * 4];
    fifo::set_processor({consume, nullptr});
    fifo::detail::reinit(mode);
    GXInit(nullptr, 0);
    GXSetVtxDesc(11, 1);
    GXSetVtxDesc(13, 1);
    GXSetVtxAttrFmt(0, 9, 1, 4, 0);
    GXSetVtxAttrFmt(0, 11, 1, 5, 0);
    GXSetVtxAttrFmt(0, 13, 1, 4, 0);
    GXTexObj_ tex[4];
    for (auto& t : tex) GXInitTexObj(&t, image, 64, 64, 6, 0, 0, 1);
    const float mtx[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -5}};
    constexpr int kDraws = 2000;
    uint64_t bytes = 0;
    for (auto _ : state) {
        fifo::begin_frame();
        const uint64_t start = fifo::stream_position();
        for (int d = 0; d < kDraws; ++d) {
            // Cycles through the four texture objects, so each load names a different one from the
            // load before: draws 0, 4, 8, 12 use 0, 1, 2, 3.
            if (d % 4 == 0) GXLoadTexObj(&tex[(d / 4) % 4], 0);
            GXLoadPosMtxImm(mtx, 0);
            GXSetTevColor(1, 0x10203000u | (d & 0xFF));
            if (d % 8 == 0) GXSetBlendMode(d % 16 ? 1 : 0, 4, 5, 0);
            if (d % 10 == 0) GXSetZMode(1, 3, d % 20 == 0);
            // Repeats every four draws as 3, 10, 17, 24 vertices. GXBegin announces this count, so
            // the loop below must write exactly that many.
            const int verts = 3 + (d * 7) % 28;
            GXBegin(0x98, 0, static_cast<uint16_t>(verts));
            for (int v = 0; v < verts; ++v) {
                // The three writes add 12 + 4 + 8 = 24 bytes per vertex, matching the formats set
                // above.
                GXWritePosition3F32(float(v), float(d), 0);
                GXWriteColor4U8(255, 128, 64, 255);
                GXWriteTexCoord2F32(0.5f, 0.25f);
            }
            GXEnd();
        }
        bytes += fifo::stream_position() - start;
        // Timed as well: a threaded frame includes waiting until the processor has caught up.
        fifo::drain();
        fifo::end_frame();
    }
    // Inverting the rate gives seconds per draw: 100 us per frame over 2,000 draws is 5e-8,
    // printed as 50n.
    state.counters["ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kDraws,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_draw"] = double(bytes) / (double(state.iterations()) * kDraws);
    fifo::shutdown();
    fifo::set_processor({});
}

void BM_EncodeInline(benchmark::State& state) { encode_frame(state, fifo::Mode::Inline); }
void BM_EncodeThreaded(benchmark::State& state) { encode_frame(state, fifo::Mode::Threaded); }
BENCHMARK(BM_EncodeInline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeThreaded)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
