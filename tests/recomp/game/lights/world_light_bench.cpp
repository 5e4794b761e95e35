// The ghost and world lights' cost on the game thread: the ghost-light pass
// over 127 drawn ghosts (and the player), the world-light pass over 512
// burning emitters (candles that merge, torches that do not) with their
// lights ranked by the light pass; and the map lamps' load at a map change
// from an archive with 4000 objects. Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/app/lighting_bridge.h"
#include "port/archive/rarc.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/jmp/jmp.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/lights/ghost_hunt.h"
#include "src/recomp/game/lights/ghost_lights.h"
#include "src/recomp/game/lights/install.h"
#include "src/recomp/game/lights/light_list.h"
#include "src/recomp/game/lights/map_lamps.h"
#include "src/recomp/game/lights/world_effects.h"
#include "src/recomp/game/lights/world_lights.h"

namespace {

using namespace recomp;

lights::LightingSettings enabledSettings() {
    lights::LightingSettings s;
    s.enabled = true;
    return s;
}

void setUp() {
    u8* mem = allocGuestMemory();
    std::memset(mem, 0, kMem1Size);
    lights::install({&enabledSettings, nullptr});
    lights::publishFrameConfig();
    // The view matrix: identity, shifted 500 back.
    const float m[12] = {1, 0, 0, 0, 0, 1, 0, -100, 0, 0, 1, -500};
    for (u32 k = 0; k < 12; ++k) wrf32(0x803A3820 + 396 + 4 * k, m[k]);
}

// 127 ghosts of one type in the actor table, slot 0 left for the player.
std::vector<u32> setUpGhosts() {
    setUp();
    lights::detail::resetGhostLightsForTest();
    wr32(0x804D8C80, 0x80740000);
    wr32(0x80740004, 0x80750000);
    wr16(0x8033B590 + 5 * 28 + 8, 0x0008);
    wr16(0x8033B590 + 5 * 28 + 20, 2);
    wr32(0x80750000 + 5 * 536 + 28, 100);
    wr32(0x804D8750, 128);
    std::vector<u32> ghosts;
    for (u32 i = 1; i < 128; ++i) {
        const u32 a = 0x80800000 + i * 0x400;
        wr32(0x803D48A0 + 4 * i, a);
        wr32(a + 60, 5);
        wr32(a + 64, 0x0200);
        wrf32(a + 68, float(int(i % 16) - 8) * 120);
        wrf32(a + 76, -float(i / 16) * 150);
        wr8(a + 227, 255);
        wr8(a + 228, u8(i * 7));
        wr16(a + 252, 100);
        ghosts.push_back(a);
    }
    return ghosts;
}

void GhostLightPass(benchmark::State& state) {
    const std::vector<u32> ghosts = setUpGhosts();
    Ctx c;
    for (auto _ : state) {
        for (u32 a : ghosts) lights::noteGhostDraw(a, 255);
        lights::ghostLightPass(c);
        benchmark::DoNotOptimize(lights::lightList().count);
        lights::detail::resetLightListForTest();
    }
    state.SetLabel("127 ghosts, 48 lights kept");
}
BENCHMARK(GhostLightPass)->Unit(benchmark::kMicrosecond);

// The ghost-hunt test player's cost per pad read: the nearest of 127 seen
// ghosts, its AI state and the aim's stick.
void GhostHuntPadRead(benchmark::State& state) {
    const std::vector<u32> ghosts = setUpGhosts();
    setenv("QV_GHOST_HUNT", "1", 1);
    lights::detail::resetGhostHuntForTest();
    wr32(0x803D48A0, 0x80710000);  // the player, its vacuum on
    wr32(0x80710000 + 0x1180, 1);
    Ctx c;
    while (lights::ghostFrame() < 160) {
        for (u32 a : ghosts) lights::noteGhostDraw(a, 255);
        lights::ghostLightPass(c);
        lights::detail::resetLightListForTest();
    }
    prism::pad::HostPadStatus pads[4];
    for (auto _ : state) {
        lights::ghostHuntPadStep(pads, 4);
        benchmark::DoNotOptimize(pads[0].stick_y);
    }
    state.SetLabel("127 ghost records");
    unsetenv("QV_GHOST_HUNT");
}
BENCHMARK(GhostHuntPadRead)->Unit(benchmark::kMicrosecond);

void WorldLightPass(benchmark::State& state) {
    setUp();
    lights::detail::resetWorldEffectsForTest();
    lights::detail::resetWorldLightsForTest();
    // Two resources, named by the archive hook's bookkeeping.
    const char* names[2] = {"candle01.pcr", "torch01.pcr"};
    for (u32 r = 0; r < 2; ++r) {
        for (u32 i = 0; names[r][i]; ++i) wr8(0x806D0000 + r * 64 + i, u8(names[r][i]));
    }
    const u32 manager = 0x80680000, end = 0x80681000;
    wr32(0x803D990C + 0xAB4, manager);
    wr32(manager + 0x2A0, end);
    u32 previous = end;
    for (u32 i = 0; i < 512; ++i) {
        const u32 e = 0x80690000 + i * 0x300;
        wr32(previous + 0x20C, e);
        wr32(e + 0x20C, end);
        previous = e;
        wr32(e + 0x74, 10 + i % 5);
        wr16(e + 0xBE, 0x000A);
        wrf32(e + 0x214, float(int(i % 32) - 16) * 100 + float(i % 3) * 20);
        wrf32(e + 0x218, 50);
        wrf32(e + 0x21C, -float(i / 32) * 100);
    }
    // The hooks need the game's routines; the benchmark notes the emitters'
    // sources through the same maps by fetching and creating in place.
    lights::detail::noteEffectForBench(0x806D0000, 0x806E0000);
    lights::detail::noteEffectForBench(0x806D0040, 0x806E0100);
    for (u32 i = 0; i < 512; ++i)
        lights::detail::noteEmitterForBench(0x80690000 + i * 0x300, i % 4 ? 0x806E0000 : 0x806E0100);
    Ctx c;
    u32 sent = 0;
    for (auto _ : state) {
        lights::worldLightPass(c);
        sent = lights::lightList().count;
        lights::detail::resetLightListForTest();
    }
    state.SetLabel(std::to_string(sent) + " world lights from 512 emitters");
}
BENCHMARK(WorldLightPass)->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> g_map;
bool openMap(void*, const char*, void** file, uint32_t* length) {
    *file = &g_map;
    *length = uint32_t(g_map.size());
    return true;
}
int32_t readMap(void*, void*, void* dst, int32_t length, int32_t offset, int32_t) {
    std::memcpy(dst, g_map.data() + offset, size_t(length));
    return length;
}
void closeMap(void*, void*) {}

void MapLampLoad(benchmark::State& state) {
    setUp();
    // 4000 objects, every tenth a chandelier, packed as the game packs them.
    unused2::Jmp t;
    const char* fields[4] = {"name", "pos_x", "pos_y", "pos_z"};
    for (u32 k = 0; k < 4; ++k)
        t.fields.push_back({unused2::jmpHash(fields[k]), 0, u16(k == 0 ? 0 : 28 + 4 * k), 0,
                            u8(k == 0 ? unused2::kJmpString : unused2::kJmpFloat)});
    t.rowSize = 44;
    t.dataOffset = 16 + 12 * 4;
    t.header.assign(t.dataOffset, 0);
    auto put = [&](u32 at, u32 v) {
        for (u32 b = 0; b < 4; ++b) t.header[at + b] = u8(v >> (24 - 8 * b));
    };
    put(4, 4);
    put(8, t.dataOffset);
    put(12, t.rowSize);
    for (u32 k = 0; k < 4; ++k) {
        put(16 + 12 * k, t.fields[k].hash);
        t.header[16 + 12 * k + 8] = u8(t.fields[k].offset >> 8);
        t.header[16 + 12 * k + 9] = u8(t.fields[k].offset);
        t.header[16 + 12 * k + 11] = t.fields[k].type;
    }
    for (u32 i = 0; i < 4000; ++i) {
        unused2::JmpRow row(t.rowSize, 0);
        const char* name = i % 10 ? "o_chair" : "chandelier";
        std::memcpy(row.data(), name, std::strlen(name));
        t.rows.push_back(row);
    }
    port::archive::Archive archive;
    archive.directories.push_back({"map", {}});
    port::archive::replaceFile(archive, "jmp/objinfo", unused2::encodeJmp(t));
    g_map = port::archive::encodeYay0(port::archive::build(archive));
    port::archive::DiscFileCalls calls;
    calls.open = openMap;
    calls.read = readMap;
    calls.close = closeMap;
    port::archive::setDiscFileCalls(calls);
    lights::setMapTablesReader(&port::readMapTables);
    wr32(0x804D8170, 0x80700000);
    u32 m = 0;
    for (auto _ : state) {
        wr32(0x804D80C8, m++ % 2);
        lights::loadMapLamps();
    }
    state.SetLabel(std::to_string(lights::mapLamps().size()) + " lamps of 4000 objects");
    port::archive::setDiscFileCalls({});
}
BENCHMARK(MapLampLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
