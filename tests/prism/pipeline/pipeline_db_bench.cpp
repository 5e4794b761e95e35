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

PipelineDbRequest upsert(uint32_t k) { return store_test::upsert_request(store_test::numbered_config(k), k); }
using store_test::start_bare_cache;

// A database of `rows` configurations, written through the writer.
void fill(const fs::path& db, uint32_t rows) {
    reset_pipeline_db();
    set_pipeline_db_paths(db, db.parent_path() / "none.db");
    open_pipeline_cache_db();
    start_pipeline_db_writer();
    for (uint32_t k = 0; k < rows; ++k) queue_pipeline_db_request(upsert(k));
    stop_pipeline_db_writer();
    close_pipeline_cache_db();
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
        reset_pipeline_db();
        set_pipeline_db_paths(db, dir / "none.db");
        state.ResumeTiming();
        open_pipeline_cache_db();
        prune_pipeline_cache();
        loaded = load_clear_configs() + load_gx_configs();
        state.PauseTiming();
        close_pipeline_cache_db();
        shutdown_pipeline_cache();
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
    reset_pipeline_db();
    set_pipeline_db_paths(dir / "pipeline_cache.db", dir / "none.db");
    open_pipeline_cache_db();
    start_pipeline_db_writer();
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    uint32_t next = 0;
    const PipelineDbStats before = pipeline_db_stats();
    for (auto _ : state) {
        const uint64_t want = pipeline_db_stats().requests_committed + n;
        for (uint32_t i = 0; i < n; ++i) queue_pipeline_db_request(upsert(next++));
        while (pipeline_db_stats().requests_committed < want) std::this_thread::yield();
    }
    stop_pipeline_db_writer();
    const PipelineDbStats st = pipeline_db_stats();
    const uint64_t batches = st.batches_committed - before.batches_committed;
    state.counters["transactions"] = static_cast<double>(batches);
    state.counters["us_per_transaction"] =
        static_cast<double>(st.write_ns - before.write_ns) / 1e3 / static_cast<double>(std::max<uint64_t>(batches, 1));
    close_pipeline_cache_db();
    shutdown_pipeline_cache();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_WriterBatch)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
