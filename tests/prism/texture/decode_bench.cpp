// Decode throughput per GX format, in bytes of output a second, beside a
// plain copy of the same output size. Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "prism/texture/gx_decode.h"

using namespace prism::texture;

namespace {

constexpr uint32_t kSide = 512;

std::vector<uint8_t> input_for(uint32_t format) {
    std::vector<uint8_t> bytes(prism::gx::tex_buffer_size(format, kSide, kSide, 1));
    std::mt19937 rng(1);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
}

void decode(benchmark::State& state, uint32_t format) {
    const std::vector<uint8_t> in = input_for(format);
    size_t out_bytes = 0;
    for (auto _ : state) {
        ConvertedTexture r =
            convert_texture(format, kSide, kSide, 1, ByteSpan{in.data(), uint32_t(in.size())}, TextureCaps{});
        out_bytes = r.data.size();
        benchmark::DoNotOptimize(r.data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out_bytes));
}

// The yardstick: allocating an RGBA8 output of the same size (left unset, as
// the decoders' is) and one memcpy into it.
void copy_rgba8(benchmark::State& state) {
    const std::vector<uint8_t> in(size_t(kSide) * kSide * 4, 7);
    for (auto _ : state) {
        TextureBytes out(in.size());
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

}  // namespace

BENCHMARK(copy_rgba8);
BENCHMARK_CAPTURE(decode, I4, uint32_t(GX_TF_I4));
BENCHMARK_CAPTURE(decode, I8, uint32_t(GX_TF_I8));
BENCHMARK_CAPTURE(decode, IA4, uint32_t(GX_TF_IA4));
BENCHMARK_CAPTURE(decode, IA8, uint32_t(GX_TF_IA8));
BENCHMARK_CAPTURE(decode, RGB565, uint32_t(GX_TF_RGB565));
BENCHMARK_CAPTURE(decode, RGB5A3, uint32_t(GX_TF_RGB5A3));
BENCHMARK_CAPTURE(decode, RGBA8, uint32_t(GX_TF_RGBA8));
BENCHMARK_CAPTURE(decode, C4, uint32_t(GX_TF_C4));
BENCHMARK_CAPTURE(decode, C8, uint32_t(GX_TF_C8));
BENCHMARK_CAPTURE(decode, C14X2, uint32_t(GX_TF_C14X2));
BENCHMARK_CAPTURE(decode, CMPR, uint32_t(GX_TF_CMPR));
BENCHMARK_CAPTURE(decode, R8_PC, uint32_t(GX_TF_R8_PC));
BENCHMARK_CAPTURE(decode, RG8_PC, uint32_t(GX_TF_RG8_PC));
BENCHMARK_CAPTURE(decode, BC1_PC, uint32_t(GX_TF_BC1_PC));

BENCHMARK_MAIN();
