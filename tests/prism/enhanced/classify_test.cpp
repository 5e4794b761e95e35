// Per-draw decisions on synthetic pipeline configurations: the shader
// variant a draw gets, the derived configurations the pipeline cache builds
// ahead (with their layouts), the fixed layouts and their hash, and what the
// classification keeps for the glow and light-shadow passes, with the EFB
// clears that start new lists.
#include "prism/enhanced/classify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prism/enhanced/config.h"
#include "prism/enhanced/variants.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/recording.h"
#include "prism/webgpu/webgpu.h"
#include "tests/prism/enhanced/enhanced_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace prism::enhanced {
namespace {

using namespace test;

// The argument may be a temporary, as in SetUp, so the pointer given to set_config is good only
// until this returns; sync_config therefore runs here, while the object still exists.
void publish(const EnhancedConfig& c) {
    set_config(&c);
    sync_config();
}

// The enhanced configuration, the classification and the register state are globals shared by
// every test in the program, so the fixture resets them instead of owning them. Tests change them
// freely through publish and g_register_state.
class Variants : public ::testing::Test {
protected:
    // The defaults go in last, on top of the reset state, so each test starts from the same
    // published configuration whatever ran before it.
    void SetUp() override {
        detail::reset_config_for_test();
        detail::reset_classify_for_test();
        command_processor::reset_register_state();
        publish(defaults());
    }
    // Leaves the classification's state alone; the next SetUp resets that before a test reads it.
    void TearDown() override {
        detail::reset_config_for_test();
        command_processor::reset_register_state();
    }
};

TEST_F(Variants, TheVariantOfADrawByTagLightingAndTexture) {
    struct Case {
        const char* what;
        command_processor::PipelineConfig config;
        uint8_t tag;
        uint8_t variant;
        // The two defaults describe a perspective draw that writes depth, so a row in the table
        // spells them out only when it differs.
        bool ortho = false;
        bool depth = true;
    };
    command_processor::PipelineConfig lines = textured(lit(plain()));
    lines.shader.flags2 |= 1;
    command_processor::PipelineConfig wire = textured(lit(plain()));
    wire.shader.flags2 |= command_processor::kFlags2Wireframe;
    command_processor::PipelineConfig stageless = textured(lit(plain()));
    stageless.shader.stage_count = 0;
    // Rows differ from "textured lit" by one property where possible, so a failure points at one
    // rule. The unlit rows go together: without lighting, a lit tag still gives kVariantLit while
    // depth is written, whereas a ghost tag gives kVariantGhost only with the shadow compare.
    const Case cases[] = {
        {"untextured lit", lit(plain()), kTagLit, kVariantPlain},
        {"textured lit", textured(lit(plain())), kTagLit, kVariantLit},
        {"textured lit ghost", textured(lit(plain())), kTagGhost, kVariantGhost},
        {"additive", additive(textured(lit(plain()))), kTagLit, kVariantPlain},
        {"untagged", textured(lit(plain())), kTagNone, kVariantPlain},
        {"lines", lines, kTagLit, kVariantPlain},
        {"wireframe", wire, kTagLit, kVariantPlain},
        {"orthographic", textured(lit(plain())), kTagLit, kVariantPlain, true},
        {"no stages", stageless, kTagLit, kVariantPlain},
        {"the game's shadow compare, unlit", shadow_compare(plain()), kTagGhost, kVariantGhost},
        {"unlit textured scene geometry (occlusion)", textured(plain()), kTagLit, kVariantLit},
        {"unlit textured ghost", textured(plain()), kTagGhost, kVariantPlain},
        {"unlit textured without depth writes", textured(plain()), kTagLit, kVariantPlain, false, false},
    };
    for (const Case& c : cases) {
        // variant_for_draw is handed the shader part of the configuration, the tag and the
        // additive flag, nothing about projection or depth writes. Those two reach it through the
        // register state, which has to be set before each call.
        command_processor::g_register_state.projection_type = c.ortho ? 1 : 0;
        command_processor::g_register_state.depth_update = c.depth ? 1 : 0;
        EXPECT_EQ(variant_for_draw(c.config.shader, c.tag, is_additive(c.config)), c.variant) << c.what;
    }
    EnhancedConfig off = defaults();
    off.enabled = 0;
    publish(off);
    command_processor::g_register_state.projection_type = 0;
    EXPECT_EQ(variant_for_draw(textured(lit(plain())).shader, kTagLit, false), kVariantPlain) << "switched off";
    EnhancedConfig no_ao = defaults();
    no_ao.ssao = 0;
    publish(no_ao);
    EXPECT_EQ(variant_for_draw(textured(plain()).shader, kTagLit, false), kVariantPlain) << "occlusion off";
}

// One callback of apply_variant, cut down to what the tests compare. The defaulted equality lets
// whole vectors be compared, so the order and the number of callbacks are checked along with their
// contents.
struct Call {
    uint8_t variant;
    uint32_t bits;
    bool prepass, caster, color;
    uint32_t depth_func;
    bool operator==(const Call&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Call.
// The variant is cast to int because a uint8_t would be streamed as a character.
void PrintTo(const Call& c, std::ostream* os) {
    *os << "{v" << int(c.variant) << " bits " << c.bits << (c.prepass ? " prepass" : "") << (c.caster ? " caster" : "")
        << (c.color ? " colour" : "") << " z" << c.depth_func << "}";
}

// Records the callbacks in the order apply_variant makes them. The pre-pass and caster marks are
// read from the flags in the derived shader configuration, and the layout mask is kept as passed.
std::vector<Call> calls(const command_processor::PipelineConfig& c, uint32_t features) {
    std::vector<Call> out;
    apply_variant(c, features, [&](const command_processor::PipelineConfig& v, uint32_t bits) {
        out.push_back({variant_of(v), bits, (v.shader.flags0 & kPrepassFlag) != 0, (v.shader.flags2 & kCasterFlag) != 0,
                       v.color_update != 0, v.depth_func});
    });
    return out;
}

TEST_F(Variants, WhatThePipelineCacheBuildsAheadForAConfiguration) {
    // The checks below take bits away from this mask to show what each one adds: 0x1F loses the
    // normals layout, 0x07 the casters as well, and clearing 0x10 loses the cone's colourless
    // copy.
    const uint32_t all = 0x3F;
    // Off: the configuration itself, plain, in the EFB layouts; derived ones none.
    command_processor::PipelineConfig lit1 = textured(lit(plain()));
    // Marks the configuration as having variant 1 already, as variant_of reads it back. With no
    // features the result still comes back as variant 0; with all of them it stays 1.
    lit1.shader.flags3 |= 1 << 6;
    EXPECT_EQ(calls(lit1, 0), (std::vector<Call>{{0, 3, false, false, true, 3}}));
    EXPECT_TRUE(calls(prepass_config(plain()), 0).empty());
    // A textured lit draw: every variant, each with its pre-pass (normals too)
    // and its atlas caster.
    std::vector<Call> want;
    // Nine calls are expected: for variants 0, 1 and 2 in turn, the draw itself, its pre-pass and
    // its caster. The pre-pass and the caster write no colour; the pre-pass mask names two layouts
    // because normals are on.
    for (uint8_t v = 0; v < 3; ++v) {
        want.push_back({v, 3, false, false, true, 3});
        want.push_back({v, kLayoutDepthOnly | kLayoutTwoTarget, true, false, false, 3});
        want.push_back({v, kLayoutDepthOnly, true, true, false, 3});
    }
    EXPECT_EQ(calls(textured(lit(plain())), all), want);
    // Without the normals bit the pre-pass needs the depth-only layout alone;
    // without the caster bit no caster.
    const std::vector<Call> no_normals = calls(textured(lit(plain())), 0x1F);
    // Index 1 is the pre-pass of variant 0, straight after the draw itself.
    EXPECT_EQ(no_normals[1].bits, kLayoutDepthOnly);
    // Six is three variants with a draw and a pre-pass each; the three caster calls are gone.
    EXPECT_EQ(calls(textured(lit(plain())), 0x07).size(), 6u);
    // A draw whose variant is already chosen keeps it.
    EXPECT_EQ(calls(lit1, all).front().variant, 1);
    // Three is the draw, pre-pass and caster of the chosen variant alone, against nine when the
    // choice is open.
    EXPECT_EQ(calls(lit1, all).size(), 3u);
    // Lines: their own variant and pre-pass, no caster.
    command_processor::PipelineConfig lines = textured(lit(plain()));
    lines.shader.flags2 |= 2;
    EXPECT_EQ(calls(lines, all), (std::vector<Call>{{0, 3, false, false, true, 3},
                                                    {0, kLayoutDepthOnly | kLayoutTwoTarget, true, false, false, 3}}));
    // An emissive draw writing colour only: the glow layout too, and its glow
    // configuration (depth LESS tested as LEQUAL, nothing else written).
    command_processor::PipelineConfig emissive = additive(textured(lit(plain())));
    // Alpha and depth writes are both cleared to make a draw that writes colour only. The first
    // expected call keeps depth function 1 for the game's own draw, and only the derived glow
    // configuration has it changed to 3.
    emissive.alpha_update = 0;
    emissive.depth_update = 0;
    emissive.depth_func = 1;
    EXPECT_EQ(calls(emissive, all), (std::vector<Call>{{0, 3 | kLayoutGlow, false, false, true, 1},
                                                       {0, kLayoutGlow, false, false, true, 3}}));
    // The flashlight cone (additive, an SRTG coordinate, writing alpha): its
    // colourless copy for the EFB layout; no glow (SRTG is never a glow candidate).
    command_processor::PipelineConfig cone = additive(textured(lit(plain())));
    cone.depth_update = 0;
    cone.shader.texgens[0].type = kSrtg;
    EXPECT_EQ(calls(cone, all),
              (std::vector<Call>{{0, 3, false, false, true, 3}, {0, kLayoutEfb, false, false, false, 3}}));
    EXPECT_EQ(calls(cone, all & ~0x10u).size(), 1u);
    // Derived configurations themselves.
    EXPECT_EQ(calls(prepass_config(textured(plain())), all),
              (std::vector<Call>{{0, kLayoutDepthOnly | kLayoutTwoTarget, true, false, false, 3}}));
    // This configuration carries both the pre-pass and the caster flag, since caster_config adds
    // to what it is given. The caster flag decides the layout: depth only, with no two-target bit
    // even though normals are enabled.
    EXPECT_EQ(calls(caster_config(prepass_config(plain())), all),
              (std::vector<Call>{{0, kLayoutDepthOnly, true, true, false, 3}}));
}

TEST_F(Variants, DerivedConfigurationsChangeWhatTheyShould) {
    // Each field set here has a value the derivations must replace, so a field that was merely
    // copied through shows up: 4 has to become 6 for the glow and 3 for the caster, and the cull
    // mode and bias have to drop to 0.
    command_processor::PipelineConfig p = lit(plain());
    p.depth_func = 4;
    p.cull_mode = 2;
    p.depth_bias = 3;
    p.dst_alpha = 0x80;
    const command_processor::PipelineConfig g = glow_config(p);
    EXPECT_EQ(g.depth_func, 6u) << "GREATER tested as GEQUAL";
    EXPECT_EQ(g.depth_update, 0);
    EXPECT_EQ(g.alpha_update, 0);
    EXPECT_EQ(g.color_update, 1);
    EXPECT_EQ(g.dst_alpha, 0xFFFFFFFFu);
    const command_processor::PipelineConfig pre = prepass_config(p);
    EXPECT_EQ(pre.color_update + pre.alpha_update, 0);
    EXPECT_EQ(pre.shader.flags0 & kPrepassFlag, kPrepassFlag);
    // Built from the pre-pass configuration rather than from p, the same nesting apply_variant
    // reports for casters, where both flags are set.
    const command_processor::PipelineConfig cast = caster_config(pre);
    EXPECT_EQ(cast.depth_func, 3u);
    EXPECT_EQ(cast.cull_mode, 0u);
    EXPECT_EQ(cast.depth_bias, 0.0f);
    EXPECT_EQ(cast.shader.flags2 & kCasterFlag, kCasterFlag);

    gfx::RenderTargetLayout layout;
    // Starts as true so that the false expected after the call must have been written by
    // fixed_layout_for.
    bool efb = true;
    EXPECT_TRUE(fixed_layout_for(pre, layout, efb));
    EXPECT_FALSE(efb);
    EXPECT_EQ(layout.id, depth_only_layout().id);
    command_processor::PipelineConfig emissive = additive(plain());
    emissive.alpha_update = 0;
    emissive.depth_update = 0;
    efb = true;
    EXPECT_TRUE(fixed_layout_for(emissive, layout, efb));
    EXPECT_TRUE(efb);
    EXPECT_EQ(layout.id, glow_layout().id);
    // An ordinary opaque draw has no fixed layout, and the return value says so; the layout must
    // not be read after a false.
    EXPECT_FALSE(fixed_layout_for(plain(), layout, efb));
}

// The layout hash against XXH3-64 of the same fields computed by the
// system's own xxhsum.
TEST_F(Variants, TheLayoutHashIsXxh3OfItsFields) {
    if (test_support::runCommand("xxhsum -V >/dev/null 2>&1").code != 0) GTEST_SKIP() << "no xxhsum";
    test_support::TempDir dir("layout-hash");
    gfx::RenderTargetLayout two;
    make_two_target_layout(two);
    gfx::RenderTargetLayout wide = two;
    wide.color_count = 3;  // a third target of the same kind and format
    wide.color_formats[2] = WGPUTextureFormat_RGBA8Unorm;
    wide.sample_count = 4;
    // If the hash covered the reserved fields, this 9 would make the id differ from the digest of
    // the bytes built below, which leave them out.
    wide.reserved[7] = 9;  // not hashed
    // Copying from two also copied its id, so the hash has to be computed again after the fields
    // change.
    gfx::rehash_layout(wide);
    const gfx::RenderTargetLayout* layouts[] = {&depth_only_layout(), &glow_layout(), &two, &wide};
    for (const gfx::RenderTargetLayout* l : layouts) {
        // The hashed bytes are spelled out field by field, so padding and unused colour slots stay
        // out. Each target adds five bytes, one for the kind and four for the format: the
        // depth-only layout gives 4 + 0 + 4 + 4 = 12 bytes, and wide gives 4 + 15 + 8 = 27.
        std::string bytes;
        // Low byte first whatever the host's byte order: a sample count of 4 becomes 04 00 00 00.
        auto u32 = [&](uint32_t v) {
            for (int k = 0; k < 4; ++k) bytes += char(v >> (8 * k));
        };
        u32(l->color_count);
        for (uint32_t i = 0; i < l->color_count; ++i) {
            bytes += char(l->color_kinds[i]);
            u32(l->color_formats[i]);
        }
        u32(l->depth_format);
        u32(l->sample_count);
        const std::filesystem::path file = dir.path() / "layout.bin";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before xxhsum opens the file. Opening it again for the next layout truncates the old
        // contents.
        std::ofstream(file, std::ios::binary) << bytes;
        const test_support::CommandResult r = test_support::runCommand("xxhsum -H3 " + file.string());
        ASSERT_EQ(r.code, 0) << r.out;
        char want[20];
        // Padded to 16 digits because the digest is printed with its leading zeros; an id with a
        // zero top byte would otherwise not match. With the terminator this takes 17 of the 20
        // bytes.
        std::snprintf(want, sizeof want, "%016llx", static_cast<unsigned long long>(l->id));
        EXPECT_NE(r.out.find(std::string("= ") + want), std::string::npos) << r.out << " ours " << want;
    }
    EXPECT_EQ(glow_layout().color_formats[0], uint32_t(WGPUTextureFormat_RGBA16Float));
    EXPECT_EQ(two.color_kinds[1], 1);
    EXPECT_EQ(depth_only_layout().color_count, 0u);
}

// ---- what the classification keeps ----------------------------------------------------

// Derived pipelines say in their id which resolve made them.
struct FakeResolver {
    std::vector<command_processor::PipelineConfig> configs;
    std::vector<uint64_t> layouts;
    // resolve is static and gets no object, so it finds the running test's resolver here. SetUp
    // must point this at the fixture's member before any draw is classified.
    static inline FakeResolver* current = nullptr;
    static gfx::PipelineId resolve(const command_processor::PipelineConfig& c, const gfx::RenderTargetLayout& l) {
        current->configs.push_back(c);
        current->layouts.push_back(l.id);
        // Counted after the push, so the first resolve returns 0x501 and the second 0x502. The id
        // is never 0, which the tests read as "no pipeline".
        return 0x500 + current->configs.size();
    }
};

// Adds an open recording and a fake pipeline resolver to the Variants state, so that classify_draw
// can be called as during a frame.
class Classify : public Variants {
protected:
    void SetUp() override {
        Variants::SetUp();
        gfx::reset_recording();
        FakeResolver::current = &resolver;
        set_derived_pipeline_resolver(&FakeResolver::resolve);
        gfx::begin_recording(&packet, 0);
        packet.passes[0].colors[0].extent[0] = 640;
        packet.passes[0].colors[0].extent[1] = 480;
        // Installed after begin_recording, so it is not yet there for the fixture's own recording;
        // it serves the second begin_recording in the clears test.
        gfx::set_frame_begin_hook(&begin_frame);
    }
    // The resolver and the frame hook are globals. They are taken away here because the resolver's
    // target, a member of this fixture, is destroyed soon after.
    void TearDown() override {
        gfx::finish();
        gfx::end_recording(nullptr);
        set_derived_pipeline_resolver(nullptr);
        gfx::set_frame_begin_hook(nullptr);
        gfx::reset_recording();
        Variants::TearDown();
    }
    // The vertex count 3 and destination alpha 0x40 are there to be told apart: the glow test
    // passes 6 vertices to classify_draw and expects 6 in the kept entry, and expects the alpha to
    // be replaced.
    gfx::DrawParams draw(gfx::PipelineId pipeline) {
        gfx::DrawParams d;
        d.pipeline = pipeline;
        d.vertex_count = 3;
        d.dst_alpha = 0x40;
        return d;
    }
    FakeResolver resolver;
    gfx::detail::FramePacket packet;
};

TEST_F(Classify, GlowDrawsStopAt4096AndShareOneDerivedPipeline) {
    command_processor::PipelineConfig emissive = additive(textured(lit(plain())), kOne);
    emissive.depth_func = 1;
    // One draw more than the list holds. The false is expected for the last one too, so reaching
    // the limit does not change what the caller is told.
    for (int i = 0; i < 4097; ++i) EXPECT_FALSE(classify_draw(emissive, kTagLit, 6, draw(0x77)));
    EXPECT_EQ(glow_draws().size(), kMaxGlowDraws) << "the 4097th is drawn, not kept";
    ASSERT_EQ(resolver.configs.size(), 1u) << "resolved once for its source pipeline";
    EXPECT_EQ(resolver.layouts[0], glow_layout().id);
    EXPECT_EQ(resolver.configs[0].depth_func, 3u);
    const EnhancedDraw& e = glow_draws().back();
    EXPECT_EQ(e.draw.pipeline, 0x501u);
    EXPECT_EQ(e.draw.dst_alpha, 0xFFFFFFFFu);
    EXPECT_EQ(e.vertex_count, 6u);
    // The counter goes on past the limit: it counts draws classified as glow, not entries kept.
    EXPECT_EQ(class_counters()[1], 4097u);
    EXPECT_TRUE(camera_capture().valid);
    EXPECT_TRUE(shadow_casters().empty()) << "additive draws cast nothing";

    // Untagged, orthographic or without bloom: no glow.
    detail::reset_classify_for_test();
    // The draw passes the glow test above with a lit tag, so the missing tag alone keeps it out.
    // Neither this draw nor the orthographic one may supply the camera, yet both are counted.
    classify_draw(emissive, kTagNone, 6, draw(0x77));
    command_processor::g_register_state.projection_type = 1;
    classify_draw(emissive, kTagLit, 6, draw(0x77));
    EXPECT_TRUE(glow_draws().empty());
    EXPECT_FALSE(camera_capture().valid) << "no perspective tagged draw yet";
    EXPECT_EQ(class_counters()[0] + class_counters()[1], 2u);
}

TEST_F(Classify, CastersAreKeptForShadowsAndOcclusionAndClearsStartNewLists) {
    // Occlusion in draws keeps every opaque tagged draw, with normals.
    classify_draw(textured(lit(plain())), kTagLit, 3, draw(0x10));
    // No extra light has been set yet, so occlusion alone is the reason this draw is kept.
    ASSERT_EQ(shadow_casters().size(), 1u);
    EXPECT_EQ(shadow_casters()[0].has_normals, 1);
    EXPECT_EQ(resolver.layouts.back(), two_target_layout().id);
    EXPECT_EQ(shadow_casters()[0].caster_pipeline, 0u) << "no light has a shadow slot";

    // With a shadowed light and without occlusion: depth only, and a caster.
    EnhancedConfig c = defaults();
    // With occlusion off, the shadowed light set below becomes the only reason to keep a draw,
    // which is why has_normals turns 0 and a caster pipeline appears.
    c.ssao = 0;
    publish(c);
    ExtraLight l = light(0, 0, -100, 200, 1, 5);
    l.flags = kExtraLightShadow;
    set_extra_lights(&l, 1);
    // A new source pipeline id, so the result cannot come from what was resolved for 0x10.
    classify_draw(textured(lit(plain())), kTagLit, 3, draw(0x11));
    ASSERT_EQ(shadow_casters().size(), 2u);
    EXPECT_EQ(shadow_casters()[1].has_normals, 0);
    EXPECT_NE(shadow_casters()[1].caster_pipeline, 0u);
    // The caster is the last configuration resolved, after the depth pre-pass it belongs to.
    EXPECT_EQ(resolver.configs.back().shader.flags2 & kCasterFlag, kCasterFlag);
    // Ghost-tagged, additive, depth-less draws: none.
    classify_draw(textured(lit(plain())), kTagGhost, 3, draw(0x12));
    classify_draw(additive(textured(lit(plain()))), kTagLit, 3, draw(0x13));
    command_processor::PipelineConfig no_depth = textured(lit(plain()));
    no_depth.depth_update = 0;
    classify_draw(no_depth, kTagLit, 3, draw(0x14));
    EXPECT_EQ(shadow_casters().size(), 2u);

    command_processor::PipelineConfig emissive = additive(textured(lit(plain())), kOne);
    struct Clear {
        const char* what;
        float fraction;
        bool color, depth;
        size_t glow, casters;
    };
    // The two lists follow different rules. Casters go when at least half the target has its depth
    // cleared; glow draws go only when colour is cleared as well. At 0.49 both survive, at exactly
    // 0.5 both are emptied.
    const Clear clears[] = {
        {"less than half", 0.49f, true, true, 1, 1},
        {"colour only", 1.0f, true, false, 1, 1},
        {"depth only", 1.0f, false, true, 1, 0},
        {"half, both", 0.5f, true, true, 0, 0},
    };
    for (const Clear& k : clears) {
        // A full clear empties both lists, so what earlier draws or the previous row left behind
        // does not count in this one.
        note_efb_clear(1.0f, true, true);
        classify_draw(textured(lit(plain())), kTagLit, 3, draw(0x16));
        classify_draw(emissive, kTagLit, 3, draw(0x15));
        // One entry in each list: the opaque draw is kept as a caster only, the additive one as
        // glow only. Without both, the sizes expected after the clear would prove nothing.
        ASSERT_EQ(glow_draws().size() + shadow_casters().size(), 2u) << k.what;
        note_efb_clear(k.fraction, k.color, k.depth);
        EXPECT_EQ(glow_draws().size(), k.glow) << k.what;
        EXPECT_EQ(shadow_casters().size(), k.casters) << k.what;
        EXPECT_EQ(class_counters()[1], 0u) << k.what << ": every clear resets the counters";
    }
    // A new frame empties both lists and forgets the camera.
    classify_draw(emissive, kTagLit, 3, draw(0x15));
    // The open recording is ended before a new one begins on the same packet. That second begin
    // runs begin_frame through the hook, and TearDown ends the new recording.
    gfx::finish();
    gfx::end_recording(nullptr);
    gfx::begin_recording(&packet, 0);
    EXPECT_TRUE(glow_draws().empty());
    EXPECT_TRUE(shadow_casters().empty());
    EXPECT_FALSE(camera_capture().valid);
}

}  // namespace
}  // namespace prism::enhanced
