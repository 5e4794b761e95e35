// The cost of the allocation functions per allocation with the tracker off
// and in each mode; the mode is the process's, so run it once per mode:
//   build/none/tests/port/diagnostics/port_allocation_bench
//   QV_MEM_TRACK=1 build/none/tests/port/diagnostics/port_allocation_bench
//   QV_MEM_TRACK=2 build/none/tests/port/diagnostics/port_allocation_bench
// Each iteration is one allocation and its release; the threaded runs show
// what the tracker's one lock costs under contention.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "port/diagnostics/allocation.h"

namespace {

std::string modeLabel() { return "QV_MEM_TRACK mode " + std::to_string(port::mem::trackingMode()); }

void NewDelete(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        char* p = new char[size];
        benchmark::DoNotOptimize(p);
        delete[] p;
    }
    state.SetLabel(modeLabel());
}
BENCHMARK(NewDelete)->Arg(64)->Arg(4096);
BENCHMARK(NewDelete)->Arg(64)->Threads(8);

void MallocFree(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(64);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetLabel(modeLabel());
}
BENCHMARK(MallocFree);

}  // namespace

int main(int argc, char** argv) {
    // Heap mode records from the point the program starts it.
    port::mem::armHeapRecording();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
