// A disc catalogue scan of a 2,000-file tree (the fixture tree's ordinary
// files, each a template repeated across 134 folders) on a disc image read
// through prism's DVD layer: the whole scan in the main loop's 12 ms steps,
// its longest step and the slowest single file. Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "port/viewer/archive_entries.h"
#include "port/viewer/catalogue.h"
#include "port/viewer/disc_files.h"
#include "prism/dvd/dvd.h"
#include "tests/port/viewer/fixture_disc.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp::viewer;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 2000;

const char* bigDisc() {
    static test_support::TempDir dir("viewer-bench");
    static const std::string path = [] {
        std::vector<disctest::TestFile> templates;
        for (disctest::TestFile& f : viewertest::treeFiles()) {
            const std::string name = f.path.substr(f.path.rfind('/') + 1);
            // Hostile files and what the listing skips are not part of an ordinary disc.
            if (f.path.rfind("Hostile/", 0) == 0 || f.path.rfind("CVS/", 0) == 0 || name == "readme.txt" ||
                name == "seven.bmd")
                continue;
            templates.push_back({name, std::move(f.data)});
        }
        std::vector<disctest::TestFile> files;
        for (int i = 0; i < kFiles; ++i) {
            char folder[32];
            std::snprintf(folder, sizeof folder, "B%03zu/", std::size_t(i) / templates.size());
            files.push_back({folder + templates[std::size_t(i) % templates.size()].path,
                             templates[std::size_t(i) % templates.size()].data});
        }
        std::uint64_t size = 0x100000;
        for (const auto& f : files) size += (f.data.size() + 0x8000) & ~std::uint64_t(0x7FFF);
        const std::string p = (dir.path() / "big.iso").string();
        test_support::writeBytes(p,
                                 disctest::writeGcm("GQVE01", disctest::makeDol(1, 0x400, 0x200), files, size).bytes);
        return p;
    }();
    return path.c_str();
}

void BM_CatalogueScan(benchmark::State& state) {
    if (!prism::dvd::open_disc(bigDisc())) {
        state.SkipWithError("the disc did not open");
        return;
    }
    double longest = 0, slowestFile = 0;
    std::size_t steps = 0, listed = 0;
    int models = 0;
    for (auto _ : state) {
        DiscCatalogue c;
        steps = 0;
        while (!c.complete) {
            const auto t0 = Clock::now();
            stepCatalogue(c, 12.0);
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            ++steps;
        }
        listed = c.files.size();
        models = c.modelCount;
    }
    // The slowest single file, read and split as a step does.
    DiscCatalogue c;
    listDiscFiles(c, "/", 0);
    for (const std::string& path : c.files) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(archiveEntries(readDiscFile(path)));
        slowestFile = std::max(slowestFile, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    prism::dvd::shutdown();
    state.counters["files"] = double(listed);
    state.counters["models"] = models;
    state.counters["steps"] = double(steps);
    state.counters["longest_step_ms"] = longest;
    state.counters["slowest_file_ms"] = slowestFile;
}
BENCHMARK(BM_CatalogueScan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
