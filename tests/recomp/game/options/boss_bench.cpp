// The boss driver's cost per game frame on the PAD read: off (no switch),
// and driving player 1 through a fight of map 10 with the boss, a held
// minion and `range` other noted ghosts; each iteration also counts the
// game frame (the cutscene skip's step, see recomp_skip_bench). Run by hand,
// not by CTest.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/options/boss.h"
#include "src/recomp/game/options/skip.h"

namespace {

using namespace recomp;
using prism::pad::HostPadStatus;

void wrf(u32 a, float v) { wr32(a, std::bit_cast<u32>(v)); }

void ghost(u32 n, const char* name, float z, u32 state, bool held) {
    const u32 actor = 0x80710000 + n * 0x2000, thought = actor + 0x400, strategy = actor + 0x1000;
    const u32 nameAt = 0x80702000 + n * 32, type = 10 + n;
    std::memcpy(hostp(nameAt), name, std::strlen(name) + 1);
    wr32(0x8033B590 + type * 28 + 24, nameAt);
    wr32(actor + 0x3C, type);
    wrf(actor + 0x4C, z);
    wr32(thought + 0x800, strategy);
    wr32(thought + 0x808, actor);
    wr32(thought + 0x950, held ? 0 : 0xFFFFFFFFu);
    wr16(strategy + 0xE, state);
    if (held) wr32(strategy + 0x14, actor);
    boss::noteThought(thought);
}

void BM_BossDrivePad(benchmark::State& state) {
    if (!allocGuestMemory()) {
        state.SkipWithError("no guest memory");
        return;
    }
    std::memset(hostp(0x80700000), 0, 0x80000);
    const bool on = state.range(0) >= 0;
    if (on) setenv("QV_BOSS_DRIVE", "1", 1);
    else unsetenv("QV_BOSS_DRIVE");
    boss::resetForTest();
    wr32(0x804D80C8, 10);
    wr32(0x803D48A0, 0x80700000);
    wrf(0x80700000 + 0xF50, -1.0f);
    ghost(0, "bbaby", -300, 1, false);
    ghost(1, "babyball", -40, 5, true);
    for (u32 i = 0; i < static_cast<u32>(state.range(0) > 0 ? state.range(0) : 0); ++i)
        ghost(2 + i, "tellie", -1000, 1, false);
    HostPadStatus st[4];
    for (auto _ : state) {
        boss::drivePad(st, 4);
        benchmark::DoNotOptimize(st[0]);
        skip::onGuestFrame();  // the frame clock: the driver's view is logged every 15th frame
    }
    unsetenv("QV_BOSS_DRIVE");
    boss::resetForTest();
}
BENCHMARK(BM_BossDrivePad)->Arg(-1)->Arg(0)->Arg(30);

}  // namespace

BENCHMARK_MAIN();
