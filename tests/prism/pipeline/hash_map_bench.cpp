// The pipeline cache's maps with the standard containers and with Abseil's
// flat ones: a draw's look-up of a built pipeline by id (the hot path at
// record time), and filling the known configurations at start (every row of
// the database). Keys are XXH3 hashes of real configurations, as in the
// cache. Run by hand; it decides whether the cache changes containers.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "prism/pipeline/pipeline_cache.h"
#include "tests/prism/shader/config_corpus.h"

namespace {

using prism::pipeline::KnownConfig;

// What a built entry holds: two pipeline handles.
struct Built {
    void* main = nullptr;
    void* alpha = nullptr;
};

const std::vector<prism::command_processor::PipelineConfig>& corpus() {
    static const std::vector<prism::command_processor::PipelineConfig> c = prism::test::valid_corpus(10000, 5);
    return c;
}

std::vector<uint64_t> keys(size_t n) {
    std::vector<uint64_t> k;
    for (size_t i = 0; i < n; ++i) k.push_back(XXH3_64bits(&corpus()[i], sizeof(corpus()[i])));
    return k;
}

// Looks up ids of the map in a shuffled order, as a frame's draws do.
template <class Map>
void BM_LookUpBuilt(benchmark::State& state) {
    const std::vector<uint64_t> k = keys(static_cast<size_t>(state.range(0)));
    Map map;
    for (uint64_t key : k) map[key] = Built{&map, &map};
    std::vector<uint64_t> order = k;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(1));
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(order[i]);
        benchmark::DoNotOptimize(it->second.main);
        if (++i == order.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_LookUpBuilt, std::unordered_map<uint64_t, Built>)->Arg(1000)->Arg(10000);
BENCHMARK_TEMPLATE(BM_LookUpBuilt, absl::flat_hash_map<uint64_t, Built>)->Arg(1000)->Arg(10000);

// Fills the known configurations from rows, each a copy of a configuration.
template <class Map>
void BM_FillKnown(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<uint64_t> k = keys(n);
    for (auto _ : state) {
        Map map;
        for (size_t i = 0; i < n; ++i) map.emplace(k[i], KnownConfig{prism::pipeline::gx_pipeline_key(corpus()[i]), 0});
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK_TEMPLATE(BM_FillKnown, std::unordered_map<uint64_t, KnownConfig>)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FillKnown, absl::flat_hash_map<uint64_t, KnownConfig>)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
