// The pipeline cache database's costs: configurations loaded per second at
// start (open, prune, load of every row with its checks into the known
// configurations), and the writer's cost per committed batch of upserts.
// Run by hand.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/pipeline_db.h"
#include "tests/prism/pipeline/store_configs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace prism::gfx;
namespace fs = std::filesystem;

prism::pipeline::PipelineDbRequest upsert(uint32_t k) {
    return store_test::upsert_request(store_test::numbered_config(k), k);
}
using store_test::start_bare_cache;

// A database of `rows` configurations, written through the writer.
void fill(const fs::path& db, uint32_t rows) {
    prism::pipeline::reset_pipeline_db();
    prism::pipeline::set_pipeline_db_paths(db, db.parent_path() / "none.db");
    prism::pipeline::open_pipeline_cache_db();
    prism::pipeline::start_pipeline_db_writer();
    for (uint32_t k = 0; k < rows; ++k) prism::pipeline::queue_pipeline_db_request(upsert(k));
    prism::pipeline::stop_pipeline_db_writer();
    prism::pipeline::close_pipeline_cache_db();
}

void BM_LoadAtStart(benchmark::State& state) {
    test_support::TempDir dir("pipeline-db-bench");
    const fs::path db = dir / "pipeline_cache.db";
    const uint32_t rows = static_cast<uint32_t>(state.range(0));
    fill(db, rows);
    uint32_t loaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        start_bare_cache();
        prism::pipeline::reset_pipeline_db();
        prism::pipeline::set_pipeline_db_paths(db, dir / "none.db");
        state.ResumeTiming();
        prism::pipeline::open_pipeline_cache_db();
        prism::pipeline::prune_pipeline_cache();
        loaded = prism::pipeline::load_clear_configs() + prism::pipeline::load_gx_configs();
        state.PauseTiming();
        prism::pipeline::close_pipeline_cache_db();
        prism::pipeline::shutdown_pipeline_cache();
        state.ResumeTiming();
    }
    if (loaded != rows) state.SkipWithError("not every row loaded");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_LoadAtStart)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One batch of `n` upserts handed to the writer and committed.
void BM_WriterBatch(benchmark::State& state) {
    test_support::TempDir dir("pipeline-db-bench");
    start_bare_cache();
    prism::pipeline::reset_pipeline_db();
    prism::pipeline::set_pipeline_db_paths(dir / "pipeline_cache.db", dir / "none.db");
    prism::pipeline::open_pipeline_cache_db();
    prism::pipeline::start_pipeline_db_writer();
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    uint32_t next = 0;
    const prism::pipeline::PipelineDbStats before = prism::pipeline::pipeline_db_stats();
    for (auto _ : state) {
        const uint64_t want = prism::pipeline::pipeline_db_stats().requests_committed + n;
        for (uint32_t i = 0; i < n; ++i) prism::pipeline::queue_pipeline_db_request(upsert(next++));
        while (prism::pipeline::pipeline_db_stats().requests_committed < want) std::this_thread::yield();
    }
    prism::pipeline::stop_pipeline_db_writer();
    const prism::pipeline::PipelineDbStats st = prism::pipeline::pipeline_db_stats();
    const uint64_t batches = st.batches_committed - before.batches_committed;
    state.counters["transactions"] = static_cast<double>(batches);
    state.counters["us_per_transaction"] =
        static_cast<double>(st.write_ns - before.write_ns) / 1e3 / static_cast<double>(std::max<uint64_t>(batches, 1));
    prism::pipeline::close_pipeline_cache_db();
    prism::pipeline::shutdown_pipeline_cache();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_WriterBatch)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
