// Generation time and WGSL compile time per module over the fixed corpus of
// two thousand configurations. Run by hand; not a CTest test.
#include <benchmark/benchmark.h>

#include "prism/shader/generator.h"
#include "tests/prism/shader/config_corpus.h"
#include "tests/prism/shader/wgsl_device.h"

using namespace prism;

namespace {

// Built on the first call and kept for the program, so both benchmarks run over the same
// configurations. Each calls it before its timed loop, which keeps the building out of the
// measured time.
const std::vector<command_processor::PipelineConfig>& corpus() {
    static const std::vector<command_processor::PipelineConfig> c = test::valid_corpus(2000, 4242);
    return c;
}

shader::GenerateOptions options() {
    shader::GenerateOptions o;
    o.use_env_dump_dir = false;
    return o;
}

void BM_GenerateModule(benchmark::State& state) {
    const auto& c = corpus();
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        // The index wraps, so with 2000 configurations iteration 2000 takes configuration 0 again.
        const std::string text = shader::generate_wgsl(c[i++ % c.size()].shader, 0, -1, options());
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // An average over the iterations: two modules of 3000 and 5000 bytes give 4000.
    state.counters["bytes_per_module"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}
BENCHMARK(BM_GenerateModule);

void BM_CompileModule(benchmark::State& state) {
    if (!test::shader_device_available()) {
        state.SkipWithError("no WebGPU device");
        return;
    }
    const auto& c = corpus();
    std::vector<std::string> texts;
    // All texts are generated before the timed loop, so only compilation is measured.
    for (const auto& p : c) texts.push_back(shader::generate_wgsl(p.shader, 0, -1, options()));
    size_t i = 0;
    for (auto _ : state) {
        const test::CompileResult r = test::compile_wgsl(texts[i++ % texts.size()]);
        if (!r.created) state.SkipWithError("a module failed to compile");
    }
}
// The fixed count matches the size asked of the corpus, so one run compiles each module once.
BENCHMARK(BM_CompileModule)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
