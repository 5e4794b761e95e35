// A map load as the window's thread builds it: 20 rooms (each a Yay0 room
// archive of a room model and 30 furniture models) and a furniture table of
// 600 rows in a Yaz0 map archive, on a disc image read through prism's DVD
// layer, the rooms from a room table in guest memory. The request's 620
// entries are handed over and dropped each time. Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "port/viewer/maps.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/viewer/viewer.h"
#include "tests/port/viewer/fixture_disc.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp::viewer;
using recomp::u32;

constexpr int kMap = 12, kRooms = 20;

bool setUp() {
    static test_support::TempDir dir("viewer-maps-bench");
    const std::string image = (dir.path() / "maps.iso").string();
    std::vector<disctest::TestFile> files = viewertest::treeFiles(VIEWER_BENCH_MAP_DIR);
    std::uint64_t size = 0x100000;
    for (const auto& f : files) size += (f.data.size() + 0x8000) & ~std::uint64_t(0x7FFF);
    test_support::writeBytes(image,
                             disctest::writeGcm("GQVE01", disctest::makeDol(1, 0x400, 0x200), files, size).bytes);
    if (!prism::dvd::open_disc(image.c_str()) || !recomp::allocGuestMemory()) return false;
    // The room table: map 12's record, its name list and the names.
    const u32 table = 0x802FF218, record = 0x80400000, names = record + 8;
    u32 text = names + 4 * kRooms;
    recomp::wr32(table + 4 * kMap, record);
    recomp::wr32(record, u32(kRooms) << 24);
    recomp::wr32(record + 4, names);
    for (int r = 0; r < kRooms; ++r) {
        char path[32];
        std::snprintf(path, sizeof path, "/Map/map12/r%02d.arc", r);
        recomp::wr32(names + 4 * u32(r), text);
        for (const char* p = path;; ++p) {
            recomp::wr8(text++, recomp::u8(*p));
            if (!*p) break;
        }
    }
    return true;
}

void BM_MapLoadBuild(benchmark::State& state) {
    static const bool ready = setUp();
    if (!ready) {
        state.SkipWithError("the disc did not open");
        return;
    }
    std::size_t entries = 0;
    for (auto _ : state) {
        loadMap(kMap, -1);
        ViewerRequest r;
        takeRequest(r);
        entries = r.entries.size();
    }
    state.counters["entries"] = double(entries);
    if (entries != 620) state.SkipWithError("not every piece was found");
}
BENCHMARK(BM_MapLoadBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
