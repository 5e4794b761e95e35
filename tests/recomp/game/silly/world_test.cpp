// The silly world's colour and size rules on actors and a type table in
// guest memory: the rainbow table, each ghost's own phase (values from an
// independent Python computation of the hash), the tint of each colour
// function, disco's clock, and which ghosts the size reaches.
#include <gtest/gtest.h>

#include <cstring>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/options/silly.h"
#include "src/recomp/game/silly/world.h"

namespace {

using namespace recomp;
namespace silly = recomp::silly;

// The type table has rows of 28 bytes, indexed by an actor's type; kList holds kCount actor
// addresses, 4 bytes each.
constexpr u32 kTypes = 0x8033B590, kCount = 0x804D8750, kList = 0x803D48A0;
// Actors stand 0x100 apart, which leaves room for the model address actor() gives each at +0x80.
constexpr u32 kShee = 0x80300000, kOther = 0x80300100, kLamp = 0x80300200, kNames = 0x80301000;

silly::WorldSettings g_settings;
silly::WorldSettings load() { return g_settings; }

class World : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so guest memory is asked for once per process; what a test writes there stays
        // until something overwrites it.
        static u8* const mem = allocGuestMemory();
        ASSERT_NE(mem, nullptr);
        g_settings = {};
        silly::testing::resetWorld();
        silly::setWorldSettingsLink({load});
        silly::connectWorld();
        const char* names[] = {"sheeka_blue", "hoodling"};
        // Each name has a 32-byte slot, and i <= strlen copies the closing zero too.
        for (u32 k = 0; k < 2; ++k)
            for (u32 i = 0; i <= std::strlen(names[k]); ++i) wr8(kNames + 32 * k + i, u8(names[k][i]));
        actor(kShee, 7, kNames, true);
        actor(kOther, 9, kNames + 32, true);
        // The lamp shares the hoodling's name but not its flag, so a rule that leaves it out must
        // be going by the flag.
        actor(kLamp, 11, kNames + 32, false);
        wr32(kCount, 3);
        wr32(kList, kShee);
        wr32(kList + 4, kOther);
        wr32(kList + 8, kLamp);
    }
    // Unhooks load(), so that later code in the process doesn't read this fixture's settings.
    void TearDown() override {
        silly::setWorldSettingsLink({});
        silly::setWorldLink({});
    }
    // Writes the actor's two fields and its type's row: type 7 lies at kTypes + 196, with the
    // flags at +8 and the name's address at +24. Two actors of one type would share the row, and
    // the last call would win.
    static void actor(u32 a, u32 type, u32 name, bool ghost) {
        wr32(a + 4, a + 0x80);  // its model instance
        wr32(a + 60, type);
        wr16(kTypes + type * 28 + 8, ghost ? 0x0008 : 0x0010);
        wr32(kTypes + type * 28 + 24, name);
    }
    static void frames(int n) {
        Ctx c{};
        for (int k = 0; k < n; ++k) silly::worldFrame(c);
    }
};

TEST_F(World, TheRainbowAndTheGhostsPhases) {
    // Hues wrap at 1, downwards too: 1.25 and -0.75 both land on 0.25, halfway from red-yellow to
    // green, hence (0.5, 1, 0).
    const struct {
        float hue, r, g, b;
    } kRainbow[] = {{0, 1, 0, 0},        {1.0f / 6, 1, 1, 0}, {2.0f / 6, 0, 1, 0}, {0.5f, 0, 1, 1},
                    {4.0f / 6, 0, 0, 1}, {5.0f / 6, 1, 0, 1}, {1.25f, 0.5f, 1, 0}, {-0.75f, 0.5f, 1, 0}};
    for (const auto& k : kRainbow) {
        SCOPED_TRACE(k.hue);
        EXPECT_NEAR(silly::rainbowChannel(k.hue, 0), k.r, 1e-5);
        EXPECT_NEAR(silly::rainbowChannel(k.hue, 1), k.g, 1e-5);
        EXPECT_NEAR(silly::rainbowChannel(k.hue, 2), k.b, 1e-5);
    }
    // Both phases are whole multiples of 1/65536 (21450 and 32100), so a float holds them exactly.
    EXPECT_FLOAT_EQ(silly::ghostPhase(kShee, 7), 0.327301025390625f);
    EXPECT_FLOAT_EQ(silly::ghostPhase(kOther, 9), 0.48980712890625f);
}

TEST_F(World, EachColourFunctionTintsATintedGhostOnly) {
    // With no option on this must come back bit for bit, alpha included.
    u32 stays = 0x28503CFFu;
    wr8(0x80302000, 100), wr8(0x80302001, 50), wr8(0x80302002, 20);
    // Every option off: nothing changes.
    silly::tintGhostColour(kShee, 0x80302000);
    silly::tintLightColour(stays);
    int light[3] = {1, 2, 3};
    EXPECT_FALSE(silly::ghostLightColour(kShee, light));
    EXPECT_EQ(rd8(0x80302000), 100u);
    EXPECT_EQ(stays, 0x28503CFFu);

    // The shuffle: the Shee's phase 0.3273 gives (0.0362, 1, 0).
    g_settings.ghostColourShuffle = true;
    silly::tintGhostColour(kShee, 0x80302000);
    EXPECT_EQ(rd8(0x80302000), 11u);
    EXPECT_EQ(rd8(0x80302001), 255u);
    EXPECT_EQ(rd8(0x80302002), 0u);
    u32 material = 0x28503CFFu;  // 40, 80, 60, alpha kept
    // No actor is passed: the tint is that of the ghost given to tintGhostColour just before, so
    // the order of these calls matters. The result is 20, 120, 16.
    silly::tintLightColour(material);
    EXPECT_EQ(material, 0x147810FFu);
    ASSERT_TRUE(silly::ghostLightColour(kShee, light));
    // The expected channels run from 40 to 255: 40 + 215 x 0.0362 is 47.8, so 48, and a channel of
    // 0 stays at 40.
    EXPECT_EQ(light[0], 48);
    EXPECT_EQ(light[1], 255);
    EXPECT_EQ(light[2], 40);
    EXPECT_FALSE(silly::ghostLightColour(kLamp, light));  // not a ghost type

    // Once the ghost's draw is over, later material colours are the game's.
    Ctx c{};
    // This call ends the ghost's hold on material colours; the shuffle is still on, so only the
    // call can account for the unchanged value below.
    silly::tintGhost(c, kShee);
    material = 0x28503CFFu;
    silly::tintLightColour(material);
    EXPECT_EQ(material, 0x28503CFFu);
}

TEST_F(World, DiscoRunsOnTheWorldFramesAndTintsEveryGhostWithoutTheShuffle) {
    float rgb[3];
    g_settings.disco = true;
    EXPECT_TRUE(silly::discoOn());
    // At frame 0 the hue is 0, red, with the other channels held at a floor of 0.08 rather than 0.
    silly::discoColour(0, rgb);
    EXPECT_NEAR(rgb[0], 1.0f, 1e-5);
    EXPECT_NEAR(rgb[1], 0.08f, 1e-5);
    EXPECT_NEAR(rgb[2], 0.08f, 1e-5);
    u8 room[3] = {90, 120, 150};  // average 120
    silly::tintColour(room);
    // Twice the average for the full channel (2 x 120) and 0.15 of it for the empty ones (18); the
    // room's own hue is gone.
    EXPECT_EQ(room[0], 240u);
    EXPECT_EQ(room[1], 18u);
    EXPECT_EQ(room[2], 18u);

    // A whole cycle is thus 300 frames. The count starts from 0 because SetUp resets the world.
    frames(75);  // a quarter cycle at speed 1
    EXPECT_EQ(silly::testing::worldFrames(), 75u);
    silly::discoColour(0, rgb);
    EXPECT_NEAR(rgb[0], 0.5f * 0.92f + 0.08f, 1e-5);
    EXPECT_NEAR(rgb[1], 1.0f, 1e-5);
    EXPECT_NEAR(rgb[2], 0.08f, 1e-5);
    int light[3];
    // The ghost's own phase is added to the clock: 0.3273 + 0.25. Green is then 40 + 215 x 0.536,
    // or 155.
    ASSERT_TRUE(silly::ghostLightColour(kShee, light));  // hue 0.5773: (0, 0.536, 1)
    EXPECT_EQ(light[0], 40);
    EXPECT_EQ(light[1], 155);
    EXPECT_EQ(light[2], 255);
    g_settings.disco = false;
    EXPECT_FALSE(silly::discoOn());
    EXPECT_FALSE(silly::ghostLightColour(kShee, light));
}

TEST_F(World, GhostSizeReachesTheGhostsItNames) {
    // Targets 0 reaches every ghost here and 1 the Shee alone; the lamp, a null actor and an
    // untargeted ghost get the neutral 1. Sizes are held to 0.5 to 3, so 5 gives 3 and 0.1 gives
    // 0.5.
    const struct {
        float size;
        int targets;
        u32 actor;
        float want;
    } kCases[] = {
        {1.0f, 1, kShee, 1.0f},  {2.0f, 0, kShee, 2.0f}, {2.0f, 0, kOther, 2.0f},
        {2.0f, 1, kOther, 1.0f}, {2.0f, 1, kShee, 2.0f}, {2.0f, 0, kLamp, 1.0f},
        {2.0f, 0, 0, 1.0f},      {5.0f, 0, kShee, 3.0f}, {0.1f, 0, kShee, 0.5f},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << k.size << " " << k.targets << " " << std::hex << k.actor);
        g_settings.ghostSize = k.size;
        g_settings.ghostSizeTargets = k.targets;
        EXPECT_FLOAT_EQ(silly::ghostSizeFactor(k.actor), k.want);
    }
    // The lookup runs from model address back to actor, through the field at +4, and gives 0 when
    // no listed actor has that model.
    EXPECT_EQ(silly::findActorByModel(kOther + 0x80), kOther);
    EXPECT_EQ(silly::findActorByModel(0x80400000), 0u);
    EXPECT_EQ(silly::actorTypeName(7), "sheeka_blue");
    // SetUp writes no row for type 382; the answer is a placeholder, not an empty string.
    EXPECT_EQ(silly::actorTypeName(382), "?");
}

TEST_F(World, MoonGravityFactor) {
    // Off gives 1 whatever the scale. On, the scale is held to 0.05 to 1, so 0.01 is raised to
    // 0.05 and 3 can't make gravity stronger than the game's.
    const struct {
        bool on;
        float scale, want;
    } kCases[] = {{false, 0.05f, 1}, {true, 0.25f, 0.25f}, {true, 0.01f, 0.05f}, {true, 3, 1}};
    for (const auto& k : kCases) {
        g_settings.moonGravity = k.on;
        g_settings.moonGravityScale = k.scale;
        EXPECT_FLOAT_EQ(silly::moonGravityFactor(), k.want);
    }
}

}  // namespace
