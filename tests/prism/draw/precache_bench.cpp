// How long the known pipelines take to build before the game's first frame,
// on the CPU device: the pipeline cache starts with 200 known
// configurations (as from its database or the precache list) and builds them
// all on its workers, with a cold blob cache (every shader and pipeline
// compiled by the driver) and a warm one (the driver's blobs of a previous
// start loaded). Each run brings up a new device. Run by hand.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "prism/gfx/gpu.h"
#include "prism/gx_startup/gx_startup.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/platform/folders.h"
#include "prism/store/blob_cache.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/shader/config_corpus.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace prism::gfx;

// One start: seconds until every known pipeline is built; the blob cache's
// loads and misses of that start.
double build_known(const std::vector<prism::command_processor::PipelineConfig>& corpus, uint32_t& loaded,
                   uint32_t& missed) {
    prism::store::blob_cache::reset();
    if (!prism::test::bring_up(prism::gfx::gpu::kBackendVulkan)) return -1;
    prism::gx_startup::start_gx_graphics();
    for (size_t i = 0; i < corpus.size(); ++i)
        prism::pipeline::note_config_used(prism::pipeline::gx_pipeline_key(corpus[i]), static_cast<uint32_t>(i), false);
    prism::pipeline::set_pipeline_boost(true);  // as the preparation screen does
    const auto t0 = std::chrono::steady_clock::now();
    prism::pipeline::pipeline_cache_begin_frame();
    while (prism::pipeline::pipelines_pending() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const prism::store::blob_cache::Stats st = prism::store::blob_cache::get_stats();
    loaded = st.loaded;
    missed = st.missed;
    prism::gx_startup::stop_gx_graphics();
    prism::test::tear_down();
    return s;
}

void BM_KnownPipelinesBeforeTheFirstFrame(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    const std::vector<prism::command_processor::PipelineConfig> corpus = prism::test::valid_corpus(200, 11);
    uint32_t loaded = 0, missed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::TempDir caches("precache-bench");
        prism::platform::set_cache_dir(caches.path().string());
        if (warm && build_known(corpus, loaded, missed) < 0) {
            state.SkipWithError("no WebGPU device");
            return;
        }
        const double s = build_known(corpus, loaded, missed);
        if (s < 0) {
            state.SkipWithError("no WebGPU device");
            return;
        }
        state.SetIterationTime(s);
        state.ResumeTiming();
    }
    state.counters["blobs_loaded"] = loaded;
    state.counters["blobs_missed"] = missed;
    state.counters["pipelines"] = static_cast<double>(corpus.size());
}
BENCHMARK(BM_KnownPipelinesBeforeTheFirstFrame)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
