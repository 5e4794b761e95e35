// Cost of one stream-pointer check, as the draw path makes it per array and
// per texture: a guest pointer, and a host copy among N trusted ranges.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "prism/gx/guest_window.h"

namespace {

using namespace prism::gx;

void BM_CheckGuestPointer(benchmark::State& state) {
    std::vector<uint8_t> guest(1 << 20);
    set_guest_window(guest.data(), guest.size());
    const uint8_t* p = guest.data() + 4096;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(guest_range_ok(p, 1024));
    }
    set_guest_window(nullptr, 0);
}

void BM_CheckTrustedCopy(benchmark::State& state) {
    std::vector<uint8_t> guest(1 << 20);
    set_guest_window(guest.data(), guest.size());
    std::vector<std::unique_ptr<uint8_t[]>> copies;
    std::vector<TrustedHostRange> trust;
    for (int64_t i = 0; i < state.range(0); ++i) {
        copies.emplace_back(new uint8_t[256]);
        trust.emplace_back(copies.back().get(), 256);
    }
    size_t i = 0;
    for (auto _ : state) {
        const uint8_t* p = copies[i].get() + 16;
        i = i + 1 == copies.size() ? 0 : i + 1;
        benchmark::DoNotOptimize(guest_range_ok(p, 128));
    }
    trust.clear();
    set_guest_window(nullptr, 0);
}

}  // namespace

BENCHMARK(BM_CheckGuestPointer);
BENCHMARK(BM_CheckTrustedCopy)->Arg(1)->Arg(64)->Arg(4096);
