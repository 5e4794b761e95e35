// Cost of the host DSP mix with all 64 voices playing, per 5 ms of audio
// (two 80-sample sub-frames at 32028 Hz), also as a fraction of real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "src/recomp/console/audio/dsp/aram.h"
#include "src/recomp/console/audio/dsp/audio_settings.h"
#include "src/recomp/console/audio/dsp/dsp.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"

namespace {

using namespace recomp;

constexpr u32 kVoices = 0x80100000, kInterp = 0x80110000, kFx = 0x80111000, kLeft = 0x80120000, kRight = 0x80121000,
              kRing = 0x80130000;

// Builds the whole scene in guest memory and ARAM once, outside the timed part.
void prepare() {
    allocGuestMemory();
    std::memset(g_mem, 0, kMem1Size);
    audio::dsp::resetForTest();
    // The taps differ by phase: the second falls from 0x5000 by 64 a phase while the others rise
    // from 0x0800 by 32.
    for (u32 p = 0; p < 64; ++p)
        for (u32 t = 0; t < 4; ++t) wr16(kInterp + 8 * p + 2 * t, u16(t == 1 ? 0x5000 - p * 64 : 0x0800 + p * 32));
    u8* a = audio::aram::hostPtr(0, 0x100000);
    // The top byte of a multiplicative hash gives scattered but repeatable data, so runs can be
    // compared.
    for (u32 i = 0; i < 0x100000; ++i) a[i] = u8(i * 2654435761u >> 24);
    for (u32 v = 0; v < 64; ++v) {
        const u32 b = kVoices + 384 * v;
        wr16(b, 1);
        wr16(b + 4, u16(0x0C00 + v * 37));  // pitches around 0.75, interpolated
        wr16(b + 8, 1);
        wr16(b + 0x0E, 40);
        // Spreads the sample formats over the voices: 22 of type 16, 21 each of types 9 and 5.
        wr16(b + 0x100, v % 3 == 0 ? 16 : v % 3 == 1 ? 9 : 5);
        // Without the loop, voices would reach their end during a long run and the mix would get
        // cheaper.
        wr16(b + 0x102, 1);  // looping
        wr32(b + 0x114, 0x8000);
        wr32(b + 0x118, 0x1000 * v);
        wr16(b + 0x108, 0x20 | 8);  // 8-tap FIR and IIR
        for (u32 k = 0; k < 8; ++k) wr16(b + 0x120 + 2 * k, 0x0800);
        wr16(b + 0x148, 0x3000);
        wr16(b + 0x14A, 0x1000);
        static const u16 buses[] = {0x0D00, 0x0D60, 0x09A0, 0x0F40, 0x0B00, 0x0DC0};
        for (u32 k = 0; k < 2; ++k) {
            const u32 m = b + 0x10 + 8 * k;
            // Consecutive entries, so the two mixers of a voice feed different buses.
            wr16(m, buses[(v + k) % 6]);
            wr16(m + 2, 0x3000);
            wr16(m + 4, 0x1000);
            wr16(m + 6, u16((10 + k) << 8));
        }
    }
    wr16(kFx, 1);
    wr16(kFx + 2, 8);
    wr32(kFx + 4, kRing);
    wr16(kFx + 8, 0x0D00);
    wr16(kFx + 10, 0x2000);
    for (u32 t = 0; t < 8; ++t) wr16(kFx + 16 + 2 * t, 0x1000);
    const u32 setup[5] = {0x81000040u, kVoices, kInterp, 0, kFx};
    audio::dsp::runCommandList(setup, 5);
}

void BM_MixFiveMillisecondsOf64Voices(benchmark::State& state) {
    prepare();
    double seconds = 0;
    for (auto _ : state) {
        // Asks for two sub-frames at level 0x1000, matched by the two mixFrame calls below.
        const u32 frame[3] = {0x82021000u, kLeft, kRight};
        const auto t0 = std::chrono::steady_clock::now();
        audio::dsp::runCommandList(frame, 3);
        audio::dsp::mixFrame();
        audio::dsp::mixFrame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // This offset is the start of the left output at kLeft.
        benchmark::DoNotOptimize(g_mem[0x120000]);
    }
    // Each iteration makes 160 samples, about 4.996 ms; a counter below 1 means faster than real
    // time.
    const double audioSeconds = 160.0 / 32028.46975088968 * double(state.iterations());
    state.counters["fraction_of_real_time"] = seconds / audioSeconds;
}
BENCHMARK(BM_MixFiveMillisecondsOf64Voices)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
