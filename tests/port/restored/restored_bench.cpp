// The restored maps' costs, run by hand (not by CTest):
//
//   cmake --build build/<dir> --target port_restored_bench
//   build/<dir>/tests/port/restored/port_restored_bench
//
// Map2Rebuild: buildMapArchive2 with both switches on, on a disc map 2 of
// about 4 MiB raw (the fixture's JMP tables with 2,000 enemy rows, plus
// model files of mixed content: zero runs, repeated records and noise),
// stored Yay0-compressed as on the disc. This is what the game's DVD open
// waits for when the key changes. Compress: compressYay0 alone on the same
// raw archive (MB/s of input), and on pure noise and on a repeated text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "port/archive/yay0_compress.h"
#include "port/base/settings.h"
#include "port/restored/map_rebuild.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using port::archive::Bytes;

namespace {

Bytes g_disc;  // the disc's map2.szp

Bytes modelLike(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        switch (rng() % 3) {
            case 0:
                out.insert(out.end(), 64 + rng() % 512, 0);
                break;
            case 1: {
                uint8_t rec[24];
                for (auto& b : rec) b = uint8_t(rng());
                for (unsigned k = 0, m = 4 + rng() % 40; k < m; ++k) {
                    rec[k % 24] ^= uint8_t(k);  // records that differ a little
                    out.insert(out.end(), rec, rec + 24);
                }
                break;
            }
            default:
                for (unsigned k = 0, m = 32 + rng() % 256; k < m; ++k) out.push_back(uint8_t(rng()));
        }
    }
    out.resize(n);
    return out;
}

const Bytes& raw() {
    static const Bytes arc = [] {
        test_support::TempDir tmp("restored-bench");
        test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/restored/map_fixtures.py' write '" +
                                 tmp.path().string() + "'");
        port::archive::Archive a;
        port::archive::parse(a, port::archive::decompress(test_support::readBytes(tmp / "Map" / "map2.szp")));
        // 2,000 enemy rows: the table grows to a retail-like size.
        port::archive::Node* enemies = port::archive::find(a, "jmp/enemyinfo");
        auto t = recomp::unused2::decodeJmp(enemies->data);
        while (t->rows.size() < 2000) t->rows.push_back(t->rows[t->rows.size() % 6]);
        enemies->data = recomp::unused2::encodeJmp(*t);
        for (int i = 0; i < 8; ++i)
            port::archive::replaceFile(a, "model/part" + std::to_string(i) + ".bmd",
                                       modelLike(512 * 1024, unsigned(i)));
        return port::archive::build(a);
    }();
    return arc;
}

void useDisc() {
    g_disc = recomp::unused2::compressYay0(raw());
    port::archive::DiscFileCalls calls;
    calls.open = [](void*, const char* path, void** file, uint32_t* length) {
        if (std::strcmp(path, "/Map/map2.szp") != 0) return false;
        *file = &g_disc;
        *length = uint32_t(g_disc.size());
        return true;
    };
    calls.read = [](void*, void*, void* dst, int32_t length, int32_t offset, int32_t) {
        std::memcpy(dst, g_disc.data() + offset, size_t(length));
        return length;
    };
    calls.close = [](void*, void*) {};
    port::archive::setDiscFileCalls(calls);
}

void BM_Map2Rebuild(benchmark::State& state) {
    useDisc();
    port::settings().unused2.ghost_placements = true;
    port::settings().unused2.extra_zipwraiths = true;
    size_t out = 0;
    for (auto _ : state) {
        const Bytes b = recomp::unused2::buildMapArchive2();
        out = b.size();
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["raw_bytes"] = double(raw().size());
    state.counters["out_bytes"] = double(out);
}
BENCHMARK(BM_Map2Rebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compress(benchmark::State& state) {
    Bytes in;
    if (state.range(0) == 0) in = raw();
    if (state.range(0) == 1) {
        std::mt19937 rng(1);
        in.resize(4 << 20);
        for (auto& b : in) b = uint8_t(rng());
    }
    if (state.range(0) == 2)
        while (in.size() < (4u << 20))
            for (char ch : std::string("the ghost in room 60 ")) in.push_back(uint8_t(ch));
    size_t out = 0;
    for (auto _ : state) {
        const Bytes b = recomp::unused2::compressYay0(in);
        out = b.size();
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(out) / double(in.size());
    state.SetLabel(state.range(0) == 0 ? "map2-like" : state.range(0) == 1 ? "noise" : "repeated text");
}
BENCHMARK(BM_Compress)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
