// The post-process chain's cost per frame at 1280 x 720 on the CPU device
// (Dawn on Mesa's lavapipe): the 14-pass CRT chain (composite signal with the
// display copy), the 9-pass RGB tube, and the one-pass display-copy filter
// that runs whenever the game's copy filter is not the identity; for
// comparison the frame without a chain (the target's clear alone) and a
// one-pass copy (what the plain present blit costs). Each iteration encodes,
// submits and waits until the device has finished.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "port/crt/crt.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/postfx.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/postfx_rig.h"

namespace {

using namespace port::crt;
namespace postfx = prism::gfx::postfx;

constexpr uint32_t kW = 1280, kH = 720;
const DisplayCopy kDeflicker{{8, 8, 10, 12, 10, 8, 8}, 1, 480};

void setChain(int lines, bool copy, int signal) {
    Section c;
    applySignalDefaults(c, signal);
    const Block block = frameBlock(c, lines < 0 ? 480 : lines, displayCopyWeights(kDeflicker), 3, 1.0);
    postfx::set_user_uniforms(&block, sizeof block);
    const auto passes = chainPasses(lines, copy, signal != 0);
    postfx::set_chain(shaderText().c_str(), passes.data(), passes.size());
}

void frames(benchmark::State& state) {
    const float vp[4] = {0, 0, float(kW), float(kH)};
    prism::test::run_chain(kW, kH, vp, false);  // the compile, outside the timing
    for (auto _ : state) prism::test::run_chain(kW, kH, vp, false);
    state.counters["passes"] = double(postfx::held_chain().passes.size());
}

void BM_NoChain(benchmark::State& state) {
    postfx::set_chain(nullptr, nullptr, 0);
    frames(state);
}
BENCHMARK(BM_NoChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the plain present blit costs: one bilinear read a pixel.
void BM_OnePassCopy(benchmark::State& state) {
    static const std::string text = shaderText() +
                                    "@fragment fn plain_copy(in : PrismPostFxVertex) -> @location(0) vec4f {\n"
                                    "  return vec4f(sample0(in.uv), 1.0);\n}\n";
    postfx::PostFxPassDesc d;
    d.entry = "plain_copy";
    d.input_count = 1;
    postfx::set_chain(text.c_str(), &d, 1);
    frames(state);
}
BENCHMARK(BM_OnePassCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayCopyFilter(benchmark::State& state) {
    setChain(-1, true, 0);
    frames(state);
}
BENCHMARK(BM_DisplayCopyFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrtRgb(benchmark::State& state) {
    setChain(480, false, 0);
    frames(state);
}
BENCHMARK(BM_CrtRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrtCompositeWithDisplayCopy(benchmark::State& state) {
    setChain(480, true, 2);
    frames(state);
}
BENCHMARK(BM_CrtCompositeWithDisplayCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrtRfWithDisplayCopy(benchmark::State& state) {
    setChain(480, true, 3);
    frames(state);
}
BENCHMARK(BM_CrtRfWithDisplayCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!prism::test::bring_up(prism::gfx::gpu::kBackendVulkan, kW, kH)) return 1;
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u) >> 24);
    prism::test::put_frame_buffer({kW, kH, px});
    benchmark::RunSpecifiedBenchmarks();
    postfx::set_chain(nullptr, nullptr, 0);
    postfx::shutdown();
    prism::test::tear_down();
    return 0;
}
