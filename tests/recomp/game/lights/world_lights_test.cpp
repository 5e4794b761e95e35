// World lights on a guest-memory fixture: particle resources fetched and
// emitters created through the game's hooks, the game's emitter list, room
// records and display table at their canonical addresses (the layouts are
// unverified against a disc), map archives made by the tests' independent
// writers (JMP tables in a RARC tree in Yaz0) read through the program's own
// map reader, and the light list the pass appends to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "port/app/lighting_bridge.h"
#include "port/archive/rarc.h"
#include "src/recomp/game/lights/light_colour.h"
#include "tests/recomp/game/lights/lights_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace lightstest;
using prism::enhanced::ExtraLight;
using prism::enhanced::kExtraLightShadow;

constexpr u32 kParticleRecord = 0x803D990C, kManager = 0x80680000, kEnd = 0x80681000;
constexpr u32 kEmitters = 0x80690000, kOwners = 0x806C0000, kNames = 0x806D0000, kResources = 0x806E0000;
constexpr u32 kCurrentMap = 0x804D80C8, kRoomRecordsWord = 0x804D8178, kRoomRecords = 0x80600000;
constexpr u32 kDisplaySelector = 0x804D8158, kDisplayTables = 0x803A4BB0, kDisplayTable = 0x80640000;

class WorldLights : public Lighting {
protected:
    void SetUp() override {
        Lighting::SetUp();
        enable();
        wr32(kParticleRecord + 0xAB4, kManager);
        wr32(kManager + 0x2A0, kEnd);
        wr32(kEnd + 0x20C, kEnd);  // an empty list
        settings().world.flicker = false;
        lights::publishFrameConfig();
    }
    // A fetch of a resource by name through the archive hook; its address.
    static u32 fetch(const std::string& name, u32 index) {
        const u32 at = kNames + index * 128, res = kResources + index * 0x100;
        for (u32 i = 0; i < name.size(); ++i) wr8(at + i, u8(name[i]));
        wr8(at + u32(name.size()), 0);
        setBody("getResource__10JKRArchiveFUlPCc", [res](Ctx& c) { c.r[3] = res; });
        Ctx c;
        c.r[5] = at;
        callHook("getResource__10JKRArchiveFUlPCc", c);
        return res;
    }
    static void create(u32 emitter, u32 resource) {
        setBody("fn_8015FE9C", [emitter](Ctx& c) { c.r[3] = emitter; });
        Ctx c;
        c.r[4] = resource;
        callHook("fn_8015FE9C", c);
    }
    // Emitter i of an effect at a position, lit, with particles and an
    // owner in state 1; linked into the list after the previous ones.
    u32 emitter(u32 i, u32 resource, float x, float y, float z, u32 particles = 10) {
        const u32 e = kEmitters + i * 0x300, owner = kOwners + i * 0x40;
        create(e, resource);
        wr32(e + 0x74, particles);
        wr16(e + 0xBE, 0x000A);
        wr32(e + 0xC4, owner);
        wr32(owner + 0x30, e);
        wr8(owner + 0x10, 1);
        putVec3(e + 0x214, x, y, z);
        wr32(e + 0x20C, kEnd);
        wr32(last_ ? last_ + 0x20C : kEnd + 0x20C, e);
        last_ = e;
        return e;
    }
    std::vector<ExtraLight> pass() {
        Ctx c;
        lights::worldLightPass(c);
        const lights::LightList& l = lights::lightList();
        std::vector<ExtraLight> out(l.records, l.records + l.count);
        lights::detail::resetLightListForTest();
        return out;
    }
    u32 last_ = 0;
};

TEST_F(WorldLights, ResourcesFindTheirDefinitionByPrefix) {
    const struct {
        const char* fetched;
        const char* name;    // "?" when nothing is recorded
        const char* prefix;  // null for no definition
    } kCases[] = {
        {"/effect/candle_vio01.pcr", "candle_vio01", "candle_vio"},
        {"candle01.pcr", "candle01", "candle"},
        {"kira_topaz.pcr", "kira_topaz", "kira_"},
        {"x.pcr", "x", nullptr},
        {".pcr", "?", nullptr},
        {"FIRE.PCR", "?", nullptr},
        {"a/b/danro_fire2.pcr", "danro_fire2", "danro_fire"},
    };
    u32 i = 0;
    for (const auto& k : kCases) {
        const u32 e = kEmitters + i * 0x300;
        create(e, fetch(k.fetched, i));
        ++i;
        EXPECT_EQ(lights::emitterName(e), k.name) << k.fetched;
        const lights::EffectResource* r = lights::emitterResource(e);
        if (!k.prefix) {
            EXPECT_TRUE(!r || !r->def) << k.fetched;
        } else {
            ASSERT_TRUE(r && r->def) << k.fetched;
            EXPECT_STREQ(r->def->prefix, k.prefix);
        }
    }
    // A 64-byte name without its NUL is those 64 bytes.
    std::string longName(60, 'q');
    longName += ".pcr";
    const u32 at = kNames + 50 * 128;
    for (u32 k = 0; k < 100; ++k) wr8(at + k, u8(k < 64 ? longName[k] : 'z'));
    setBody("getResource__10JKRArchiveFUlPCc", [](Ctx& c) { c.r[3] = kResources + 0x5000; });
    Ctx c;
    c.r[5] = at;
    callHook("getResource__10JKRArchiveFUlPCc", c);
    create(kEmitters + 60 * 0x300, kResources + 0x5000);
    EXPECT_EQ(lights::emitterName(kEmitters + 60 * 0x300), std::string(60, 'q'));
    EXPECT_EQ(std::string(lights::kWorldLightDefs[0].prefix), "candle_vio");
}

TEST_F(WorldLights, EmitterLevelsFollowTheOwnerAndTheParticles) {
    const u32 res = fetch("candle01.pcr", 0);
    const u32 e = emitter(0, res, 10, 0, 10, 0);
    // Newly active with no particles yet: 1 at once.
    EXPECT_EQ(lights::emitterLevel(e, 0x000A), 1.0f);
    wr32(e + 0x74, 10);
    EXPECT_EQ(lights::emitterLevel(e, 0x000A), 1.0f);
    // Blown out (owner state 4): never rises; with no particles it falls by
    // 30 % of the rest a pass.
    wr8(kOwners + 0x10, 4);
    wr32(e + 0x74, 0);
    float want = 1;
    for (int i = 0; i < 5; ++i) {
        want *= 0.7f;
        EXPECT_NEAR(lights::emitterLevel(e, 0x000A), want, 1e-5f) << i;
    }
    // Re-created at the same address: a fresh, unprimed record.
    create(e, res);
    EXPECT_EQ(lights::detail::emitterActivityOf(e), nullptr);
    EXPECT_EQ(lights::emitterLevel(e, 0x000A), 0.0f);
    // Not queried for 301 clock counts: gone at the next multiple of 256.
    for (u32 k = 0; k < 511; ++k) lights::ageEmitterActivity();
    EXPECT_NE(lights::detail::emitterActivityOf(e), nullptr);
    lights::ageEmitterActivity();
    EXPECT_EQ(lights::detail::emitterActivityOf(e), nullptr);
}

TEST_F(WorldLights, CandlesMergeByDefinitionAndRadius) {
    const u32 candle = fetch("candle01.pcr", 0), violet = fetch("candle_vio01.pcr", 1);
    emitter(0, candle, 100, 0, -100);
    emitter(1, candle, 150, 0, -100);
    emitter(2, candle, 100, 0, -200);
    emitter(3, violet, 120, 0, -120);
    emitter(4, candle, 2000, 0, -100);
    const std::vector<ExtraLight> lit = pass();
    ASSERT_EQ(lit.size(), 3u);
    // The candelabra: count 3, radius 360 x (1 + 0.15 (3^0.6 - 1)) ~ 410,
    // 1.2 x 3^0.6 bright, may cast a shadow; the lone candle may not.
    EXPECT_NEAR(lit[0].radius, 410.0f, 0.5f);
    EXPECT_NEAR(lit[0].intensity, 1.2f * std::pow(3.0f, 0.6f), 1e-4f);
    EXPECT_TRUE(lit[0].flags & kExtraLightShadow);
    EXPECT_EQ(lit[0].id, (kEmitters + 0) ^ 0x57000000u);
    EXPECT_FLOAT_EQ(lit[1].radius, 340) << "the violet candle stays alone";
    EXPECT_FLOAT_EQ(lit[2].radius, 360);
    EXPECT_FALSE(lit[2].flags & kExtraLightShadow);
    EXPECT_EQ(lit[2].flags & 0x08, 0x08u) << "a candle is fire";
    // Without merging every flame is its own light.
    settings().world.merge_nearby = false;
    lights::publishFrameConfig();
    EXPECT_EQ(pass().size(), 5u);
    // A kind switched off, or the world lights off, builds nothing.
    settings().world.kind[lights::kCandles] = false;
    lights::publishFrameConfig();
    EXPECT_TRUE(pass().empty());
}

TEST_F(WorldLights, EmittersThatGiveNoLight) {
    const u32 candle = fetch("candle01.pcr", 0);
    emitter(0, candle, 0, 0, 0);  // exactly at the origin
    const u32 b = emitter(1, candle, 10, 0, 0);
    wr16(b + 0xBE, 0x004A);                                 // bit 6
    const u32 c = emitter(2, fetch("x.pcr", 1), 20, 0, 0);  // no definition
    (void)c;
    EXPECT_TRUE(pass().empty());
}

TEST_F(WorldLights, ACyclicEmitterListIsWalkedAtMost512Times) {
    const u32 candle = fetch("candle01.pcr", 0);
    const u32 a = emitter(0, candle, 100, 0, -100);
    const u32 b = emitter(1, candle, 900, 0, -100);
    wr32(b + 0x20C, a);  // the list loops and never reaches its end
    setenv("QV_TEST_BLOWOUT", "1,2", 1);
    lights::detail::resetWorldLightsForTest();
    const std::vector<ExtraLight> lit = pass();  // blow-out walk and scan both bounded
    unsetenv("QV_TEST_BLOWOUT");
    lights::detail::resetWorldLightsForTest();
    EXPECT_LE(lit.size(), 512u);
    EXPECT_EQ(rd8(kOwners + 0x10), 4u) << "blown out at pass 1";
    pass();
    EXPECT_EQ(rd8(kOwners + 0x10), 4u) << "the switch was read once";
}

TEST(WorldLightFlicker, BoundedAndSteadyAtAmplitudeZero) {
    for (int i = 0; i < 2000; ++i) {
        const float t = float(i) * 0.037f;
        EXPECT_GE(lights::flickerFactor(t, u32(i), 20.0f), 0.25f);
        EXPECT_EQ(lights::flickerFactor(t, u32(i), 0.0f), 1.0f);
    }
}

TEST(WorldLightSources, LightningEnvelope) {
    const struct {
        u32 age;
        float e;
    } kCases[] = {{0, 1}, {2, 1}, {3, 0.35f}, {5, 0.35f}, {6, 0.9f}, {8, 0.9f}, {9, 1}, {18, std::exp(-1.0f)}, {45, 0}};
    for (const auto& k : kCases) EXPECT_NEAR(lights::lightningEnvelope(k.age), k.e, 1e-6f) << k.age;
}

TEST_F(WorldLights, TheLightningFlashStaysWithin700OfOllosHead) {
    setPlayer(0, 0, 0);
    putVec3(kCamera + lights::kLightPosition, 0, 1100, 0);  // 1000 above the head
    setBody("fn_80029250", nullptr);
    Ctx c;
    c.r[3] = 0x80650000;
    pass();
    callHook("fn_80029250", c);
    std::vector<float> seen;
    for (int i = 0; i < 50; ++i) {
        const std::vector<ExtraLight> lit = pass();
        const ExtraLight* flash = nullptr;
        for (const ExtraLight& l : lit)
            if (l.id == 0x5700FFFFu) flash = &l;
        seen.push_back(flash ? flash->intensity : 0);
        if (i == 0) {
            ASSERT_NE(flash, nullptr);
            // (0, 800, 0) in the view of a camera at (0, 100, 500).
            EXPECT_NEAR(flash->position[1], 700, 1e-3f);
            EXPECT_NEAR(flash->position[2], -500, 1e-3f);
            EXPECT_FLOAT_EQ(flash->radius, 1900);
        }
    }
    // Strike at pass 1, lights from pass 2 (age 1) to age 44.
    EXPECT_FLOAT_EQ(seen[0], 2.5f);
    EXPECT_FLOAT_EQ(seen[2], 2.5f * 0.35f);
    EXPECT_EQ(seen[44], 0.0f);
    settings().world.kind_intensity[lights::kLightning] = 0;
    lights::publishFrameConfig();
    callHook("fn_80029250", c);
    for (const ExtraLight& l : pass()) EXPECT_NE(l.id, 0x5700FFFFu) << "never appended at intensity 0";
}

// ---- map lamps ---------------------------------------------------------------------------

std::map<std::string, std::vector<uint8_t>>& disc() {
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}

bool openDisc(void*, const char* path, void** file, uint32_t* length) {
    auto it = disc().find(path);
    if (it == disc().end()) return false;
    *file = &it->second;
    *length = uint32_t(it->second.size());
    return true;
}
int32_t readDisc(void*, void* file, void* dst, int32_t length, int32_t offset, int32_t) {
    const auto& b = *static_cast<std::vector<uint8_t>*>(file);
    std::memcpy(dst, b.data() + offset, size_t(length));
    return length;
}
void closeDisc(void*, void*) {}

std::vector<uint8_t> mapArchive(const std::string& spec) {
    test_support::TempDir tmp;
    std::ofstream(tmp / "spec.json") << spec;
    const auto r = test_support::runCommand("python3 '" LIGHTS_TEST_DIR "/map_archive.py' '" +
                                            (tmp / "spec.json").string() + "' '" + (tmp / "m.szp").string() + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    return test_support::readBytes(tmp / "m.szp");
}

// Map 2: a chandelier and a chandelier2 among the objects; furniture with a
// chandelier, a lamp, a_lump01, lam; rooms with and without colours.
const char kMap2[] = R"json({"jmp": {
  "objinfo": {"row_size": 48, "fields": [
      {"name": "name", "type": 1, "offset": 0},
      {"name": "pos_x", "type": 2, "offset": 32}, {"name": "pos_y", "type": 2, "offset": 36},
      {"name": "pos_z", "type": 2, "offset": 40}],
    "rows": [{"name": "chandelier2", "pos_x": 1, "pos_y": 2, "pos_z": 3},
             {"name": "chandelier", "pos_x": 100, "pos_y": 300, "pos_z": -200}]},
  "furnitureinfo": {"row_size": 44, "fields": [
      {"name": "dmd_name", "type": 1, "offset": 0},
      {"name": "pos_x", "type": 2, "offset": 32}, {"name": "pos_y", "type": 2, "offset": 36}],
    "rows": [{"dmd_name": "shan_big", "pos_x": 10, "pos_y": 200},
             {"dmd_name": "lamp_red", "pos_x": 20, "pos_y": 10},
             {"dmd_name": "a_lump01", "pos_x": 30, "pos_y": 10},
             {"dmd_name": "lam", "pos_x": 40, "pos_y": 10}]},
  "roominfo": {"row_size": 8, "fields": [
      {"name": "RoomNo", "type": 0, "offset": 0, "mask": 255, "shift": 0},
      {"name": "LightColorR", "type": 0, "offset": 4, "mask": 4278190080, "shift": 24},
      {"name": "LightColorB", "type": 0, "offset": 4, "mask": 65280, "shift": 8}],
    "rows": [{"RoomNo": 1, "LightColorR": 16, "LightColorB": 32}, {"RoomNo": 2}]}
}})json";

// Map 3: a damaged objinfo (its rows run past the table), a good roominfo
// without a room number.
const char kMap3[] = R"json({"jmp": {
  "objinfo": {"hex": "000000ff0000000100000010000000300000000000000000000000000000"},
  "roominfo": {"row_size": 4, "fields": [
      {"name": "LightColorR", "type": 0, "offset": 0, "mask": 255, "shift": 0}],
    "rows": [{"LightColorR": 7}]}
}})json";

class MapLamps : public WorldLights {
protected:
    void SetUp() override {
        WorldLights::SetUp();
        if (disc().empty()) {
            disc()["/Map/map2.szp"] = mapArchive(kMap2);
            disc()["/Map/map3.szp"] = mapArchive(kMap3);
        }
        port::archive::DiscFileCalls calls;
        calls.open = openDisc;
        calls.read = readDisc;
        calls.close = closeDisc;
        port::archive::setDiscFileCalls(calls);
        lights::setMapTablesReader(&port::readMapTables);
        // Room 1 holds everything; rooms 1 and 2 shown and lit.
        const int mn[3] = {-1000, -1000, -1000}, mx[3] = {1000, 1000, 1000};
        setRoom(1, mn, mx);
        wr32(kRoomRecordsWord, kRoomRecords);
        for (u32 r = 0; r < 4; ++r) wr8(kRoomRecords + r * 332 + 6, 0x80);
        wr8(kDisplaySelector, 1);
        wr32(kDisplayTables + 4, kDisplayTable);
        for (u32 r = 0; r < 4; ++r) wr16(kDisplayTable + r * 12, 1);
        // The game's room-light test reads the lights' bit.
        setBody("fn_80018D78", [](Ctx& c) { c.r[3] = (rd8(c.r[3] + 6) & 0x80) ? 1 : 0; });
    }
    void TearDown() override {
        port::archive::setDiscFileCalls({});
        WorldLights::TearDown();
    }
    static void map(s32 m) { wr32(kCurrentMap, u32(m)); }
};

TEST_F(MapLamps, LampsAndRoomColoursFromTheMapsTables) {
    map(2);
    pass();
    const std::vector<lights::MapLamp>& lamps = lights::mapLamps();
    ASSERT_EQ(lamps.size(), 4u);
    const struct {
        u32 id;
        bool chandelier;
        float x, y, z;
    } kWant[] = {{0x57100001, true, 100, 260, -200},
                 {0x57200000, true, 10, 140, 0},
                 {0x57200001, false, 20, 100, 0},
                 {0x57200002, false, 30, 100, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lamps[i].id, kWant[i].id) << i;
        EXPECT_EQ(lamps[i].chandelier, kWant[i].chandelier) << i;
        EXPECT_EQ(lamps[i].position[0], kWant[i].x) << i;
        EXPECT_EQ(lamps[i].position[1], kWant[i].y) << i;
        EXPECT_EQ(lamps[i].position[2], kWant[i].z) << i;
        EXPECT_EQ(lamps[i].room, 1) << i;
    }
    // A missing colour field reads 0xFF.
    EXPECT_EQ(lights::roomColor(1), 0x10FF20u);
    EXPECT_EQ(lights::roomColor(2), 0x00FF00u) << "fields with no value read 0, the missing green 0xFF";
    EXPECT_FALSE(lights::roomColor(5));
    EXPECT_FALSE(lights::roomLightsOn(-1));
    EXPECT_FALSE(lights::roomLightsOn(200));
    // Map 3: the damaged objects table is left out, the rooms read; no room
    // number stores the colour under -1.
    map(3);
    pass();
    EXPECT_TRUE(lights::mapLamps().empty());
    EXPECT_EQ(lights::roomColor(-1), 0x07FFFFu);
    for (s32 m : {21, -1, 7}) {
        map(m);
        pass();
        EXPECT_TRUE(lights::mapLamps().empty()) << m;
        EXPECT_FALSE(lights::roomColor(-1)) << m;
    }
}

TEST_F(MapLamps, ALampFadesWithItsRoomsLights) {
    map(2);
    std::vector<ExtraLight> lit;
    for (int i = 0; i < 40; ++i) lit = pass();
    auto lamp = [](const std::vector<ExtraLight>& l) -> const ExtraLight* {
        for (const ExtraLight& x : l)
            if (x.id == 0x57200001u) return &x;
        return nullptr;
    };
    ASSERT_NE(lamp(lit), nullptr);
    EXPECT_NEAR(lamp(lit)->intensity, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(lamp(lit)->radius, 520);
    for (const ExtraLight& x : lit) {
        if (x.id == 0x57100001u) {
            EXPECT_FLOAT_EQ(x.radius, 950);
        }
    }
    wr8(kRoomRecords + 1 * 332 + 6, 0);  // the room goes dark
    float want = lamp(lit)->intensity;
    int passes = 0;
    for (; passes < 20; ++passes) {
        lit = pass();
        want *= 0.7f;
        if (!lamp(lit)) break;
        EXPECT_NEAR(lamp(lit)->intensity, want, 1e-3f) << passes;
    }
    EXPECT_EQ(passes + 1, 13) << "gone at the 13th dark pass";
}

}  // namespace
