// Light-shadow planning on the FIFO thread: the atlas layout and its row
// high-water mark, the face records checked by projecting points through
// them, and the flushes over recorded casters (one operation per batch of
// new casters, the reuse key and the first caster to draw).
#include "prism/enhanced/shadow_plan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/shadow_pass.h"
#include "prism/enhanced/uniforms.h"
#include "prism/gfx/recording.h"
#include "tests/prism/enhanced/enhanced_fixture.h"
#include "tests/prism/enhanced/planning_frame.h"

namespace prism::enhanced {
namespace {

using namespace test;

// Each light takes a cell of 3 x 2 faces, so width is columns x 3 x face and height is rows x 2 x
// face: 3 columns and 2 rows of 512 give 4608 x 2048. With growth on the columns follow the
// reserve, with growth off the lights present.
TEST(ShadowAtlas, LayoutByLightsGrowthAndTextureLimit) {
    struct Case {
        const char* what;
        uint32_t lights;
        int32_t reserve, map_size;
        uint32_t limit;
        bool grow;
        uint32_t columns, rows, face, width, height;
    };
    // The face is halved until both sides fit the limit. Sixteen lights in 3 columns would be 9216
    // wide at a face of 1024, over 8192, so the face goes from 2048 down to 512.
    const Case cases[] = {
        {"4 lights, 16 reserved, growth on: 3 columns", 4, 16, 512, 16384, true, 3, 2, 512, 4608, 2048},
        {"growth off: as many as shadowed", 4, 16, 512, 16384, false, 2, 2, 512, 3072, 2048},
        {"2x2 of 2048 fits 16384", 4, 4, 2048, 16384, true, 2, 2, 2048, 12288, 8192},
        {"a limit of 8192 halves the face", 4, 4, 2048, 8192, true, 2, 2, 1024, 6144, 4096},
        {"a small map is raised to 128", 1, 1, 64, 8192, true, 1, 1, 128, 384, 256},
        {"a huge map is held at 2048", 1, 1, 9000, 16384, true, 1, 1, 2048, 6144, 4096},
        {"16 lights at 2048 shrink to fit 8192", 16, 16, 2048, 8192, true, 3, 6, 512, 4608, 6144},
        {"no light: one row of the reserve", 0, 4, 256, 8192, true, 2, 1, 256, 1536, 512},
    };
    for (const Case& c : cases) {
        // A fresh history per case keeps the row mark of one case from raising the rows of the
        // next.
        AtlasHistory h;
        const AtlasLayout a = layout_atlas(c.lights, c.reserve, c.map_size, c.limit, c.grow, h);
        EXPECT_EQ(a.columns, c.columns) << c.what;
        EXPECT_EQ(a.rows, c.rows) << c.what;
        EXPECT_EQ(a.face, c.face) << c.what;
        EXPECT_EQ(a.width, c.width) << c.what;
        EXPECT_EQ(a.height, c.height) << c.what;
    }
}

TEST(ShadowAtlas, RowsKeepTheirHighWaterMarkUntilTheLayoutChanges) {
    AtlasHistory h;
    // Five lights in 3 columns need two rows. The calls below share one history, so their order
    // matters.
    EXPECT_EQ(layout_atlas(5, 16, 512, 16384, true, h).rows, 2u);
    EXPECT_EQ(layout_atlas(1, 16, 512, 16384, true, h).rows, 2u) << "fewer lights: the rows stay";
    EXPECT_EQ(layout_atlas(1, 16, 256, 16384, true, h).rows, 1u) << "another face size starts again";
    // Without growth five lights sit in 2 columns and need 3 rows; the next call drops to 1 at the
    // same face size, which growth on would not do.
    EXPECT_EQ(layout_atlas(5, 16, 256, 16384, false, h).rows, 3u);
    EXPECT_EQ(layout_atlas(1, 16, 256, 16384, false, h).rows, 1u) << "growth off keeps no mark";
}

// Points around a light projected through its six records land inside
// their own face's tile at the reversed depth near / axis distance.
TEST(ShadowAtlas, PointsProjectIntoTheirFaceTile) {
    AtlasHistory h;
    const AtlasLayout a = layout_atlas(5, 16, 512, 16384, true, h);  // 3 columns
    const float L[3] = {40, -25, -300};
    // The near distance is 0.02 of the radius, held between 3 and 20: 400 gives 8, 50 would give 1
    // and is raised to 3, 5000 would give 100 and is cut to 20.
    const float near_distance = shadow_near(400);
    EXPECT_FLOAT_EQ(near_distance, 8.0f);
    EXPECT_FLOAT_EQ(shadow_near(50), 3.0f);
    EXPECT_FLOAT_EQ(shadow_near(5000), 20.0f);
    // With 3 columns, slot 4 is column 4 % 3 = 1 and row 4 / 3 = 1, so a mix-up of cell and face
    // offsets shows in both axes.
    const uint32_t slot = 4;  // cell (1, 1)
    // Offsets from the light, each dominant on one axis: +X, -X, +Y, -Y, +Z, -Z.
    const float offsets[6][3] = {{90, 30, -50},  {-70, -20, 40}, {10, 120, -60},
                                 {-35, -80, 25}, {30, -40, 100}, {-45, 50, -95}};
    for (uint32_t j = 0; j < kCubeFaces; ++j) {
        uint32_t x0, y0;
        face_origin(a, slot, j, x0, y0);
        // The cell starts 3 faces across and 2 down. Face 4 adds one of each, which puts its
        // origin at (2048, 1536).
        EXPECT_EQ(x0, 512u * ((j % 3) + 3));
        EXPECT_EQ(y0, 512u * ((j >= 3 ? 1 : 0) + 2));
        const FaceRecord r = face_record(L, near_distance, a, j, x0, y0);
        const float p[4] = {L[0] + offsets[j][0], L[1] + offsets[j][1], L[2] + offsets[j][2], 1};
        float clip[4];
        for (int i = 0; i < 4; ++i)
            clip[i] = r.rows[i][0] * p[0] + r.rows[i][1] * p[1] + r.rows[i][2] * p[2] + r.rows[i][3];
        // The divisions below need a positive w, and a point in front of its face has one; the
        // assert stops the test before a bad quotient is used.
        ASSERT_GT(clip[3], 0) << "face " << j;
        const float px = (clip[0] / clip[3] * 0.5f + 0.5f) * float(a.width);
        // NDC y points up and pixel rows count down, hence the minus sign here and not in px.
        const float py = (0.5f - clip[1] / clip[3] * 0.5f) * float(a.height);
        EXPECT_GT(px, r.tile_px[0]) << "face " << j;
        EXPECT_LT(px, r.tile_px[2]) << "face " << j;
        EXPECT_GT(py, r.tile_px[1]) << "face " << j;
        EXPECT_LT(py, r.tile_px[3]) << "face " << j;
        // Faces come in pairs per axis, so j / 2 picks the dominant one. Face 3 has the offset -80
        // on Y, which gives the depth 8 / 80 = 0.1.
        const float axis = std::fabs(offsets[j][j / 2]);
        EXPECT_NEAR(clip[2] / clip[3], near_distance / axis, 1e-5f) << "face " << j;
        EXPECT_FLOAT_EQ(r.tile_px[2] - r.tile_px[0], 512.0f);
        // The NDC rectangle is the pixel one.
        EXPECT_NEAR((r.tile_ndc[0] * 0.5f + 0.5f) * a.width, r.tile_px[0], 1e-2f);
        // The top pixel edge pairs with the upper NDC edge, element 3, because y is flipped
        // between the two spaces.
        EXPECT_NEAR((0.5f - r.tile_ndc[3] * 0.5f) * a.height, r.tile_px[1], 1e-2f);
    }
}

class ShadowPlan : public ::testing::Test {
protected:
    // The fixed texture limit makes the atlas layout independent of a device. The projection
    // entries are set after the frame has begun, and the 10 is looked for again in the planned
    // uniforms.
    void SetUp() override {
        detail::reset_config_for_test();
        detail::reset_classify_for_test();
        detail::reset_uniforms_for_test();
        detail::reset_shadow_plan_for_test();
        detail::set_texture_limit_for_test(16384);
        begin_planning_frame(packet);
        command_processor::RegisterState& g = command_processor::g_register_state;
        g.projection[2][2] = 0.1f;
        g.projection[2][3] = 10;
        g.enhanced_variant = kTagLit;
    }
    void TearDown() override {
        end_planning_frame();
        detail::set_texture_limit_for_test(0);
        detail::reset_config_for_test();
        command_processor::reset_register_state();
    }
    // Setting and syncing go together, so that a draw or flush after this call works from the new
    // configuration.
    void configure(const EnhancedConfig& c) {
        set_config(&c);
        sync_config();
    }
    // The lights stand 50 apart on X with ids from 1 and radius 300. The local array holds eight,
    // so n must not exceed that.
    void shadowed_lights(uint32_t n) {
        ExtraLight l[8];
        for (uint32_t i = 0; i < n; ++i) {
            l[i] = light(float(i) * 50, 0, -200, 300, 1, i + 1);
            l[i].flags = kExtraLightShadow;
        }
        set_extra_lights(l, n);
    }
    // A lit opaque draw: kept as a caster, its mask reserved.
    void caster() {
        // Classification comes first and records the caster; building the uniforms then reserves
        // the mask that a flush needs before it plans anything.
        classify_draw(plain(), kTagLit, 3, gfx::DrawParams{});
        make_uniforms(plain(), command_processor::g_register_state);
    }
    // The count covers the whole recording and is not reset by a flush, so the tests compare
    // running totals.
    size_t queued() const { return packet.passes[0].pre_ops.size(); }
    gfx::detail::FramePacket packet;
};

TEST_F(ShadowPlan, OnlyNewCastersQueueAnOperation) {
    configure(defaults());
    shadowed_lights(1);
    // A shadowed light alone is not enough: with nothing recorded to draw, the flush must leave
    // the pass untouched.
    flush_shadows();
    EXPECT_EQ(queued(), 0u) << "no caster, no mask";
    caster();
    flush_shadows();
    flush_shadows();
    EXPECT_EQ(queued(), 1u) << "two flushes without a caster in between: one operation";
    EXPECT_EQ(casters_planned(), 1u);
    const ShadowPassPlan& p = detail::last_shadow_plan();
    EXPECT_TRUE(p.atlas);
    EXPECT_TRUE(p.light_shadows);
    EXPECT_TRUE(p.ambient_occlusion);
    EXPECT_EQ(p.shadow_lights, 1u);
    EXPECT_EQ(p.draws.size(), 1u);
    // One light has six face records of 96 bytes, 576 in all.
    EXPECT_EQ(p.face_records_size, 6u * 96u);
    EXPECT_EQ(p.first_draw, 0u);
    EXPECT_EQ(p.mask_width, mask_reservation().width);
    // The reserved pitch counts 4-byte elements, while the plan wants bytes.
    EXPECT_EQ(p.mask_bytes_per_row, mask_reservation().row_pitch * 4);
    const Fx& fx = detail::last_shadow_fx();
    EXPECT_FLOAT_EQ(fx.pp[0], 16.0f) << "quality 1 marches 16 steps";
    EXPECT_FLOAT_EQ(fx.pp[2], 1.0f);
    EXPECT_FLOAT_EQ(fx.xl[0][2], -200.0f);
    EXPECT_FLOAT_EQ(fx.xl[0][3], 300.0f);
    // The light's radius of 300 gives 300 x 0.02 = 6, inside the range of 3 to 20, so no clamp
    // applies here.
    EXPECT_FLOAT_EQ(fx.xl[16][0], 6.0f) << "near = radius x 0.02";
    EXPECT_FLOAT_EQ(fx.xl[32][2], 12.0f) << "quality 1 filters with 12 taps";
    EXPECT_FLOAT_EQ(fx.xl[33][0], 14.0f);
    EXPECT_FLOAT_EQ(fx.projz[1], 10.0f);
}

TEST_F(ShadowPlan, TheReuseKeyDecidesTheFirstCasterToDraw) {
    EnhancedConfig c = defaults();
    configure(c);
    shadowed_lights(2);
    // A null change keeps the configuration of the step before. Changes pile up in c, so the order
    // of the steps is part of the test.
    struct Step {
        const char* what;
        void (*change)(EnhancedConfig&);
        uint64_t first;
        bool atlas, incremental;
    };
    const Step steps[] = {
        {"the first plan draws everything", nullptr, 0, true, false},
        {"same layout: only the new caster", nullptr, 1, true, true},
        {"another face size: all again", [](EnhancedConfig& e) { e.extra_shadow_map_size = 1024; }, 0, true, false},
        {"screen-space masks always draw all", [](EnhancedConfig& e) { e.extra_shadow_mode = 0; }, 0, false, false},
        {"back to the atlas: all again", [](EnhancedConfig& e) { e.extra_shadow_mode = 1; }, 0, true, false},
        {"light shadows off, occlusion on: the mask-size key", [](EnhancedConfig& e) { e.extra_light_shadows = 0; }, 0,
         false, false},
        {"the mask-size key holds", nullptr, 6, false, true},
    };
    for (const Step& s : steps) {
        if (s.change) {
            s.change(c);
            configure(c);
        }
        // One new caster per step gives every flush something to plan. When the key holds, the
        // first caster to draw is therefore the step's own index: 1 in the second step, 6 in the
        // seventh.
        caster();
        flush_shadows();
        const ShadowPassPlan& p = detail::last_shadow_plan();
        EXPECT_EQ(p.first_draw, s.first) << s.what;
        EXPECT_EQ(p.atlas, s.atlas) << s.what;
        EXPECT_EQ(p.incremental, s.incremental) << s.what;
        // The uniforms must tell the same story as the plan, with 8 in this word for an
        // incremental pass and 0 for a full one.
        EXPECT_EQ(detail::last_shadow_fx().ao[2], s.incremental ? 8.0f : 0.0f) << s.what;
    }
    EXPECT_EQ(queued(), 7u);
    // The last steps still queue work although light shadows are off, because occlusion alone
    // needs the casters.
    EXPECT_FALSE(detail::last_shadow_plan().light_shadows);
}

TEST_F(ShadowPlan, AFrameStartsAfreshAndOffQueuesNothing) {
    configure(defaults());
    shadowed_lights(1);
    caster();
    flush_shadows();
    // Starting a frame clears the caster count but leaves the operation already queued in this
    // packet, which is why the final total is 2 and not 1.
    begin_frame();
    EXPECT_EQ(casters_planned(), 0u);
    caster();
    flush_shadows();
    EXPECT_EQ(detail::last_shadow_plan().first_draw, 0u) << "a new frame's casters are all new";
    EnhancedConfig off = defaults();
    off.enabled = 0;
    configure(off);
    caster();
    flush();
    EXPECT_EQ(queued(), 2u) << "lighting off: the flush does nothing";
}

// The occlusion's own size: the mask's up to 900 rows, above that halved
// (rounding up), as the plan's AO scale says.
TEST(OcclusionSize, HalvedAboveNineHundredRows) {
    struct Case {
        uint32_t w, h;
        Size2 want;
    };
    // At 901 rows both sides are halved upwards, 1601 to 801 and 901 to 451, while 900 rows still
    // pass unchanged.
    for (const Case& c : {Case{320, 240, {320, 240}}, Case{1200, 900, {1200, 900}}, Case{1601, 901, {801, 451}},
                          Case{2560, 1440, {1280, 720}}, Case{1, 1, {1, 1}}})
        EXPECT_EQ(ao_size(c.w, c.h), c.want) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace prism::enhanced
