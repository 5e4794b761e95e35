// The player models' cost at game start, run by hand (not by CTest):
//
//   cmake --build build/<dir> --target recomp_player_models_bench
//   build/<dir>/tests/recomp/game/unused_content/recomp_player_models_bench
//
// GameStart: the registry set-up of the player's entry with the early model
// and play as Brann on, from nothing (the archives read from files, Yaz0 and
// Yay0 decoded, both models built and prepared), on the fixture writer's
// player-sized models (24 textures of 96x96, 40 materials; about 440 KiB
// each). EarlyCopyOnly: the early copy alone, its file already read. The
// game's preparation is a stand-in that turns offsets into addresses.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "port/app/model_bridge.h"
#include "port/archive/rarc.h"
#include "port/base/settings.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/unused_content/early_model.h"
#include "src/recomp/game/unused_content/play_as_brann.h"
#include "src/recomp/module_abi.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

using namespace recomp;
namespace fs = std::filesystem;

namespace {

constexpr u32 kRetail = 0x80400000, kEntry = earlyModel::kRegistry;
fs::path g_folder;
std::vector<u8> g_retail;

void relocate(u32 m) {
    for (u32 f : {48u, 56u, 96u, 104u, 108u}) wr32(m + f, rd32(m + f) + m);
    for (u32 t = 0, n = rd16(m + 32); t < n; ++t) wr32(rd32(m + 96) + 4 * t, rd32(rd32(m + 96) + 4 * t) + m);
    wr32(m + 72, rd32(m + 72) | 0x80000000u);
}
void prepare(Ctx& c) { relocate(c.r[3]); }
void setUp(Ctx&) {}

const SymEntry kSyms[] = {{"fn_80061B40", 0x80061B40}, {"fn_80061C94", 0x80061C94}};
const FuncEntry kFuncs[] = {{0x80061B40, prepare}, {0x80061C94, setUp}};
GameModule g_module{kModuleAbiVersion, "GQVE01", kFuncs, 2, kSyms, 2, kFuncs, 2, nullptr};

void setUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    static test_support::TempDir tmp("player-models-bench");
    g_folder = tmp.path();
    test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/restored/model_fixtures.py' write '" +
                             g_folder.string() + "' big");
    g_retail = test_support::readBytes(g_folder / "model" / "ollo.mdl");
    allocGuestMemory();
    setGameModule(&g_module);
    port::settings().enhancements.early_ollo = true;
    port::settings().unused2.play_as_brann = true;
    port::connectModels();
    port::archive::DiscFileCalls calls;
    calls.open = [](void*, const char* p, void** file, uint32_t* length) {
        auto* b = new std::vector<u8>(test_support::readBytes(g_folder / (p + 1)));
        *file = b;
        *length = uint32_t(b->size());
        return true;
    };
    calls.read = [](void*, void* file, void* dst, int32_t length, int32_t offset, int32_t) {
        std::memcpy(dst, static_cast<std::vector<u8>*>(file)->data() + offset, size_t(length));
        return length;
    };
    calls.close = [](void*, void* file) { delete static_cast<std::vector<u8>*>(file); };
    port::archive::setDiscFileCalls(calls);
}

void loadRetail() {
    std::memcpy(hostp(kRetail), g_retail.data(), g_retail.size());
    relocate(kRetail);
    wr32(kEntry + 8, kRetail);
}

void registrySetUp() {
    Ctx c{};
    c.r[4] = kEntry;
    hleLookup("fn_80061C94")(c);
}

// Brann's copies live in the extra guest memory, which is never given back:
// a fixed count of runs keeps within it.
void GameStart(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        state.PauseTiming();
        earlyModel::detail::resetForTest();
        brann::detail::resetForTest();
        loadRetail();
        state.ResumeTiming();
        registrySetUp();
        if (!brann::isBrannModel(rd32(kEntry + 8))) state.SkipWithError("no Brann model");
    }
}
BENCHMARK(GameStart)->Unit(benchmark::kMillisecond)->Iterations(8);

void EarlyCopyOnly(benchmark::State& state) {
    setUpOnce();
    port::settings().unused2.play_as_brann = false;
    earlyModel::detail::resetForTest();
    loadRetail();
    registrySetUp();  // reads the file once
    u32 copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        earlyModel::detail::resetForTest();
        earlyModel::hasPlayerSkeleton(kRetail);  // the file is read outside the timing
        state.ResumeTiming();
        Ctx c{};
        copies += earlyModel::build(c, kRetail) != 0;
    }
    if (copies != state.iterations()) state.SkipWithError("no early copy");
    port::settings().unused2.play_as_brann = true;
}
BENCHMARK(EarlyCopyOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
