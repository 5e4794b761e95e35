// The Umbravale overlay's costs, run by hand (not by CTest):
//
//   cmake --build build/<dir> --target port_umbravale_bench
//   build/<dir>/tests/port/umbravale/port_umbravale_bench
//
// OverlayBuild: the whole build from the two test discs (the archives of
// tests/port/setup/umbravale_discs.py on GameCube images), into a folder
// that is replaced each time. ServeRead: a served 8 MiB file read in 64 KiB
// pieces through the provider, through the DVD layer's dispatch, and by a
// plain copy of the same pieces (the floor).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "port/app/runtime_hooks.h"
#include "port/setup/disc_image.h"
#include "port/setup/testing.h"
#include "port/setup/umbravale_overlay.h"
#include "port/umbravale/testing.h"
#include "port/umbravale/umbravale.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/dvd/hle_dvd.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/support/shell_command.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// Keys are paths relative to `dir` without a leading slash: below fixture/usa, the file
// Map/map2.szp is keyed "Map/map2.szp". The map is sorted, so makeGcm is given the files in the
// same order whatever order the directory walk yields.
Files treeOf(const fs::path& dir) {
    Files out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = setuptest::readBytes(e.path());
    return out;
}

// `ok` stays false when the fixture script fails or either image does not open, and the benchmark
// must check it before using the images. `dir` is declared first, so it is destroyed last, after
// the images opened from files inside it.
struct Discs {
    setuptest::TempDir dir{"umbravale-bench"};
    setup::DiscImage usa, eu;
    bool ok = false;
    Discs() {
        const fs::path fixture = dir / "fixture";
        if (test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/setup/umbravale_discs.py' write '" +
                                     fixture.string() + "'")
                .code != 0)
            return;
        setuptest::writeBytes(dir / "usa.iso",
                              setuptest::makeGcm(setuptest::makeDol("game USA!"), treeOf(fixture / "usa"), {"GQVE01"}));
        setuptest::writeBytes(dir / "eu.iso",
                              setuptest::makeGcm(setuptest::makeDol("game EUR!"), treeOf(fixture / "eu"), {"GQVP01"}));
        ok = setup::testing::DiscImageAccess::open(usa, (dir / "usa.iso").string(), setuptest::markerIdentify) &&
             setup::testing::DiscImageAccess::open(eu, (dir / "eu.iso").string(), setuptest::markerIdentify);
    }
};

void OverlayBuild(benchmark::State& state) {
    // Static, because the benchmark library may call this function several times to settle on an
    // iteration count; the discs are then written once, and outside the timed loop.
    static Discs discs;
    if (!discs.ok) return state.SkipWithError("no test discs");
    const fs::path folder = discs.dir / "data" / "umbravale";
    std::string message;
    // The first round builds into a folder that does not exist yet, later rounds over the result
    // of the one before. A failed build ends the benchmark with the builder's own message.
    for (auto _ : state)
        if (!setup::buildUmbravaleOverlay(discs.usa, discs.eu, folder, message))
            return state.SkipWithError(message.c_str());
    // Counted after the loop, so walking the folder is not part of the measured time.
    std::uint64_t bytes = 0;
    for (auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) bytes += e.file_size();
    state.counters["overlay_bytes"] = double(bytes);
}
BENCHMARK(OverlayBuild)->Unit(benchmark::kMillisecond);

// 8388608 bytes in pieces of 65536 make 128 reads for one iteration. The file size must stay a
// multiple of the piece: the plain copy takes a full piece each time and would otherwise run past
// the end of its source.
constexpr std::uint32_t kFileSize = 8u << 20, kPiece = 64u << 10;

// The lab file of a USA game with the bonus data in place, 8 MiB of it.
recomp::dvd::VirtualFileId servedFile() {
    // The lambda runs on the first call alone, so the three variants of ServeRead share one file
    // and one id. The folder inside it is static too and lasts beyond the call, while the reads go
    // on.
    static const recomp::dvd::VirtualFileId id = [] {
        static setuptest::TempDir dir("umbravale-serve");
        port::connectRuntime();
        recomp::allocGuestMemory();
        setenv("QV_UB_OVERLAY", dir.path().c_str(), 1);
        port::umbravale::testing::reset();
        recomp::ver::current().crossDataReady = true;
        // The lab file's name and the [always] mark on one line are what make a manifest count as
        // current.
        setuptest::writeBytes(dir / "manifest.txt", "/Event/event08.szp -> Event/event08.szp [always]\n");
        std::string data(kFileSize, '\0');
        // The fixed seed gives the same bytes on each run.
        std::mt19937 rng(1);
        for (char& c : data) c = char(rng());
        setuptest::writeBytes(dir / "Event" / "event08.szp", data);
        return port::umbravale::openOverlayFile("/Event/event08.szp");
    }();
    return id;
}

void ServeRead(benchmark::State& state) {
    const recomp::dvd::VirtualFileId id = servedFile();
    // A negative id means the overlay did not take the path.
    if (id < 0) return state.SkipWithError("not served");
    std::vector<std::uint8_t> buffer(kPiece);
    // Filling with 7 writes the whole source before timing starts, so the plain copy does not pay
    // for first touching its memory.
    std::vector<std::uint8_t> source(kFileSize, 7);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < kFileSize; at += kPiece) {
            // The choice is made inside the loop for all three ways, so its small cost falls on
            // each of them alike.
            switch (state.range(0)) {
                case 0:
                    benchmark::DoNotOptimize(port::umbravale::readOverlayFile(id, buffer.data(), kPiece, at));
                    break;
                case 1:
                    benchmark::DoNotOptimize(recomp::dvd::readVirtualDvdFile(id, buffer.data(), kPiece, at));
                    break;
                default:
                    std::memcpy(buffer.data(), source.data() + at, kPiece);
                    break;
            }
            // Makes the compiler treat the buffer as read, since nothing else uses the copied
            // bytes.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFileSize);
    state.SetLabel(state.range(0) == 0 ? "provider" : state.range(0) == 1 ? "DVD dispatch" : "plain copy");
}
// The argument picks the way of reading: 0 the provider, 1 the DVD dispatch, 2 the plain copy
// through the switch's default.
BENCHMARK(ServeRead)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
