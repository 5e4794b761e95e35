// The settings records the game's features read: each member of a section
// given a value of its own (so that two members crossed show), copied to the
// feature's record; then the same through the wiring, as the program reads
// them, with the silly player's overrides written back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "port/app/feature_hooks.h"
#include "port/app/feature_settings.h"

namespace {

TEST(FeatureSettings, EachSectionReachesItsFeaturesRecord) {
    port::Settings::gameplay_t g;
    g.pal_darkness_everywhere = true;
    // The scales differ from one another, so a swapped pair fails at least one check. They are
    // also exact in binary (halves and quarters), which is why EXPECT_EQ can compare the floats
    // without a tolerance.
    g.ambient_scale = 0.5f, g.damage_scale = 2.5f, g.health_scale = 3.5f, g.ghost_health_scale = 4.5f;
    g.no_heart_drops = true;
    g.vacuum_strength = 1.75f;
    g.always_ride = true;
    g.mirror_world = true;
    const recomp::gameplay::GameplayOptions o = port::gameplayOptions(g);
    EXPECT_TRUE(o.darknessEverywhere);
    EXPECT_EQ(o.ambientScale, 0.5f);
    EXPECT_EQ(o.damageScale, 2.5f);
    EXPECT_EQ(o.healthScale, 3.5f);
    EXPECT_EQ(o.ghostHealthScale, 4.5f);
    EXPECT_TRUE(o.noHeartDrops);
    EXPECT_EQ(o.vacuumStrength, 1.75f);
    EXPECT_TRUE(o.alwaysRide);
    EXPECT_TRUE(o.mirrorWorld);

    port::Settings::unused2_t u;
    u.poison_state = true;
    u.poison_damage = 40, u.poison_seconds = 7;
    u.crawl_fear = true;
    u.overheat = true;
    u.overheat_fill_seconds = 21, u.overheat_cool_seconds = 31, u.overheat_blow_cool = 4;
    u.overheat_damage = 12;
    const recomp::states::StateSettings st = port::stateSettings(u);
    EXPECT_TRUE(st.poison);
    EXPECT_EQ(st.poisonDamage, 40);
    EXPECT_EQ(st.poisonSeconds, 7);
    EXPECT_TRUE(st.crawlFear);
    EXPECT_TRUE(st.overheat);
    EXPECT_EQ(st.overheatFillSeconds, 21);
    EXPECT_EQ(st.overheatCoolSeconds, 31);
    EXPECT_EQ(st.overheatBlowCool, 4);
    EXPECT_EQ(st.overheatDamage, 12);
    // One flag at a time: a flag read from another member shows.
    u.poison_state = false;
    EXPECT_FALSE(port::stateSettings(u).poison);
    EXPECT_TRUE(port::stateSettings(u).crawlFear);

    port::Settings::silly_world_t w;
    w.ghost_size = 2, w.ghost_size_targets = 1;
    w.ghost_color_shuffle = true;
    w.disco = true;
    w.disco_speed = 3, w.ollo_voice_pitch = 1.5f;
    w.moon_gravity = true;
    w.moon_gravity_scale = 0.75f;
    w.confetti_coins = true;
    const recomp::silly::WorldSettings ws = port::sillyWorld(w);
    EXPECT_EQ(ws.ghostSize, 2);
    EXPECT_EQ(ws.ghostSizeTargets, 1);
    EXPECT_TRUE(ws.ghostColourShuffle);
    EXPECT_TRUE(ws.disco);
    EXPECT_EQ(ws.discoSpeed, 3);
    EXPECT_EQ(ws.voicePitch, 1.5f);
    EXPECT_TRUE(ws.moonGravity);
    EXPECT_EQ(ws.moonGravityScale, 0.75f);
    EXPECT_TRUE(ws.confettiCoins);
    // Turning off disco alone must leave the colour shuffle on, which shows that the two flags are
    // not read from the same member.
    w.disco = false;
    EXPECT_FALSE(port::sillyWorld(w).disco);
    EXPECT_TRUE(port::sillyWorld(w).ghostColourShuffle);

    // The player both ways, each piece on its own.
    port::Settings::silly_ollo_t p;
    p.head_scale = 1.5f, p.body_scale = 2.5f;
    p.wobble = true;
    p.wobble_strength = 0.5f;
    p.paper = true;
    // The arrays run hat, shirt, overalls, shoes, hoovrix. Switching on the second and fourth
    // gives {false, true, false, true, false}; the other three flags are not set here, so the
    // check also relies on their defaults being off.
    p.shirt_color_on = true, p.shoes_color_on = true;
    p.hat_color = 0x111111, p.shirt_color = 0x222222, p.overalls_color = 0x333333, p.shoes_color = 0x444444;
    p.hoovrix_color = 0x555555;
    const recomp::silly::PlayerSettings ps = port::sillyPlayer(p);
    EXPECT_EQ(ps.headScale, 1.5f);
    EXPECT_EQ(ps.bodyScale, 2.5f);
    EXPECT_TRUE(ps.wobble);
    EXPECT_EQ(ps.wobbleStrength, 0.5f);
    EXPECT_TRUE(ps.paper);
    EXPECT_EQ(ps.pieceOn, (std::array<bool, 5>{false, true, false, true, false}));
    EXPECT_EQ(ps.pieceColour, (std::array<recomp::u32, 5>{0x111111, 0x222222, 0x333333, 0x444444, 0x555555}));
    // The copy keeps what is not changed below, so `paper` goes back as true and must still be
    // true in the section afterwards.
    recomp::silly::PlayerSettings back = ps;
    back.headScale = 0.75f, back.bodyScale = 1.25f, back.wobbleStrength = 2;
    back.wobble = false;
    // This is the exact opposite of the pattern read above. Each of the five flags in the section
    // has to change, so a flag that the store skipped would keep its old value and fail.
    back.pieceOn = {true, false, true, false, true};
    back.pieceColour = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    port::storeSillyPlayer(back, p);
    EXPECT_EQ(p.head_scale, 0.75f);
    EXPECT_EQ(p.body_scale, 1.25f);
    EXPECT_FALSE(p.wobble);
    EXPECT_EQ(p.wobble_strength, 2);
    EXPECT_TRUE(p.paper);
    EXPECT_TRUE(p.hat_color_on && p.overalls_color_on && p.hoovrix_color_on);
    EXPECT_FALSE(p.shirt_color_on || p.shoes_color_on);
    EXPECT_EQ(p.hat_color, 0xA1u);
    EXPECT_EQ(p.shirt_color, 0xA2u);
    EXPECT_EQ(p.overalls_color, 0xA3u);
    EXPECT_EQ(p.shoes_color, 0xA4u);
    EXPECT_EQ(p.hoovrix_color, 0xA5u);
}

// The features read the program's settings at each call; the player's
// QV_ override goes back into its section, the rest as it was.
TEST(FeatureSettings, TheWiringReadsTheProgramsSettings) {
    // The wiring has to be in place before the features are asked for their options. The damage
    // scale is then changed twice with a read after each change: a record copied once at
    // connection time would still give 2.5 at the second read.
    port::connectFeatures();
    port::settings().gameplay.damage_scale = 2.5f;
    EXPECT_EQ(recomp::gameplay::options().damageScale, 2.5f);
    port::settings().gameplay.damage_scale = 0.5f;
    EXPECT_EQ(recomp::gameplay::options().damageScale, 0.5f);
    port::settings().silly_world.disco_speed = 4;
    EXPECT_EQ(recomp::silly::worldSettings().discoSpeed, 4);

    port::settings().silly_ollo.body_scale = 1.5f;
    port::settings().silly_ollo.hoovrix_color = 0x123456;
    // The variable is set just around the one call that reads it, so later tests in this process
    // do not see it. That call does two things: it returns the head scale 2, and it stores 2 in
    // the section, while the body scale and the colour set above stay as they were.
    setenv("QV_HEAD_SCALE", "2", 1);
    const recomp::silly::PlayerSettings s = recomp::silly::playerSettings();
    unsetenv("QV_HEAD_SCALE");
    EXPECT_EQ(s.headScale, 2);
    EXPECT_EQ(s.bodyScale, 1.5f);
    EXPECT_EQ(port::settings().silly_ollo.head_scale, 2);
    EXPECT_EQ(port::settings().silly_ollo.body_scale, 1.5f);
    EXPECT_EQ(port::settings().silly_ollo.hoovrix_color, 0x123456u);
}

}  // namespace
