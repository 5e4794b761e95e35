// Build latency of one GX pipeline on the CPU device through the whole chain
// (WGSL generation, shader module, GX render state, render pipeline), with
// a new shader each time and with a shared module (render state only); and
// resolve_gx_draw with the real builders for a known and a new id. Run
// by hand.
#include <benchmark/benchmark.h>

#include "prism/draw/pipeline_runtime.h"
#include "prism/draw/pipeline_variants.h"
#include "prism/pipeline/gx_pipeline_build.h"
#include "prism/pipeline/pipeline_cache.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/shader/config_corpus.h"

namespace {

using namespace prism;

gfx::RenderTargetLayout bench_layout() {
    gfx::RenderTargetLayout l;
    l.color_count = 1;
    l.color_formats[0] = WGPUTextureFormat_RGBA8Unorm;
    l.depth_format = WGPUTextureFormat_Depth32Float;
    gfx::rehash_layout(l);
    return l;
}

bool start(benchmark::State& state) {
    if (!test::bring_up(gfx::gpu::kBackendVulkan) || !draw::install_pipeline_runtime()) {
        state.SkipWithError("no WebGPU device");
        return false;
    }
    return true;
}

void stop() {
    draw::uninstall_pipeline_runtime();
    test::tear_down();
}

void BM_BuildNewShader(benchmark::State& state) {
    if (!start(state)) return;
    const std::vector<command_processor::PipelineConfig> corpus = test::valid_corpus(64, 11);
    const gfx::RenderTargetLayout layout = bench_layout();
    size_t i = 0, failed = 0;
    for (auto _ : state) {
        pipeline::clear_shader_module_cache();
        pipeline::CompiledPipeline p =
            pipeline::build_gx_pipeline(pipeline::gx_pipeline_key(corpus[i++ % corpus.size()], layout));
        failed += p.ok() ? 0 : 1;
    }
    state.counters["failed"] = static_cast<double>(failed);
    stop();
}
BENCHMARK(BM_BuildNewShader)->Unit(benchmark::kMillisecond)->Iterations(64);

void BM_BuildRenderStateOnly(benchmark::State& state) {
    if (!start(state)) return;
    command_processor::PipelineConfig config = test::base_pipeline_config();
    const gfx::RenderTargetLayout layout = bench_layout();
    pipeline::build_gx_pipeline(pipeline::gx_pipeline_key(config, layout));  // the module is made once
    uint32_t n = 0;
    for (auto _ : state) {
        config.depth_func = n % 8;
        config.blend_mode = 1;
        config.blend_src = (n / 8) % 8;
        config.blend_dst = (n / 64) % 8;
        ++n;
        benchmark::DoNotOptimize(pipeline::build_gx_pipeline(pipeline::gx_pipeline_key(config, layout)));
    }
    stop();
}
BENCHMARK(BM_BuildRenderStateOnly)->Unit(benchmark::kMillisecond)->Iterations(128);

void BM_ResolveKnownWithDeviceBuilds(benchmark::State& state) {
    if (!start(state)) return;
    const command_processor::PipelineConfig config = test::base_pipeline_config();
    const gfx::RenderTargetLayout layout = bench_layout();
    pipeline::CompiledPipeline p;
    pipeline::lookup_pipeline(draw::resolve_gx_draw(config, layout), p, "bench");
    for (auto _ : state) benchmark::DoNotOptimize(draw::resolve_gx_draw(config, layout));
    stop();
}
BENCHMARK(BM_ResolveKnownWithDeviceBuilds);

// A new id is only queued on the recording side; the workers build behind.
void BM_ResolveNewWithDeviceBuilds(benchmark::State& state) {
    if (!start(state)) return;
    command_processor::PipelineConfig config = test::base_pipeline_config();
    const gfx::RenderTargetLayout layout = bench_layout();
    uint32_t n = 0;
    for (auto _ : state) {
        config.depth_func = n % 8;
        config.blend_src = (n / 8) % 8;
        config.blend_dst = (n / 64) % 8;
        config.cull_mode = (n / 512) % 3;
        ++n;
        benchmark::DoNotOptimize(draw::resolve_gx_draw(config, layout));
    }
    stop();
}
BENCHMARK(BM_ResolveNewWithDeviceBuilds)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
