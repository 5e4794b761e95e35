// The realistic flashlight found from a scene's draws and its beam rows: the
// cut of GX angular coefficients, the flashlight at the cone's lens, the
// game's shadow map and its projector, the flare on a frozen clock, and the
// rows of Fx and the scattering size the scene end gets.
#include "prism/enhanced/beam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/scene_end.h"
#include "prism/enhanced/uniforms.h"
#include "prism/gfx/recording.h"
#include "prism/texture/texture.h"
#include "tests/prism/enhanced/enhanced_fixture.h"

namespace prism::enhanced {
namespace {

using namespace test;

TEST(BeamCut, TheLargerRootInsideTheConeOrTheFallback) {
    struct Case {
        float a0, a1, a2, cut;
    };
    for (const Case& k : {Case{0, 1, 0, 0.0f}, Case{-0.9f, 1, 0, 0.9f}, Case{0, 0, 0, 0.82f}, Case{-5, 1, 0, 0.9999f},
                          Case{5, 1, 0, -0.99f},
                          // (c - 0.5)(c - 0.95) * -1: roots 0.5 and 0.95, the larger in range.
                          Case{-0.475f, 1.45f, -1, 0.95f},
                          // No real root.
                          Case{1, 0, 1, 0.82f}})
        EXPECT_NEAR(beam_cut(k.a0, k.a1, k.a2), k.cut, 1e-5) << k.a0 << " " << k.a1 << " " << k.a2;
}

class Beam : public ::testing::Test {
protected:
    void SetUp() override {
        detail::reset_config_for_test();
        detail::reset_classify_for_test();
        detail::reset_beam_for_test();
        detail::set_beam_frozen_for_test(true);
        command_processor::reset_register_state();
        EnhancedConfig c = defaults();
        set_config(&c);
        sync_config();
        gfx::reset_recording();
        gfx::begin_recording(&packet, 0);
        packet.passes[0].colors[0].extent[0] = 1920;
        packet.passes[0].colors[0].extent[1] = 1080;
    }
    void TearDown() override {
        gfx::finish();
        gfx::end_recording(nullptr);
        gfx::reset_recording();
        detail::reset_beam_for_test();
        detail::reset_config_for_test();
        command_processor::reset_register_state();
    }
    // GX light i: a spot at p pointing along d, white.
    void spot(int i, float x, float y, float z, float dx, float dy, float dz) {
        command_processor::LightState& l = command_processor::g_register_state.lights[i];
        l.pos[0] = x;
        l.pos[1] = y;
        l.pos[2] = z;
        l.dir[0] = dx;
        l.dir[1] = dy;
        l.dir[2] = dz;
        l.color = {1, 1, 1, 1};
        l.cos_atten[0] = -0.9f;
        l.cos_atten[1] = 1;
        l.dist_atten[0] = 1;
        command_processor::g_register_state.chan_state[0].light_mask |= 1u << i;
    }
    command_processor::PipelineConfig spot_lit() {
        command_processor::PipelineConfig c = textured(lit(plain()));
        c.shader.channels[0].attn_fn = kSpot;
        return c;
    }
    // The cone drawn with position matrix 0: lens at t, axis along -column 0.
    void cone_at(float x, float y, float z) {
        auto& m = command_processor::g_register_state.pos_nrm_mtx[0].pos;
        std::memset(m, 0, sizeof m);
        m[0][0] = 0;
        m[1][0] = 0;
        m[2][0] = 3;  // axis (0, 0, -1)
        m[0][1] = 1;
        m[1][2] = 1;
        m[0][3] = x;
        m[1][3] = y;
        m[2][3] = z;
        command_processor::g_register_state.current_pn_mtx = 0;
    }
    Fx step(SceneEndPlan* plan = nullptr) {
        Fx fx{};
        SceneEndPlan p;
        texture::TextureHandle map;
        update_beam(fx, plan ? *plan : p, 1920, 1080, map);
        return fx;
    }
    gfx::detail::FramePacket packet;
};

TEST_F(Beam, TheFlashlightIsTheSpotLightAtTheConesLens) {
    // Two spot lights: one nearer the camera, one at the lens along the axis.
    spot(0, 0, 0, -20, 0, 0, -1);
    spot(1, 100, 50, -205, 0, 0.2f, -1);
    collect_spot_lights(spot_lit());
    EXPECT_TRUE(flashlight().valid);
    EXPECT_EQ(flashlight().position[2], -20.0f) << "before the scene end: the nearest spot";
    cone_at(105, 50, -200);
    capture_cone(additive(plain()), 30);
    choose_flashlight(1);
    const Flashlight& f = flashlight();
    ASSERT_TRUE(f.valid);
    EXPECT_TRUE(beam_replaces_cone());
    EXPECT_EQ(f.position[0], 105.0f) << "the lens";
    EXPECT_EQ(f.position[3], 1.0f);
    EXPECT_EQ(f.direction[2], -1.0f) << "the cone's axis";
    EXPECT_EQ(f.own_position[0], 100.0f) << "the spot's own place is kept";

    // A spot pointing off the axis, or too far from the lens, is no flashlight.
    begin_frame_beam();
    spot(0, 100, 50, -205, 1, 0, 0);
    command_processor::g_register_state.chan_state[0].light_mask = 1;
    collect_spot_lights(spot_lit());
    cone_at(105, 50, -200);
    capture_cone(additive(plain()), 30);
    choose_flashlight(2);
    EXPECT_FALSE(flashlight().valid);
    EXPECT_FALSE(beam_replaces_cone()) << "the game's cone is drawn again";
    begin_frame_beam();
    spot(0, 600, 50, -205, 0, 0, -1);
    collect_spot_lights(spot_lit());
    cone_at(105, 50, -200);
    capture_cone(additive(plain()), 30);
    choose_flashlight(3);
    EXPECT_FALSE(flashlight().valid);
    // No cone at all: no beam this scene.
    begin_frame_beam();
    collect_spot_lights(spot_lit());
    choose_flashlight(4);
    EXPECT_FALSE(flashlight().valid);
}

TEST_F(Beam, DimOrUnspottedLightsAreNotCandidates) {
    spot(0, 0, 0, -20, 0, 0, -1);
    command_processor::g_register_state.lights[0].color = {0.1f, 0.1f, 0.1f, 1};
    spot(1, 0, 0, -30, 0, 0, -1);
    command_processor::g_register_state.lights[1].cos_atten[1] = 0;
    collect_spot_lights(spot_lit());
    EXPECT_FALSE(flashlight().valid);
    command_processor::PipelineConfig unspotted = spot_lit();
    unspotted.shader.channels[0].attn_fn = 2;
    spot(2, 0, 0, -40, 0, 0, -1);
    collect_spot_lights(unspotted);
    EXPECT_FALSE(flashlight().valid);
    collect_spot_lights(spot_lit());
    EXPECT_TRUE(flashlight().valid);
}

TEST_F(Beam, TheFlareRisesAtOnceAndDecaysOnAFrozenClock) {
    spot(0, 0, 0, -20, 0, 0, -1);
    collect_spot_lights(spot_lit());
    raise_beam_flare(0.85f);
    EXPECT_FLOAT_EQ(step().beam[7][3], 0.85f) << "rate 30 over 1/30 s: the whole way";
    const float hold1 = 0.85f * std::exp(-4.5f / 30), flare1 = 0.85f + (hold1 - 0.85f) * 0.2f;
    const Fx second = step();
    EXPECT_NEAR(second.beam[7][3], flare1, 1e-6);
    const float hold2 = hold1 * std::exp(-4.5f / 30);
    EXPECT_NEAR(step().beam[7][3], flare1 + (hold2 - flare1) * 0.2f, 1e-6);
    EXPECT_EQ(second.beam[7][2], 0.0f) << "frozen time";
    // The lit draws' beam gain follows the flare.
    const EnhancedUniforms u = make_uniforms(textured(lit(plain())), command_processor::g_register_state);
    float gain;
    std::memcpy(&gain, &u[16], 4);
    EXPECT_NEAR(gain, (beam_flare() * 0.6f + 1) * 1.2f, 1e-6);
    // A flashlight missing for more than 0.4 s flares it when it comes back.
    detail::reset_beam_for_test();
    spot(0, 0, 0, -20, 0, 0, -1);
    collect_spot_lights(spot_lit());
    for (int i = 0; i < 13; ++i) note_flashlight_missing();
    EXPECT_NEAR(step().beam[7][3], 0.45f * std::exp(-4.5f / 30), 1e-6);
}

TEST_F(Beam, TheRowsTheSceneEndGets) {
    spot(0, 0, 0, -20, 0, 0, -1);
    collect_spot_lights(spot_lit());
    const ExtraLight markers[] = {marker(0, 1, 2, 3), marker(1, 4, 5, 6), marker(2, 7, 8, 9)};
    set_extra_lights(markers, 3);
    // The camera of a tagged perspective draw: P00 2, a 480-row viewport.
    command_processor::g_register_state.projection[0][0] = 2;
    command_processor::g_register_state.viewport_px.height = 480;
    classify_draw(plain(), kTagLit, 3, gfx::DrawParams{});
    SceneEndPlan plan;
    const Fx fx = step(&plan);
    EXPECT_EQ(plan.beam_target_size[0], 960u);
    EXPECT_EQ(plan.beam_target_size[1], 540u);
    const float want6[4] = {0.0014f, 1, 32, 1500};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(fx.beam[6][k], want6[k]) << k;
    EXPECT_NEAR(fx.beam[7][0], 0.9f, 1e-6) << "the cut of (-0.9, 1, 0)";
    EXPECT_EQ(fx.beam[7][1], 1.0f) << "all three markers";
    EXPECT_EQ(fx.beam[10][1], 8.0f);
    const float want11[4] = {1.0f, 1600, 422500, 2.0f / (2.0f * 540 * 480 / 1080)};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(fx.beam[11][k], want11[k]) << k;
    EXPECT_EQ(fx.beam[12][1], 40.0f);
    EXPECT_EQ(fx.beam[5][0], 0.0f) << "no shadow map";
}

// The scene end: with the game's camera captured, the flashlight at the
// cone's lens is chosen and the scene's beam rows are filled; a scene without
// one only counts the time the flashlight was off.
TEST_F(Beam, TheSceneEndChoosesTheFlashlightAndFillsTheBeamRows) {
    detail::reset_scene_end_for_test();
    scene_end();
    EXPECT_EQ(last_scene_end().scene, 0u) << "no camera: no beam";
    spot(1, 100, 50, -205, 0, 0.2f, -1);
    collect_spot_lights(spot_lit());
    command_processor::g_register_state.projection[0][0] = 2;
    classify_draw(plain(), kTagLit, 3, gfx::DrawParams{});
    cone_at(105, 50, -200);
    capture_cone(additive(plain()), 30);
    scene_end();
    const SceneEndWork& w = last_scene_end();
    EXPECT_EQ(w.scene, 2u);
    EXPECT_EQ(w.plan.mask, uint32_t(kEffectRealisticFlashlight | kEffectBloom)) << "bloom is on in the defaults";
    EXPECT_EQ(w.plan.beam_target_size[1], 540u) << "of the 1920 x 1080 target";
    EXPECT_NEAR(w.fx.beam[7][0], 0.9f, 1e-6);
    EXPECT_TRUE(beam_replaces_cone());
    // A scene with the camera but no flashlight gets its bloom alone.
    begin_frame_beam();
    classify_draw(plain(), kTagLit, 3, gfx::DrawParams{});
    scene_end();
    EXPECT_EQ(last_scene_end().scene, 3u);
    EXPECT_EQ(last_scene_end().plan.mask, uint32_t(kEffectBloom));
}

TEST_F(Beam, TheGamesShadowMapIsUsedOnlyNearTheFlashlight) {
    command_processor::RegisterState& g = command_processor::g_register_state;
    // The draw's position matrix: view = model + (0, 0, -100).
    auto& pos = g.pos_nrm_mtx[0].pos;
    std::memset(pos, 0, sizeof pos);
    for (int i = 0; i < 3; ++i) pos[i][i] = 1;
    pos[2][3] = -100;
    // Coordinates 1 and 2 from the position through texture matrices 0 and
    // 1: the lookup of stage 2 moves by (-30, 0, 0) after the matrix.
    command_processor::PipelineConfig p = shadow_compare(plain());
    for (uint32_t t : {1u, 2u}) {
        p.shader.texgens[t].type = 0;
        p.shader.texgens[t].src = 0;
        p.shader.texgens[t].mtx = 30 + 3 * (t - 1);
    }
    for (auto& m : g.tex_mtx) {
        std::memset(m, 0, sizeof m);
        for (int i = 0; i < 3; ++i) m[i][i] = 1;
    }
    g.tex_mtx[1][0][3] = -30;
    p.shader.swap_tables[0] = {1, 2, 0, 3};
    find_beam_shadow_map(p);
    EXPECT_FALSE(beam_shadow_found()) << "no texture bound to the compare's map";
    g.tex_maps[2].texture = std::make_shared<texture::TextureRef>(nullptr, nullptr, nullptr, WGPUExtent3D{512, 256, 1},
                                                                  WGPUTextureFormat_RGBA8Unorm, 1, 0);
    find_beam_shadow_map(p);
    ASSERT_TRUE(beam_shadow_found());

    // Model = view + (0, 0, 100); the lookup of stage 2 is model - (30, 0, 0),
    // so its projector (where the lookup is 0) is view (30, 0, -100).
    spot(0, 50, 0, -100, 0, 0, -1);  // 20 units from the projector
    collect_spot_lights(spot_lit());
    Fx fx{};
    SceneEndPlan plan;
    texture::TextureHandle map;
    update_beam(fx, plan, 1920, 1080, map);
    EXPECT_EQ(map, g.tex_maps[2].texture);
    EXPECT_EQ(fx.beam[5][0], 1.0f);
    EXPECT_EQ(fx.beam[5][1], 1.0f) << "the key's low byte from green";
    EXPECT_EQ(fx.beam[5][2], 2.0f);
    EXPECT_EQ(fx.beam[5][3], 512.0f);
    EXPECT_EQ(fx.beam[12][0], 256.0f);
    EXPECT_FLOAT_EQ(fx.beam[0][3], -30.0f);
    EXPECT_FLOAT_EQ(fx.beam[2][3], 100.0f) << "q row: view z + 100";
    EXPECT_FLOAT_EQ(fx.beam[4][3], 100.0f) << "the depth ramp's row 2";

    // A flashlight 150 units from the projector: the beam has no shadow.
    begin_frame_beam();
    find_beam_shadow_map(p);
    spot(0, 180, 0, -100, 0, 0, -1);
    collect_spot_lights(spot_lit());
    Fx far{};
    texture::TextureHandle none;
    update_beam(far, plan, 1920, 1080, none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(far.beam[5][0], 0.0f);
}

}  // namespace
}  // namespace prism::enhanced
