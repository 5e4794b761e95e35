// The per-frame enhanced-lighting configuration: the quality presets, the
// record made from the settings with its clamps and index tables, the
// environment overrides and timed A/B switches, the game thread's queries
// and the light-shadow statistics line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/recomp/game/lights/lights_fixture.h"

namespace {

using namespace lightstest;
using prism::enhanced::EnhancedConfig;

// Switches set for one test, read again, and unset after it.
struct Env {
    std::vector<std::string> names;
    // Names are kept as copies for the destructor. The variables are unset there, not restored, so
    // a value from the surrounding shell is lost.
    Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (const auto& [k, v] : vars) {
            setenv(k, v, 1);
            names.push_back(k);
        }
        reread();
    }
    ~Env() {
        for (const std::string& n : names) unsetenv(n.c_str());
        reread();
    }
    // Needed after setting and again after unsetting, so that no value from another test stays
    // cached in these four places.
    static void reread() {
        lights::detail::rereadEnvironmentForTest();
        lights::detail::rereadLightListEnvironmentForTest();
        lights::detail::rereadSceneTagsEnvironmentForTest();
        lights::detail::rereadShadowEnvironmentForTest();
    }
};

class FrameConfig : public Lighting {};

// Presets 0 to 3 must reach the writer exactly once with their row, while 4, -1 and 9 must leave
// the settings alone.
TEST_F(FrameConfig, QualityPresetsWriteTheirFiveMembersBackToTheSettings) {
    struct Case {
        int preset;
        bool writes;
        lights::PresetValues values;
    };
    const Case cases[] = {{0, true, {0, 0, 0, 1, 0}},
                          {1, true, {1, 1, 1, 1, 1}},
                          {2, true, {2, 1, 1, 2, 1}},
                          {3, true, {3, 2, 2, 3, 2}},
                          {4, false, {}},
                          {-1, false, {}},
                          {9, false, {}}};
    // Static, so that the lambda below can reach them without a capture.
    static lights::PresetValues written;
    static int writes;
    for (const Case& c : cases) {
        writes = 0;
        lights::install({&readSettings, [](const lights::PresetValues& v) {
                             written = v;
                             ++writes;
                         }});
        settings() = lights::LightingSettings{};
        settings().preset = c.preset;
        settings().soft_shadow_quality = 1;  // Custom keeps these
        settings().extra_shadow_lights = 5;
        lights::publishFrameConfig();
        EXPECT_EQ(writes, c.writes ? 1 : 0) << c.preset;
        // The writer above stores nothing in settings(), so the preset values expected here do not
        // depend on it having saved them.
        const lights::LightingSettings now = lights::currentSettings();
        if (c.writes) {
            EXPECT_EQ(written.extra_shadow_lights, c.values.extra_shadow_lights) << c.preset;
            EXPECT_EQ(now.soft_shadow_quality, c.values.soft_shadow_quality) << c.preset;
            EXPECT_EQ(now.extra_shadow_map_size, c.values.extra_shadow_map_size) << c.preset;
            EXPECT_EQ(now.volumetric_quality, c.values.volumetric_quality) << c.preset;
        } else {
            EXPECT_EQ(now.soft_shadow_quality, 1) << c.preset;
            EXPECT_EQ(now.extra_shadow_lights, 5) << c.preset;
        }
    }
    // Low still lets two lights cast shadows.
    lights::PresetValues low;
    ASSERT_TRUE(lights::presetValues(0, low));
    lights::LightingSettings s;
    s.extra_shadow_lights = low.extra_shadow_lights;
    // The preset holds a table index, not a count: index 1 of 0, 2, 4, 8, 12, 16 gives 2 lights.
    EXPECT_EQ(lights::buildFrameConfig(s, false, 0).extra_shadow_lights, 2);
}

// Qualities outside their range must come back at the nearer end: 7 as 3, -2 as 0, 9 as 2. The
// light count and map size are table indices, so 3 for the size becomes 2048.
TEST_F(FrameConfig, TheRecordFromTheSettings) {
    lights::LightingSettings s;
    s.enabled = true;
    s.soft_shadow_quality = 7;
    s.extra_shadow_quality = -2;
    s.volumetric_quality = 9;
    s.extra_shadow_lights = 4;
    s.extra_shadow_map_size = 3;
    s.realistic_flashlight = 5;
    s.bloom_scene = 0.33f;
    const EnhancedConfig c = lights::buildFrameConfig(s, false, 0);
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.soft_shadow_quality, 3);
    EXPECT_EQ(c.extra_shadow_quality, 0);
    EXPECT_EQ(c.volumetric_quality, 2);
    EXPECT_EQ(c.extra_shadow_lights, 12) << "index 4 of 0, 2, 4, 8, 12, 16";
    EXPECT_EQ(c.extra_shadow_map_size, 2048);
    EXPECT_EQ(c.realistic_flashlight, 3);
    EXPECT_EQ(c.bloom_scene, 0.33f) << "floats copied as they are";
    EXPECT_EQ(c.reserved, 0.0f);
    // The mode is held to 0 or 1. The last pass leaves it at 0 in s, which is then published
    // below.
    for (const auto& [mode, want] : {std::pair{5, 1}, std::pair{-3, 0}, std::pair{0, 0}}) {
        s.extra_shadow_mode = mode;
        EXPECT_EQ(lights::buildFrameConfig(s, false, 0).extra_shadow_mode, want) << mode;
    }
    // Published: the renderer's record and the game thread's switch.
    settings() = s;
    lights::publishFrameConfig();
    EXPECT_TRUE(lights::publishedEnabled());
    EXPECT_EQ(prism::enhanced::variant_mask() & 1, 1u);
    settings().enabled = false;
    lights::publishFrameConfig();
    EXPECT_FALSE(lights::publishedEnabled());
    EXPECT_FALSE(lights::enhancedActive());
}

// Each block holds its own Env, whose destructor clears the switches before the next block builds
// a record. The settings passed in ask for the feature to be enabled, so a 0 comes from the
// environment.
TEST_F(FrameConfig, EnvironmentOverrides) {
    lights::LightingSettings s;
    s.enabled = true;
    {
        Env e{{"QV_ENHANCED", "0"}};
        settings() = s;
        lights::publishFrameConfig();
        EXPECT_EQ(lights::buildFrameConfig(s, false, 0).enabled, 0);
        EXPECT_FALSE(lights::publishedEnabled()) << "nothing is sent";
        EXPECT_FALSE(lights::enhancedOn());
    }
    struct Xl {
        const char* value;
        int mode, lights, size;
    };
    s.extra_shadow_mode = 1;
    s.extra_shadow_lights = 2;
    s.extra_shadow_map_size = 1;
    // The fields are mode, light count and map size. The settings' indices 2 and 1 stand for 4
    // lights and 512, and a missing field, a count of -1 or a size of 0 gives those same values.
    // Mode 7 becomes 1, while 3 is taken as a plain count, since the settings table has no 3.
    for (const Xl& x :
         {Xl{"0", 0, 4, 512}, Xl{"1,8,1024", 1, 8, 1024}, Xl{"1,-1,0", 1, 4, 512}, Xl{"7,3", 1, 3, 512}}) {
        Env e{{"QV_XL_SHADOWS", x.value}};
        const EnhancedConfig c = lights::buildFrameConfig(s, false, 0);
        EXPECT_EQ(c.extra_shadow_mode, x.mode) << x.value;
        EXPECT_EQ(c.extra_shadow_lights, x.lights) << x.value;
        EXPECT_EQ(c.extra_shadow_map_size, x.size) << x.value;
    }
    {
        Env e{{"QV_AO", "0"}, {"QV_REALISTIC_FLASHLIGHT", "1"}};
        const EnhancedConfig c = lights::buildFrameConfig(s, false, 0);
        EXPECT_EQ(c.ssao, 0);
        EXPECT_EQ(c.realistic_flashlight, 1);
        EXPECT_EQ(lights::flashlightLevel(), 1);
    }
    {
        Env e{{"QV_AO_AB", "1"}, {"QV_BEAM_AB", "1"}};
        // Both calls pass time 0, so the flag alone tells them apart: true gives the half with the
        // effects off, false the half with the values from the settings.
        const EnhancedConfig odd = lights::buildFrameConfig(s, true, 0), even = lights::buildFrameConfig(s, false, 0);
        EXPECT_EQ(odd.ssao_intensity, 0.0f);
        EXPECT_EQ(odd.realistic_flashlight, 0);
        EXPECT_EQ(even.ssao_intensity, s.ssao_intensity);
        EXPECT_EQ(even.realistic_flashlight, 2);
    }
}

// Time is passed in as nanoseconds, so nothing has to wait. The feature is off when whole seconds
// divided by the period give an odd number: with period 2, second 1 gives 0, second 3 gives 1 and
// second 5 gives 2.
TEST_F(FrameConfig, TheTimedFeatureSwitch) {
    lights::LightingSettings s;
    s.enabled = true;
    const long long second = 1000000000LL;
    {
        Env e{{"QV_ENH_PERF_AB", "2,bloom"}};
        EXPECT_EQ(lights::perfAbPhase(), -1);
        EXPECT_EQ(lights::buildFrameConfig(s, false, 1 * second).bloom, 1);
        EXPECT_EQ(lights::perfAbPhase(), 0);
        EXPECT_EQ(lights::buildFrameConfig(s, false, 3 * second).bloom, 0) << "off for two seconds in every four";
        EXPECT_EQ(lights::perfAbPhase(), 1);
        EXPECT_EQ(lights::buildFrameConfig(s, false, 5 * second).bloom, 1);
    }
    {
        Env e{{"QV_ENH_PERF_AB", "1,map"}};
        // The result is dropped because building the record is what moves the phase mapOff
        // reports. With period 1, second 1 is odd and off, second 2 even and on.
        lights::buildFrameConfig(s, false, 1 * second);
        EXPECT_TRUE(lights::mapOff());
        lights::buildFrameConfig(s, false, 2 * second);
        EXPECT_FALSE(lights::mapOff());
    }
    // A period of zero or less, an unknown name and an overlong name must all leave the features
    // on. Second 3 falls in the off half of a working two-second switch, so an accepted value
    // would show.
    for (const char* value : {"0,bloom", "-1,all", "2,nosuch", "2,bloomxxxxxxxxxxxxx"}) {
        Env e{{"QV_ENH_PERF_AB", value}};
        const EnhancedConfig c = lights::buildFrameConfig(s, false, 3 * second);
        EXPECT_EQ(c.bloom, 1) << value;
        EXPECT_EQ(c.enabled, 1) << value;
    }
}

TEST_F(FrameConfig, AlternateBlocksOfGameFrames) {
    Env e{{"QV_ENHANCED_AB", "2"}};
    enable();
    std::string phases;
    for (int copies = 0; copies < 8; ++copies) {
        // Sampled before the copy is counted, so the first character belongs to 0 copies: 1 / 2 =
        // 0 is even, hence off. Copies 1 and 2 both give 1, hence on, which leaves the first off
        // block one copy short.
        phases += lights::enhancedActive() ? '1' : '0';
        gx::countCopyDisp();
    }
    EXPECT_EQ(phases, "01100110") << "(copies + 1) / 2 odd";
}

TEST_F(FrameConfig, TheLightShadowStatisticsLine) {
    struct Case {
        const char* value;
        int lines;
    };
    for (const Case& c : {Case{"1", 2}, Case{"5", 240}}) {
        Env e{{"QV_XL_SHADOW_LOG", c.value}};
        // Starts the frame count again, so that the first line of each case reads f0.
        lights::detail::resetFrameConfigForTest();
        prism::enhanced::set_shadow_stats(3, 40, 2);
        testing::internal::CaptureStdout();
        for (int i = 0; i < 240; ++i) lights::publishFrameConfig();
        const std::string out = testing::internal::GetCapturedStdout();
        int n = 0;
        // The first search wants the whole line with the figures set above; later ones match the
        // prefix alone. Searching from at + 1 keeps a hit from being counted twice.
        for (size_t at = out.find("[xlshadow] f0 lights 3 casters 40 skipped 2\n"); at != std::string::npos;
             at = out.find("[xlshadow]", at + 1))
            ++n;
        EXPECT_EQ(n, c.lines) << c.value;
    }
}

}  // namespace
