// Cost of resolving a GX pipeline at record time: an id already built, and
// a configuration new to the cache (queued to a worker), and the build of
// one pipeline on the CPU device. Run by hand.
#include <benchmark/benchmark.h>

#include "prism/pipeline/gx_pipeline_build.h"
#include "prism/pipeline/pipeline_cache.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/shader/config_corpus.h"

namespace {

using namespace prism::gfx;

RenderTargetLayout bench_layout() {
    RenderTargetLayout l;
    l.color_count = 1;
    l.color_formats[0] = 22;
    l.depth_format = 39;
    rehash_layout(l);
    return l;
}

void start() {
    prism::pipeline::set_gx_pipeline_factory([](const prism::pipeline::PipelineKey&) {
        return prism::pipeline::CompiledPipeline(
            prism::pipeline::CompiledPipeline::Handle(reinterpret_cast<WGPURenderPipeline>(0x100),
                                                      [](WGPURenderPipeline) {}),
            nullptr);
    });
    prism::pipeline::initialize_pipeline_cache();
}

void BM_ResolveKnown(benchmark::State& state) {
    start();
    prism::command_processor::PipelineConfig config;
    const RenderTargetLayout layout = bench_layout();
    prism::pipeline::CompiledPipeline p;
    prism::pipeline::lookup_pipeline(
        prism::pipeline::resolve_draw_pipeline(prism::pipeline::draw_pipeline_key(config, layout)), p, "draw");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            prism::pipeline::resolve_draw_pipeline(prism::pipeline::draw_pipeline_key(config, layout)));
    prism::pipeline::shutdown_pipeline_cache();
}
BENCHMARK(BM_ResolveKnown);

void BM_ResolveNew(benchmark::State& state) {
    start();
    prism::command_processor::PipelineConfig config;
    RenderTargetLayout layout = bench_layout();
    uint32_t n = 0;
    for (auto _ : state) {
        layout.reserved[0] = static_cast<uint8_t>(++n);  // an id the cache has not seen
        layout.reserved[1] = static_cast<uint8_t>(n >> 8);
        rehash_layout(layout);
        benchmark::DoNotOptimize(
            prism::pipeline::resolve_draw_pipeline(prism::pipeline::draw_pipeline_key(config, layout)));
    }
    prism::pipeline::shutdown_pipeline_cache();
}
BENCHMARK(BM_ResolveNew)->Iterations(20000);

// Build latency of one GX pipeline on the device: WGSL generation, shader
// module creation and the validation round trip (the render-state
// pipeline creation is not installed here, so it ends there).
void BM_BuildOnDevice(benchmark::State& state) {
    if (!prism::test::bring_up(prism::gfx::gpu::kBackendVulkan)) {
        state.SkipWithError("no WebGPU device");
        return;
    }
    const std::vector<prism::command_processor::PipelineConfig> corpus = prism::test::valid_corpus(64, 7);
    const RenderTargetLayout layout = bench_layout();
    size_t i = 0;
    for (auto _ : state) {
        prism::pipeline::clear_shader_module_cache();
        benchmark::DoNotOptimize(
            prism::pipeline::build_gx_pipeline(prism::pipeline::gx_pipeline_key(corpus[i++ % corpus.size()], layout)));
    }
    prism::test::tear_down();
}
BENCHMARK(BM_BuildOnDevice)->Unit(benchmark::kMillisecond)->Iterations(64);

}  // namespace

BENCHMARK_MAIN();
