// Ranking a light pass's lights and choosing their shadows, pass after
// pass: the fade-in of a new shadow, a slot kept for a light out of view,
// the hand-over to a stronger rival and its fade-out, the budget, the
// 64-record cut, ties and the strength byte.
#include <gtest/gtest.h>

#include <vector>

#include "tests/recomp/game/lights/lights_fixture.h"

namespace {

using namespace lightstest;
using prism::enhanced::ExtraLight;
using prism::enhanced::kExtraLightShadow;

constexpr u32 kWeightShift = prism::enhanced::kExtraLightWeightShift;

ExtraLight lamp(u32 id, float intensity, bool shadow = true, float z = -200) {
    ExtraLight l{};
    l.position[2] = z;
    l.radius = 100;
    l.intensity = intensity;
    l.id = id;
    l.flags = shadow ? kExtraLightShadow : 0;
    return l;
}

class Ranking : public Lighting {
protected:
    // Shadows for at most `budget` lights (index into 0, 2, 4, 8, 12, 16).
    void budget(int index, bool shadows = true) {
        lights::LightingSettings s;
        s.extra_shadow_lights = index;
        s.extra_light_shadows = shadows;
        lights::detail::setCurrentSettingsForTest(s);
    }
    // One pass over these lights: the records sent.
    std::vector<ExtraLight> pass(std::vector<ExtraLight> in) {
        const u32 kept = lights::chooseShadowSlots(in.data(), u32(in.size()));
        in.resize(kept);
        return in;
    }
    static u32 weight(const ExtraLight& l) {
        return (l.flags & kExtraLightShadow) ? (l.flags >> kWeightShift) & 0xFF : 0;
    }
    static const ExtraLight* find(const std::vector<ExtraLight>& list, u32 id) {
        for (const ExtraLight& l : list)
            if (l.id == id) return &l;
        return nullptr;
    }
};

TEST_F(Ranking, ANewShadowFadesInOverPasses) {
    budget(1);
    std::vector<u32> bytes;
    for (int i = 0; i < 14; ++i) bytes.push_back(weight(pass({lamp(1, 1)})[0]));
    // fade 0.25, 0.4375, 0.578, ... snapped to 1 above 0.97.
    EXPECT_EQ(bytes[0], 64u);
    EXPECT_EQ(bytes[1], 112u);
    EXPECT_EQ(bytes[2], 147u);
    EXPECT_LT(bytes[11], 255u);
    EXPECT_EQ(bytes[12], 255u);
    EXPECT_EQ(bytes[13], 255u);
    // The input strength scales the shadow: 128 at full fade is 128.
    ExtraLight half = lamp(1, 1);
    half.flags |= 128u << kWeightShift;
    EXPECT_EQ(weight(pass({half})[0]), 128u);
}

TEST_F(Ranking, ALightOutOfViewKeepsItsSlotForTwentyPasses) {
    budget(1);  // two lights
    for (int i = 0; i < 20; ++i) pass({lamp(1, 2), lamp(2, 1)});
    ASSERT_TRUE(lights::detail::scoreOf(1).holdsSlot);
    ASSERT_TRUE(lights::detail::scoreOf(2).holdsSlot);
    // Light 1 leaves; light 3 wants a slot but the reserved one is taken.
    for (int i = 1; i <= 20; ++i) {
        const std::vector<ExtraLight> sent = pass({lamp(2, 1), lamp(3, 5)});
        EXPECT_EQ(weight(*find(sent, 3)), 0u) << "pass " << i << " without light 1";
    }
    const std::vector<ExtraLight> sent = pass({lamp(2, 1), lamp(3, 5)});
    EXPECT_GT(weight(*find(sent, 3)), 0u) << "the 21st pass frees the slot";
    EXPECT_FALSE(lights::detail::scoreOf(1).holdsSlot);

    // A light back within its twenty passes still holds its slot, its shadow
    // fading in again from 0.
    lights::detail::resetRankingForTest();
    for (int i = 0; i < 20; ++i) pass({lamp(4, 1), lamp(5, 1)});
    for (int i = 0; i < 5; ++i) pass({lamp(5, 1)});
    const std::vector<ExtraLight> back = pass({lamp(4, 1), lamp(5, 1), lamp(6, 9)});
    EXPECT_EQ(weight(*find(back, 4)), 64u);
    EXPECT_EQ(weight(*find(back, 6)), 0u);
}

TEST_F(Ranking, AStrongerRivalTakesTheSlotAfterTheHoldAndWaitsForTheFadeOut) {
    budget(1);  // two slots
    // Lights 1 and 2 hold both slots from pass 1 on; light 3, three times
    // as strong, comes in pass 10.
    for (int i = 1; i <= 9; ++i) pass({lamp(1, 1), lamp(2, 2)});
    int handOver = 0, gained = 0;
    std::vector<u32> fading;
    for (int i = 10; i <= 80 && !gained; ++i) {
        const std::vector<ExtraLight> sent = pass({lamp(1, 1), lamp(2, 2), lamp(3, 3)});
        if (!handOver && !lights::detail::scoreOf(1).holdsSlot) handOver = i;
        if (handOver) fading.push_back(weight(*find(sent, 1)));
        if (weight(*find(sent, 3)) > 0) gained = i;
    }
    EXPECT_EQ(handOver, 46) << "45 passes after light 1 gained its slot";
    EXPECT_TRUE(lights::detail::scoreOf(2).holdsSlot) << "the stronger holder stays";
    // Light 1's shadow fades out (x 0.75 a pass, 0 below 0.03) before light
    // 3 gets the slot.
    ASSERT_GE(fading.size(), 3u);
    EXPECT_EQ(fading[0], 191u);
    EXPECT_EQ(fading[1], 143u);
    EXPECT_EQ(fading.back(), 0u);
    EXPECT_EQ(gained, handOver + int(fading.size()) - 1);
    // A rival less than 35 % stronger never takes it.
    lights::detail::resetRankingForTest();
    for (int i = 0; i < 5; ++i) pass({lamp(1, 1), lamp(2, 2)});
    for (int i = 0; i < 100; ++i) pass({lamp(1, 1), lamp(2, 2), lamp(3, 1.3f)});
    EXPECT_TRUE(lights::detail::scoreOf(1).holdsSlot);
    EXPECT_FALSE(lights::detail::scoreOf(3).holdsSlot);
}

TEST_F(Ranking, ABudgetOfNoneTakesEveryShadowAtOnce) {
    budget(2);
    for (int i = 0; i < 20; ++i) pass({lamp(1, 1), lamp(2, 1)});
    budget(2, false);
    const std::vector<ExtraLight> sent = pass({lamp(1, 1), lamp(2, 1)});
    EXPECT_EQ(weight(sent[0]) + weight(sent[1]), 0u) << "no fade-out";
    EXPECT_EQ(lights::detail::scoreOf(1).fade, 0.0f);
    EXPECT_FALSE(lights::detail::scoreOf(1).holdsSlot);
}

TEST_F(Ranking, SixtyFourAreSentInRankOrderTiesInListOrder) {
    budget(5);
    std::vector<ExtraLight> in;
    for (u32 i = 0; i < 70; ++i) in.push_back(lamp(100 + i, 1.0f + float(i % 10), i == 3));
    in.push_back(lamp(900, 50, true, 500));  // behind the camera
    in.push_back(lamp(901, 0, true, -100));  // no intensity
    const std::vector<ExtraLight> sent = pass(in);
    ASSERT_EQ(sent.size(), 64u);
    EXPECT_EQ(find(sent, 900), nullptr);
    EXPECT_EQ(find(sent, 901), nullptr);
    EXPECT_EQ(sent[0].id, 109u) << "the strongest, the first of its weight";
    EXPECT_EQ(sent[1].id, 119u);
    // Light 103 (weight 4) is among the 64 and holds a slot; with more
    // stronger lights it is cut and loses slot and fade at once.
    ASSERT_NE(find(sent, 103), nullptr);
    EXPECT_TRUE(lights::detail::scoreOf(103).holdsSlot);
    for (u32 i = 0; i < 70; ++i) in[i].intensity = i == 3 ? 1.0f : 90.0f;
    const std::vector<ExtraLight> cut = pass(in);
    EXPECT_EQ(find(cut, 103), nullptr);
    EXPECT_FALSE(lights::detail::scoreOf(103).holdsSlot);
    EXPECT_EQ(lights::detail::scoreOf(103).fade, 0.0f);
    // Lights without an id are ranked by their weight and never shadowed.
    const std::vector<ExtraLight> plain = pass({lamp(0, 1), lamp(0, 3)});
    EXPECT_EQ(plain[0].intensity, 3.0f);
    EXPECT_EQ(weight(plain[0]) + weight(plain[1]), 0u);
}

TEST_F(Ranking, EntriesUnseenForSixtyPassesArePruned) {
    budget(1);
    pass({lamp(1, 1)});
    for (u32 i = 0; i < 70; ++i) pass({lamp(2, 1)});
    EXPECT_FALSE(lights::detail::scoreOf(1).present) << "pruned at pass 64";
    EXPECT_TRUE(lights::detail::scoreOf(2).present);
}

}  // namespace
