// How late guest alarms fire, idle and with every core busy: the median and
// 99th percentile of (guest handler entry - due time), through the whole
// path an OSSetAlarm takes (armAlarm, the timer thread, the interrupt queue,
// the generation check, the guest handler). A benchmark, not a test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/os/os.h"
#include "src/recomp/console/sched/sched.h"
#include "src/recomp/module_abi.h"

namespace {

using namespace recomp;

constexpr u32 kAlarm = 0x80220000, kHandler = 0x80011000;
std::atomic<s64> g_fired{0};

void fnHandler(Ctx&) { g_fired.store(hostNanos()); }

void installModule() {
    static const FuncEntry funcs[] = {{kHandler, fnHandler}};
    static GameModule mod{kModuleAbiVersion, "GQVE01", funcs, 1, nullptr, 0, nullptr, 0, nullptr};
    setGameModule(&mod);
}

void measure(benchmark::State& state, bool loaded) {
    u8* mem = allocGuestMemory();
    std::memset(mem, 0, kMem1Size);
    initTimeBase();
    installModule();
    Ctx irq;
    irq.r[1] = 0x80FF0000u - 8;
    sched::setTemplateCtx(irq, 0x80FF0000u - 8);
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    if (loaded)
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            load.emplace_back([&] {
                volatile unsigned x = 0;
                while (!stop.load(std::memory_order_relaxed)) x = x + 1;
            });
    constexpr u64 kTicks = 40500000 / 500;  // 2 ms
    std::vector<double> lateUs;
    for (auto _ : state) {
        g_fired.store(0);
        const s64 due = hostNanos() + 2000000;
        recomp::os::armAlarm(kAlarm, kTicks, kHandler, 0);
        while (!g_fired.load()) std::this_thread::yield();
        lateUs.push_back(static_cast<double>(g_fired.load() - due) / 1000.0);
    }
    stop = true;
    for (auto& t : load) t.join();
    std::sort(lateUs.begin(), lateUs.end());
    if (!lateUs.empty()) {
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
