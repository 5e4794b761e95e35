// Ghost lights on a guest-memory fixture: the game's actor table, ghost
// type table, type parameters and actors at their canonical addresses (the
// layouts are unverified against a disc), the game's ghost messages and the
// vacuum's drain through the gameplay hooks, and the light list the pass
// appends to read frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/recomp/game/lights/lights_fixture.h"

namespace {

using namespace lightstest;
using prism::enhanced::ExtraLight;
using prism::enhanced::kExtraLightShadow;

constexpr u32 kActorTable = 0x803D48A0, kActorCount = 0x804D8750, kTypeTable = 0x8033B590;
constexpr u32 kManagerWord = 0x804D8C80, kManager = 0x80740000, kParams = 0x80750000;
constexpr u32 kGhosts = 0x80800000, kNames = 0x80780000, kAi = 0x807A0000, kMessage = 0x807C0000;

class GhostLights : public Lighting {
protected:
    void SetUp() override {
        Lighting::SetUp();
        enable();
        wr32(kManagerWord, kManager);
        wr32(kManager + 4, kParams);
        wr32(kActorTable, kPlayer);  // slot 0: the player, no ghost
        setPlayer(0, 0, 0);
        settings().ghost.dramatic = false;  // steady lights unless a test wants the drama
        lights::publishFrameConfig();
    }
    // Ghost type t of size class cls, named; its full hit points and element.
    static void ghostType(u32 t, s32 cls, const char* name, s32 life = 100, u32 element = 0) {
        const u32 row = kTypeTable + t * 28;
        wr16(row + 8, 0x0008);
        wr16(row + 20, u16(cls));
        const u32 at = kNames + t * 64;
        for (u32 i = 0; name[i]; ++i) wr8(at + i, u8(name[i]));
        wr32(row + 24, at);
        wr32(kParams + t * 536 + 28, u32(life));
        wr32(kParams + t * 536 + 408, element);
    }
    // Actor in slot i: a ghost of type t at x, y, z with colour and hit points.
    static u32 ghost(u32 slot, u32 t, float x, float y, float z, u32 rgb = 0x40C0FF, s16 hp = 100) {
        const u32 a = kGhosts + slot * 0x400;
        wr32(kActorTable + 4 * slot, a);
        wr32(kActorCount, std::max(rd32(kActorCount), slot + 1));
        wr32(a + 60, t);
        wr32(a + 64, 0x0200);  // present by its state flags
        putVec3(a + 68, x, y, z);
        wr8(a + 227, 255);
        wr8(a + 228, u8(rgb >> 16));
        wr8(a + 229, u8(rgb >> 8));
        wr8(a + 230, u8(rgb));
        wr16(a + 252, u16(hp));
        return a;
    }
    // One pass with these ghosts drawn in the previous frame; the lights it
    // appended (the list emptied after).
    std::vector<ExtraLight> pass(std::initializer_list<u32> drawn = {}) {
        for (u32 a : drawn) lights::noteGhostDraw(a, 255);
        Ctx c;
        lights::ghostLightPass(c);
        const lights::LightList& l = lights::lightList();
        std::vector<ExtraLight> out(l.records, l.records + l.count);
        lights::detail::resetLightListForTest();
        return out;
    }
    static const ExtraLight* find(const std::vector<ExtraLight>& list, u32 id) {
        for (const ExtraLight& l : list)
            if (l.id == id) return &l;
        return nullptr;
    }
    // The game's ghost message through the gameplay hook.
    static void message(u32 actor, u32 type) {
        wr32(kAi + 0x808, actor);
        wr32(kMessage, type);
        Ctx c;
        c.r[3] = kAi;
        c.r[4] = kMessage;
        const HleFn fn = hleLookup("fn_800C0F08");
        ASSERT_NE(fn, nullptr);
        fn(c);
    }
};

TEST(GhostLightCurves, CaptureBurstAndFlickerNoise) {
    const struct {
        u32 age;
        float want;
    } kCurve[] = {{0, 5.0f / 3}, {1, 7.0f / 3}, {2, 3}, {3, 3}, {24, 0.75f}, {44, 3 * (1.0f / 42) * (1.0f / 42)},
                  {45, 0}};
    for (const auto& k : kCurve) EXPECT_NEAR(lights::captureBurstCurve(k.age), k.want, 1e-5f) << k.age;
    for (u32 f = 0; f < 200; ++f) {
        const float n = lights::ghostFlickerNoise(f, 0x80801234);
        EXPECT_GE(n, -1.0f);
        EXPECT_LE(n, 1.0f);
    }
    // A knot every 6 passes: the value there is the lattice's own.
    EXPECT_EQ(lights::ghostFlickerNoise(12, 7), lights::ghostFlickerNoise(12, 7));
    EXPECT_NE(lights::ghostFlickerNoise(12, 7), lights::ghostFlickerNoise(13, 7));
}

TEST_F(GhostLights, ColourReachAndIntensityByClassAndElement) {
    ghostType(5, 2, "tellie");
    ghostType(6, 1, "spark");
    ghostType(7, 3, "flare", 100, 1);  // a fire ghost
    const u32 a = ghost(1, 5, 100, 0, -200, 0xFF0000);
    const u32 b = ghost(2, 6, -100, 0, -200, 0x050505);  // dark: the type's glow colour
    wr8(kParams + 6 * 536 + 508, 0x00);
    wr8(kParams + 6 * 536 + 509, 0xFF);
    wr8(kParams + 6 * 536 + 510, 0x00);
    const u32 f = ghost(3, 7, 0, 0, -400, 0x0000FF);
    pass();
    std::vector<ExtraLight> lit;
    for (int i = 0; i < 40; ++i) lit = pass({a, b, f});
    ASSERT_EQ(lit.size(), 3u);
    // Steady (no drama): intensity 1.6 x the setting, 0.55 of it for class 1.
    const ExtraLight* la = find(lit, a);
    const ExtraLight* lb = find(lit, b);
    const ExtraLight* lf = find(lit, f);
    ASSERT_TRUE(la && lb && lf);
    EXPECT_NEAR(la->intensity, 1.6f, 1e-3f);
    EXPECT_NEAR(lb->intensity, 1.6f * 0.55f, 1e-3f);
    EXPECT_FLOAT_EQ(la->radius, 560);
    EXPECT_FLOAT_EQ(lb->radius, 380);
    EXPECT_FLOAT_EQ(lf->radius, 720);
    EXPECT_EQ(la->color[0], 1.0f);
    EXPECT_EQ(la->color[1], 0.0f);
    EXPECT_EQ(lb->color[1], 1.0f);
    EXPECT_EQ(lb->color[0], 0.0f);
    // The fire ghost shines (255, 120, 30) whatever its bytes say.
    EXPECT_EQ(lf->color[0], 1.0f);
    EXPECT_NEAR(lf->color[1], std::pow((120 / 255.0f + 0.055f) / 1.055f, 2.4f), 1e-5f);
    EXPECT_NEAR(lf->color[2], std::pow((30 / 255.0f + 0.055f) / 1.055f, 2.4f), 1e-5f);
    // Raised by the class's height, in the camera's view (eye at z 500).
    EXPECT_NEAR(la->position[0], 100, 1e-3f);
    EXPECT_NEAR(la->position[1], 90 - 100, 1e-3f);
    EXPECT_NEAR(la->position[2], -700, 1e-3f);
    EXPECT_EQ(lights::ghostTypeName(5), "tellie");
    EXPECT_EQ(lights::ghostTypeName(400), "?");
}

TEST_F(GhostLights, UndrawnOrHiddenGhostsGiveNoLight) {
    ghostType(5, 2, "tellie");
    const u32 a = ghost(1, 5, 0, 0, -200);
    pass();
    EXPECT_TRUE(pass().empty()) << "not drawn in the previous frame";
    wr8(a + 227, 0);
    EXPECT_TRUE(pass({a}).empty()) << "drawn at alpha 0";
    wr8(a + 227, 255);
    wr32(a + 64, 0x0100);  // the state flags say hidden
    EXPECT_TRUE(pass({a}).empty());
    // Flags that say nothing: the game's presence test decides, with the room byte.
    wr32(a + 64, 0);
    wr8(a + 180, 9);
    u32 askedRoom = 0;
    setBody("fn_8001CE1C", [&](Ctx& c) {
        askedRoom = c.r[3];
        EXPECT_EQ(c.r[4], 0xFFFFFFFFu);
        c.r[3] = 1;
    });
    Ctx c;
    c.r[3] = 0x1234;
    for (int i = 0; i < 3; ++i) lights::noteGhostDraw(a, 255), lights::ghostLightPass(c);
    EXPECT_EQ(askedRoom, 9u);
    EXPECT_EQ(c.r[3], 0x1234u) << "the caller's registers are put back";
    EXPECT_GT(lights::lightList().count, 0u);
}

TEST_F(GhostLights, ACaptureLeavesABurstAlongTheCurve) {
    settings().ghost.dramatic = true;
    lights::publishFrameConfig();
    ghostType(5, 2, "tellie");
    const u32 a = ghost(1, 5, 0, 0, -200);
    for (int i = 0; i < 10; ++i) pass({a});
    wr16(a + 252, 0);  // hit points run out: the capture starts
    pass({a});
    const u32 start = lights::ghostFrame();
    EXPECT_EQ(lights::ghostRecord(a).captureFrame, start);
    pass({a});
    wr32(kActorTable + 4, 0);  // the actor leaves the table
    std::vector<ExtraLight> lit = pass();
    ASSERT_EQ(lights::detail::ghostBurstCount(), 1u);
    for (int i = 0; i < 50; ++i) {
        const u32 age = lights::ghostFrame() - start;
        const ExtraLight* l = find(lit, a);
        if (age > 44) {
            EXPECT_EQ(l, nullptr) << age;
        } else {
            ASSERT_NE(l, nullptr) << age;
            EXPECT_FLOAT_EQ(l->intensity, lights::captureBurstCurve(age) * 1.6f) << age;
            EXPECT_FLOAT_EQ(l->radius, 560 * (1 + 0.3f * std::min(lights::captureBurstCurve(age), 1.0f)));
        }
        lit = pass();
    }
    EXPECT_EQ(lights::detail::ghostBurstCount(), 0u);
}

TEST_F(GhostLights, WithoutDramaACaptureFadesOverTwentyPassesAndLeavesNoBurst) {
    ghostType(5, 2, "tellie");
    const u32 a = ghost(1, 5, 0, 0, -200);
    for (int i = 0; i < 40; ++i) pass({a});
    wr16(a + 252, 0);
    // The target falls to 0 over 20 passes; the light follows it down.
    float last = 2;
    for (int i = 0; i < 40; ++i) {
        const std::vector<ExtraLight> lit = pass({a});
        const ExtraLight* l = find(lit, a);
        const float now = l ? l->intensity : 0;
        EXPECT_LE(now, last) << i;
        last = now;
    }
    EXPECT_LT(last, 0.01f);
    wr32(kActorTable + 4, 0);
    pass();
    EXPECT_EQ(lights::detail::ghostBurstCount(), 0u);
}

TEST_F(GhostLights, SettingsAreClamped) {
    ghostType(5, 2, "tellie");
    std::vector<u32> g;
    for (u32 i = 0; i < 4; ++i) g.push_back(ghost(1 + i, 5, float(i) * 50, 0, -200));
    settings().ghost.intensity = 10;
    settings().ghost.radius_scale = 0.1f;
    settings().ghost.max_lights_64 = 0;
    lights::publishFrameConfig();
    std::vector<ExtraLight> lit;
    for (int i = 0; i < 40; ++i) lit = pass({g[0], g[1], g[2], g[3]});
    ASSERT_EQ(lit.size(), 1u) << "max_lights_64 0 counts as 1";
    EXPECT_NEAR(lit[0].intensity, 6.4f, 1e-3f);
    EXPECT_FLOAT_EQ(lit[0].radius, 560 * 0.25f);
    settings().ghost.max_lights_64 = 100;
    lights::publishFrameConfig();
    EXPECT_EQ(pass({g[0], g[1], g[2], g[3]}).size(), 4u);
}

TEST_F(GhostLights, TheStrongestGhostsCastShadows) {
    ghostType(5, 2, "tellie");
    const u32 a = ghost(1, 5, 0, 0, -200), b = ghost(2, 5, 50, 0, -200), d = ghost(3, 5, 0, 0, -3000);
    std::vector<ExtraLight> lit;
    for (int i = 0; i < 30; ++i) lit = pass({a, b, d});
    ASSERT_EQ(lit.size(), 3u);
    // The budget (4 with the default settings) takes all three; the weight
    // follows the shadow level, full after the fade-in.
    for (const ExtraLight& l : lit) {
        EXPECT_TRUE(l.flags & kExtraLightShadow) << std::hex << l.id;
        EXPECT_EQ((l.flags >> 8) & 0xFF, 255u) << std::hex << l.id;
    }
    settings().ghost.shadows = false;
    lights::publishFrameConfig();
    for (const ExtraLight& l : pass({a, b, d})) EXPECT_FALSE(l.flags & kExtraLightShadow);
}

TEST_F(GhostLights, SwitchingOffAndOnClearsEveryRecord) {
    settings().ghost.dramatic = true;
    lights::publishFrameConfig();
    ghostType(5, 2, "tellie");
    const u32 a = ghost(1, 5, 0, 0, -200);
    for (int i = 0; i < 5; ++i) pass({a});
    wr16(a + 252, 0);
    pass({a});
    ASSERT_NE(lights::ghostRecord(a).captureFrame, 0u);
    settings().ghost.enabled = false;
    lights::publishFrameConfig();
    EXPECT_TRUE(pass({a}).empty());
    EXPECT_TRUE(lights::ghostRecords().empty());
    settings().ghost.enabled = true;
    lights::publishFrameConfig();
    wr32(kActorTable + 4, 0);
    pass();
    EXPECT_EQ(lights::detail::ghostBurstCount(), 0u) << "the capture was forgotten";
}

TEST_F(GhostLights, MessagesStampTheRecords) {
    ghostType(5, 2, "tellie");
    const u32 a = ghost(1, 5, 0, 0, -200);
    for (int i = 0; i < 3; ++i) pass({a});
    message(a, 3);
    const u32 first = lights::ghostFrame();
    for (int i = 0; i < 10; ++i) pass({a});
    message(a, 3);
    EXPECT_EQ(lights::ghostRecord(a).captureFrame, first) << "a second capture message keeps the first";
    const lights::GhostRecord before = lights::ghostRecord(a);
    message(a, 21);
    message(a, 99);
    const lights::GhostRecord& after = lights::ghostRecord(a);
    EXPECT_EQ(after.beamFrame, before.beamFrame);
    EXPECT_EQ(after.hideFrame, before.hideFrame);
    EXPECT_EQ(after.elementHitFrame, before.elementHitFrame);
    EXPECT_EQ(after.thought, kAi);
    const struct {
        u32 type;
        u32 lights::GhostRecord::*stamp;
    } kStamps[] = {{2, &lights::GhostRecord::beamFrame},        {4, &lights::GhostRecord::hideFrame},
                   {9, &lights::GhostRecord::latchFrame},       {9, &lights::GhostRecord::vacuumFrame},
                   {13, &lights::GhostRecord::elementHitFrame}, {17, &lights::GhostRecord::elementHitFrame},
                   {15, &lights::GhostRecord::elementHitFrame}};
    for (const auto& k : kStamps) {
        pass({a});
        message(a, k.type);
        EXPECT_EQ(lights::ghostRecord(a).*k.stamp, lights::ghostFrame()) << k.type;
    }
    EXPECT_GE(lights::ghostRecord(a).flare, 0.6f);
    // Water's colour kept for the blend.
    ASSERT_NE(lights::ghostRecord(a).elementColour, nullptr);
    EXPECT_EQ(lights::ghostRecord(a).elementColour[0], 40);
    // The vacuum's drain holds the ghost.
    wr32(0x807D0000 + 24, a);
    Ctx c;
    c.r[3] = 0x807D0000;
    pass({a});
    hleLookup("fn_80081BCC")(c);
    EXPECT_EQ(lights::ghostRecord(a).vacuumFrame, lights::ghostFrame());
}

TEST_F(GhostLights, AHideMessageBlanksTheLightForThirtyPasses) {
    ghostType(5, 2, "tellie");
    const u32 a = ghost(1, 5, 0, 0, -200);
    for (int i = 0; i < 20; ++i) pass({a});
    message(a, 4);
    // Thirty passes with no target (the light falls away), then it rises again.
    float last = 2;
    for (int i = 0; i < 30; ++i) {
        const std::vector<ExtraLight> lit = pass({a});
        const float now = find(lit, a) ? find(lit, a)->intensity : 0;
        EXPECT_LT(now, last) << i;
        last = std::max(now, 1e-6f);
    }
    EXPECT_EQ(last, 1e-6f) << "gone before the hide ends";
    ASSERT_NE(find(pass({a}), a), nullptr) << "back after the hide";
}

TEST_F(GhostLights, HostileGameDataIsBounded) {
    // An unterminated type name is read as 64 bytes.
    ghostType(5, 2, "x");
    for (u32 i = 0; i < 100; ++i) wr8(kNames + 5 * 64 + i, 'a');
    EXPECT_EQ(lights::ghostTypeName(5), std::string(64, 'a'));
    // A type index past the table is no ghost; an actor outside main memory
    // neither.
    wr32(kGhosts + 60, 382);
    EXPECT_FALSE(lights::isGhostActor(kGhosts));
    EXPECT_FALSE(lights::isGhostActor(0x81900000));
    EXPECT_EQ(lights::ghostAiState(0), 0xFFFFu);
    EXPECT_EQ(lights::ghostAiState(kAi), 0xFFFEu);
    // A record-count word far beyond the table reads 128 slots.
    wr32(kActorCount, 0xFFFFFFFF);
    pass();
    // Actor diffs are kept for 256 actors at most.
    setenv("QV_GHOST_LIGHT_DIFF", "1", 1);
    lights::detail::rereadGhostEnvironmentForTest();
    for (u32 round = 0; round < 3; ++round) {
        for (u32 s = 1; s < 128; ++s) {
            const u32 a = 0x80900000 + (round * 128 + s) * 0x400;
            wr32(kActorTable + 4 * s, a);
            wr32(a + 60, 5);
            wr32(a + 64, 0x0200);
        }
        pass();
    }
    unsetenv("QV_GHOST_LIGHT_DIFF");
    lights::detail::rereadGhostEnvironmentForTest();
    EXPECT_EQ(lights::detail::ghostSnapshotCount(), 256u);
}

}  // namespace
