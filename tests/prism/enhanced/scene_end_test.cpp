// The scene end's plan on the FIFO thread: which effects a scene gets, the
// bloom chain's level sizes, the composite's scissor for a letterboxed view,
// and the volumetric target's size.
#include "prism/enhanced/scene_end.h"

#include <gtest/gtest.h>

#include "prism/enhanced/beam.h"
#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/scene_pass.h"
#include "prism/gfx/recording.h"
#include "tests/prism/enhanced/enhanced_fixture.h"

namespace prism::enhanced {
namespace {

using namespace test;

class SceneEnd : public ::testing::Test {
protected:
    // Safe to run twice in a row, which WhatEachSceneGets relies on: every piece of state is reset
    // before the recording begins. The target's extent is written only once the packet is being
    // recorded into; the scissor test measures its view against this 1280 x 720.
    void SetUp() override {
        detail::reset_config_for_test();
        detail::reset_classify_for_test();
        detail::reset_beam_for_test();
        detail::reset_scene_end_for_test();
        detail::set_beam_frozen_for_test(true);
        command_processor::reset_register_state();
        gfx::reset_recording();
        gfx::begin_recording(&packet, 0);
        packet.passes[0].colors[0].extent[0] = 1280;
        packet.passes[0].colors[0].extent[1] = 720;
    }
    void TearDown() override {
        gfx::finish();
        gfx::end_recording(nullptr);
        gfx::reset_recording();
        detail::reset_beam_for_test();
        detail::reset_config_for_test();
        command_processor::reset_register_state();
    }
    void configure(const EnhancedConfig& c) {
        set_config(&c);
        sync_config();
    }
    // A lit perspective draw: the game's camera is captured.
    void camera(float left, float top, float width, float height) {
        // The registers must be set before classify_draw, since that call is what captures the
        // camera from them.
        command_processor::RegisterState& g = command_processor::g_register_state;
        g.projection[0][0] = 2;
        g.projection[1][1] = 2;
        g.viewport_px = {left, top, width, height, 0, 1};
        classify_draw(plain(), kTagLit, 3, gfx::DrawParams{});
    }
    gfx::detail::FramePacket packet;
};

TEST_F(SceneEnd, WhatEachSceneGets) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(EnhancedConfig&);
        bool with_camera;
        uint32_t scene;  // of the last work: 0 none
        uint32_t mask;
    };
    const Case cases[] = {
        {"no camera: nothing", [](EnhancedConfig&) {}, false, 0, 0},
        {"bloom; no flashlight in the scene, so no beam", [](EnhancedConfig&) {}, true, 1, kEffectBloom},
        {"bloom at intensity 0 and occlusion in the draws: nothing queued",
         [](EnhancedConfig& c) { c.bloom_intensity = 0; }, true, 0, 0},
        {"bloom off, no volumetric beam without a flashlight", [](EnhancedConfig& c) { c.bloom = 0; }, true, 0, 0},
        {"lighting off", [](EnhancedConfig& c) { c.enabled = 0; }, true, 0, 0},
    };
    for (const Case& k : cases) {
        // Each case needs fresh state, or a scene number and work left by the case before would
        // show up in a case that expects 0. The framework also calls SetUp and TearDown around the
        // whole test, so both run twice back to back, at the start and at the end.
        SetUp();
        EnhancedConfig c = defaults();
        k.change(c);
        configure(c);
        if (k.with_camera) camera(0, 0, 1280, 720);
        scene_end();
        EXPECT_EQ(last_scene_end().scene, k.scene) << k.what;
        EXPECT_EQ(last_scene_end().plan.mask, k.mask) << k.what;
        // Holds for the cases that queue no work as well.
        EXPECT_EQ(class_counters()[1], 0u) << k.what << ": the counters start again";
        TearDown();
    }
}

TEST_F(SceneEnd, TheBloomPlanAndTheScissor) {
    configure(defaults());
    camera(0, 0, 1280, 720);
    scene_end();
    const SceneEndWork& w = last_scene_end();
    EXPECT_EQ(w.plan.bloom_levels, 6u);
    EXPECT_EQ(w.plan.scissor_valid, 0) << "the view covers the target";
    // The effect mask travels to the shader block as a float.
    EXPECT_EQ(w.fx.dr[3], float(kEffectBloom));
    EXPECT_FLOAT_EQ(w.fx.bloom[1], 0.8f);
    EXPECT_FLOAT_EQ(w.fx.bloom[2], 0.4f) << "knee: half the threshold";
    // The reciprocal of the target's width.
    EXPECT_FLOAT_EQ(w.fx.size[2], 1.0f / 1280);

    camera(0, 59.7f, 1280, 600.4f);  // letterboxed, within half a pixel of rows 59..660
    scene_end();
    // Fetched again after the second scene_end, as the plan read above belongs to the first scene.
    const SceneEndPlan& p = last_scene_end().plan;
    ASSERT_EQ(p.scissor_valid, 1);
    EXPECT_EQ(p.scissor[0], 0u);
    EXPECT_EQ(p.scissor[1], 59u);
    EXPECT_EQ(p.scissor[2], 1280u);
    // A height, not a bottom edge. The top 59.7 rounds down to 59 and the bottom 59.7 + 600.4 =
    // 660.1 rounds up to 661, giving 661 - 59 = 602 rows.
    EXPECT_EQ(p.scissor[3], 602u);
}

TEST(SceneEndSizes, BloomLevelsAndTheVolumetricTarget) {
    Size2 levels[6];
    bloom_level_sizes(1280, 720, levels);
    // Each level halves the one before, rounding down: 45 rows become 22, then 11.
    const Size2 want[6] = {{640, 360}, {320, 180}, {160, 90}, {80, 45}, {40, 22}, {20, 11}};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(levels[k], want[k]) << k;
    bloom_level_sizes(4, 2, levels);
    // From 4 x 2 the first level is 2 x 1 and all later ones stay at 1 x 1, because no side may
    // drop to 0.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(levels[k], (Size2{k ? 1u : 2u, 1})) << "tiny target, level " << k;

    struct Case {
        uint32_t w, h, divisor;
        Size2 want;
    };
    // The size is the target over the divisor, with an upper limit that depends on the divisor.
    // 3840 x 2160 over 2 would be 1920 x 1080 and is held to 1280 x 720, while 5120 x 2880 over 4
    // would be 1280 x 720 and is held to 960 x 540. A 1 x 1 target keeps one texel.
    for (const Case& c :
         {Case{1280, 720, 2, {640, 360}}, Case{1280, 720, 4, {320, 180}}, Case{3840, 2160, 2, {1280, 720}},
          Case{3840, 2160, 4, {960, 540}}, Case{5120, 2880, 4, {960, 540}}, Case{1, 1, 4, {1, 1}}})
        EXPECT_EQ(volumetric_size(c.w, c.h, c.divisor), c.want) << c.w << "x" << c.h << " / " << c.divisor;
}

}  // namespace
}  // namespace prism::enhanced
