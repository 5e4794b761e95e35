// How late guest alarms fire, idle and with every core busy: the median and
// 99th percentile of (handler time - due time). A benchmark, not a test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "recomp/host_clock.h"
#include "recomp/memory.h"
#include "recomp/sched/sched.h"

namespace {

using namespace recomp;

// Each pass arms one alarm, waits for its handler and records the lateness in microseconds, so
// alarms never overlap and one pass cannot delay the next.
void measure(benchmark::State& state, bool loaded) {
    allocGuestMemory();
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    if (loaded)
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            load.emplace_back([&] {
                // volatile keeps the compiler from removing a loop whose result nobody reads.
                volatile unsigned x = 0;
                while (!stop.load(std::memory_order_relaxed)) x = x + 1;
            });
    std::vector<double> lateUs;
    for (auto _ : state) {
        std::atomic<s64> fired{0};
        const double delay = 0.002;
        // Taken before the alarm is armed, so the cost of arming it counts as lateness; 0.002 s
        // adds 2,000,000 ns.
        const s64 due = hostNanos() + static_cast<s64>(delay * 1e9);
        // The handler writes to a local by reference, so the pass must not end before fired is
        // nonzero.
        sched::runAfter(delay, [&](Ctx&) { fired.store(hostNanos()); });
        while (!fired.load()) std::this_thread::yield();
        lateUs.push_back(static_cast<double>(fired.load() - due) / 1000.0);
    }
    // Must come before the joins, since the load threads spin until they see it.
    stop = true;
    for (auto& t : load) t.join();
    std::sort(lateUs.begin(), lateUs.end());
    if (!lateUs.empty()) {
        // With 300 sorted samples the median is index 150 and the 99th percentile index 297.
        state.counters["median_us"] = lateUs[lateUs.size() / 2];
        state.counters["p99_us"] = lateUs[std::min(lateUs.size() - 1, lateUs.size() * 99 / 100)];
    }
}

void BM_AlarmLatencyIdle(benchmark::State& s) { measure(s, false); }
void BM_AlarmLatencyLoaded(benchmark::State& s) { measure(s, true); }
BENCHMARK(BM_AlarmLatencyIdle)->Iterations(300)->UseRealTime();
BENCHMARK(BM_AlarmLatencyLoaded)->Iterations(300)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
