// Speeds of mods, run by hand:
//   build/none/tests/port/mods/port_mods_bench
// InstallMod200MB: a 200 MB mod (a stored zip made by bsdtar, four files of
// random bytes and a texture) installed from the mod site on loopback TLS:
// the profile page, the download, the checked unpacking, the classification,
// pack.ini and the swap over the pack of the iteration before.
// LooseFileRead: a pack's 64 MiB loose game file read through the provider
// in the game's 32 KiB reads (MB/s); LooseFileReadTwoFiles the same
// alternating between two files, so every read reopens the stream;
// PlainFileRead the same 64 MiB file read with fseek and fread on one open
// stream, the native baseline of LooseFileRead; LooseFileOpen the look-up of
// a disc path in a table of 10,000 files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "port/mods/loose_files.h"
#include "tests/port/mods/mod_site_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace pm = port::mods;
namespace tp = port::texturePacks;

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string out(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&out[i], &v, 8);
    }
    return out;
}

void InstallMod200MB(benchmark::State& state) {
    const test_support::TempDir work("mods-bench");
    mods_test::Files files;
    for (int i = 0; i < 4; ++i)
        files["files/Map/map" + std::to_string(i) + ".szp"] = randomBytes(50u << 20, unsigned(i));
    files["tex1_64x64_00ff00ff00ff00ff_6.png"] = "a picture";
    const std::string zip = mods_test::makeArchive(work.path(), "big.zip", files, "Big", "",
                                                   "--format=zip --options=zip:compression=store");
    files.clear();
    mods_test::ModSite site;
    site.connect();
    site.serve(mods_test::kSite, mods_test::profilePath(900),
               mods_test::profileJson({{"big.zip", "https://files.gamebanana.com/dl/900", (long long)zip.size()}}));
    site.serve(mods_test::kFiles, "/dl/900", zip);
    for (auto _ : state) {
        pm::startInstall(900, "Big");
        if (!mods_test::waitInstalled(600000) || pm::installStatus().state != pm::kInstallDone) {
            state.SkipWithError(pm::installStatus().message.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(zip.size()));
    state.counters["archive_MB"] = double(zip.size()) / 1e6;
    fs::remove_all(tp::packsDir());
    port::update::testing::clearTestNetwork();
}
BENCHMARK(InstallMod200MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A pack with the files, enabled; the table built.
struct LoosePack {
    explicit LoosePack(const mods_test::Files& files) {
        fs::remove_all(tp::packsDir());
        updater_test::writeTree(tp::packsDir() / "bench" / "files", files);
        test_support::writeText(tp::packsDir() / "bench" / "pack.ini", "files=files\n");
        tp::rebuildLooseFiles({"bench"});
    }
    ~LoosePack() {
        tp::rebuildLooseFiles({});
        fs::remove_all(tp::packsDir());
    }
};

void readAll(benchmark::State& state, const std::vector<port::providers::VirtualFileId>& ids, std::uint32_t size) {
    std::vector<char> buf(32 * 1024);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < size; at += std::uint32_t(buf.size()))
            for (port::providers::VirtualFileId id : ids)
                benchmark::DoNotOptimize(tp::readLooseFile(id, buf.data(), std::int32_t(buf.size()), std::int32_t(at)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(size) * int64_t(ids.size()));
}

void LooseFileRead(benchmark::State& state) {
    const LoosePack pack({{"Map/map2.szp", randomBytes(64u << 20, 1)}});
    readAll(state, {tp::openLooseFile("/Map/map2.szp")}, 64u << 20);
}
BENCHMARK(LooseFileRead)->Unit(benchmark::kMillisecond);

void PlainFileRead(benchmark::State& state) {
    const LoosePack pack({{"Map/map2.szp", randomBytes(64u << 20, 1)}});
    const std::uint32_t size = 64u << 20;
    std::FILE* f = std::fopen((tp::packsDir() / "bench" / "files" / "Map" / "map2.szp").c_str(), "rb");
    std::vector<char> buf(32 * 1024);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < size; at += std::uint32_t(buf.size())) {
            std::fseek(f, long(at), SEEK_SET);
            benchmark::DoNotOptimize(std::fread(buf.data(), 1, buf.size(), f));
        }
    }
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(size));
}
BENCHMARK(PlainFileRead)->Unit(benchmark::kMillisecond);

void LooseFileReadTwoFiles(benchmark::State& state) {
    const LoosePack pack({{"Map/a.szp", randomBytes(16u << 20, 2)}, {"Map/b.szp", randomBytes(16u << 20, 3)}});
    readAll(state, {tp::openLooseFile("/Map/a.szp"), tp::openLooseFile("/Map/b.szp")}, 16u << 20);
}
BENCHMARK(LooseFileReadTwoFiles)->Unit(benchmark::kMillisecond);

void LooseFileOpen(benchmark::State& state) {
    mods_test::Files files;
    for (int i = 0; i < 10000; ++i) files["Map" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".szp"] = "x";
    const LoosePack pack(files);
    int i = 0;
    std::vector<std::string> paths;
    for (int k = 0; k < 10000; ++k)
        paths.push_back("/MAP" + std::to_string(k % 50) + "/File" + std::to_string(k) + ".SZP");
    for (auto _ : state) benchmark::DoNotOptimize(tp::openLooseFile(paths[size_t(i++ % 10000)].c_str()));
}
BENCHMARK(LooseFileOpen);

}  // namespace

BENCHMARK_MAIN();
