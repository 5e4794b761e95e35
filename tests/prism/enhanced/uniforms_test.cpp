// The enhanced words of a lit draw's uniform block, word by word; the light
// list's storage records with their saturated colours; the tap words; the
// saturation modes; and the sizes of the masks and effect targets.
#include "prism/enhanced/uniforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/gfx/recording.h"
#include "tests/prism/enhanced/enhanced_fixture.h"

namespace prism::enhanced {
namespace {

using namespace test;

// Copying the bytes keeps the exact pattern without breaking the aliasing rules, so float words
// can be compared as integers with no tolerance.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float flt(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

class Uniforms : public ::testing::Test {
protected:
    // The first colour target is 640 x 480, and the mask sizes expected below derive from it: 320
    // x 240 at half size.
    void SetUp() override {
        detail::reset_config_for_test();
        detail::reset_uniforms_for_test();
        command_processor::reset_register_state();
        gfx::reset_recording();
        gfx::begin_recording(&packet, 0);
        packet.passes[0].colors[0].extent[0] = 640;
        packet.passes[0].colors[0].extent[1] = 480;
        command_processor::g_register_state.enhanced_variant = kTagLit;
    }
    void TearDown() override {
        gfx::finish();
        gfx::end_recording(nullptr);
        gfx::reset_recording();
        detail::reset_config_for_test();
        detail::reset_uniforms_for_test();
        command_processor::reset_register_state();
    }
    void publish(const EnhancedConfig& c) {
        set_config(&c);
        sync_config();
    }
    // The index counts 32-bit words from the start of the storage range, as word 1 of the uniform
    // block does, so a light list is found by passing that word on.
    const uint32_t* storage(uint32_t word) {
        return reinterpret_cast<const uint32_t*>(packet.writers[gfx::kRangeStorage].data) + word;
    }
    gfx::detail::FramePacket packet;
};

TEST_F(Uniforms, SwitchedOffTheDefaults) {
    // No configuration has been published, so the flags in word 0 are clear and no mask size
    // appears in word 10. The words holding 1 include the shadow radius (5) and the darkness (13).
    const EnhancedUniforms u = make_uniforms(textured(lit(plain())), command_processor::g_register_state);
    const EnhancedUniforms want = {0, 0, 0, 0,       bits(1), bits(1), 0,       bits(1), 0, 0,
                                   0, 0, 0, bits(1), 0,       0,       bits(1), 0,       0, 0};
    EXPECT_EQ(u, want);
}

TEST_F(Uniforms, ALitDrawWordByWord) {
    publish(defaults());
    ExtraLight lights[2] = {light(1, 2, -30, 400, 2, 7), light(-5, 0, -50, 100, 1, 8)};
    // Only the second light casts shadows. It still gets slot 0, since slots number the shadowed
    // lights and not the positions in the list.
    lights[1].flags = kExtraLightShadow;
    lights[1].color[0] = 1;
    lights[1].color[1] = 0.5f;
    lights[1].color[2] = 0.25f;
    set_extra_lights(lights, 2);
    const EnhancedUniforms u = make_uniforms(textured(lit(plain())), command_processor::g_register_state);
    // The start of the upload depends on what storage already holds, so it is taken from the
    // result, and the records read through it below show that it points at the lights.
    const uint32_t base = u[1];
    // The tap word has bit 16 set for PCSS, with the count below it: 65536 + 16 = 65552. The mask
    // size packs the height into the upper half and the width into the lower.
    const EnhancedUniforms want = {
        0x3F,  // per pixel, lights, soft shadows, flashlight, occlusion, realistic flashlight
        base,
        2,
        65552,  // PCSS 16
        bits(1.0f),
        bits(1.0f),
        bits(0.0f),
        bits(6.0f),
        0,
        320,
        240u << 16 | 320,
        bits(0.5f),  // half-size masks of the 640 x 480 target
        bits(0.6f),
        bits(0.9f),
        bits(0.25f),
        0,
        bits(1.2f),
        bits(422500.0f),
        bits(0.25f),
        bits(1.0f)};
    EXPECT_EQ(u, want);
    EXPECT_TRUE(lights_uploaded());

    // The storage records: 24 words a light, the slot beside the flags.
    const uint32_t* r = storage(base);
    EXPECT_EQ(flt(r[2]), -30.0f);
    EXPECT_EQ(flt(r[3]), 400.0f);
    EXPECT_EQ(flt(r[7]), 2.0f);
    EXPECT_EQ(r[9], 7u);
    EXPECT_EQ(r[10], 0xFFFFFFFFu) << "no slot";
    const uint32_t* s = r + 24;
    EXPECT_EQ(s[8], kExtraLightShadow);
    EXPECT_EQ(s[10], 0u) << "slot 0";
    EXPECT_EQ(flt(s[4]), 1.0f) << "the brightest channel stays";

    // A later draw reuses the upload; a character model loses per-pixel
    // lighting and the flashlight highlight and takes the character material.
    command_processor::g_register_state.enhanced_override = 1;
    const EnhancedUniforms m = make_uniforms(textured(lit(plain())), command_processor::g_register_state);
    EXPECT_EQ(m[1], base);
    // Clearing 0x1 and 0x8 from 0x3F leaves 0x36, so the lights, soft shadows, occlusion and
    // realistic flashlight stay on.
    EXPECT_EQ(m[0], 0x3Fu & ~0x9u);
    EXPECT_EQ(flt(m[15]), 1.0f);
    // Additive, depth-less or untagged draws get no occlusion; the masks stay
    // reserved at the frame's size.
    command_processor::g_register_state.enhanced_override = 0;
    EXPECT_EQ(make_uniforms(additive(textured(lit(plain()))), command_processor::g_register_state)[0] & kEnhOcclusion,
              0u);
    command_processor::g_register_state.enhanced_variant = kTagGhost;
    const EnhancedUniforms g = make_uniforms(textured(lit(plain())), command_processor::g_register_state);
    EXPECT_EQ(g[0] & kEnhOcclusion, 0u);
    // The mask size survives although this draw gets no occlusion, because the reservation belongs
    // to the frame and not to the draw.
    EXPECT_EQ(g[10], 240u << 16 | 320);
}

TEST_F(Uniforms, TheSwitchesOfOneFeatureEach) {
    struct Case {
        const char* what;
        void (*change)(EnhancedConfig&);
        uint32_t word, value;
    };
    // Every case changes one field of the defaults and looks at one word. Out-of-range values go
    // to the nearer bound, such as a darkness of 9 to 1.5 and a specular of 7 to 2.
    const Case cases[] = {
        {"PCF 8", [](EnhancedConfig& c) { c.soft_shadow_quality = 0; }, 3, 8},
        {"PCF 16", [](EnhancedConfig& c) { c.soft_shadow_quality = 1; }, 3, 16},
        {"PCSS 32", [](EnhancedConfig& c) { c.soft_shadow_quality = 3; }, 3, 65568},
        {"no soft shadows: no taps", [](EnhancedConfig& c) { c.soft_shadows = 0; }, 3, 0},
        {"the soft flashlight edge without the beam", [](EnhancedConfig& c) { c.realistic_flashlight = 0; }, 6,
         bits(0.6f)},
        {"beam rings at level 1", [](EnhancedConfig& c) { c.realistic_flashlight = 1; }, 19, bits(0.6f)},
        {"darkness clamped", [](EnhancedConfig& c) { c.shadow_darkness = 9; }, 13, bits(1.5f)},
        {"keep clamped", [](EnhancedConfig& c) { c.shadow_ambient_keep = -1; }, 14, 0},
        {"radius at least 0", [](EnhancedConfig& c) { c.soft_shadow_radius = -2; }, 5, 0},
        {"specular clamped", [](EnhancedConfig& c) { c.flashlight_specular = 7; }, 12, bits(2.0f)},
        {"full-resolution masks of the atlas", [](EnhancedConfig& c) { c.extra_shadow_quality = 2; }, 9, 640},
    };
    for (const Case& k : cases) {
        // Uploads and mask reservations last over draws, so without this reset the full-resolution
        // case would meet the half-size masks of the case before it.
        detail::reset_uniforms_for_test();
        EnhancedConfig c = defaults();
        k.change(c);
        publish(c);
        EXPECT_EQ(make_uniforms(textured(lit(plain())), command_processor::g_register_state)[k.word], k.value)
            << k.what;
    }
    // The table starts at quality -1, hence the q + 1 below. Values outside 0 to 3 take the nearer
    // end: -1 gives the 8 taps of quality 0, and 4 gives PCSS 32 like quality 3.
    const uint32_t taps[6] = {8, 8, 16, 65552, 65568, 65568};
    for (int q = -1; q <= 4; ++q) EXPECT_EQ(shadow_taps(q), taps[q + 1]) << q;
}

TEST_F(Uniforms, ExtraLightColoursAreSaturatedByTheClampedFactor) {
    // The uploaded colour of a red-orange light at factors 5 (as 2.5) and -1 (as 0).
    struct Case {
        float factor, want_g;
    };
    // A want_g of -1 means that green is not checked against a fixed number. At factor 0 the green
    // of 0.4 must rise to the peak of 0.8.
    for (const Case& k : {Case{5.0f, -1}, Case{2.5f, -1}, Case{-1.0f, 0.8f}, Case{0.0f, 0.8f}}) {
        detail::reset_uniforms_for_test();
        detail::reset_config_for_test();
        EnhancedConfig c = defaults();
        c.extra_light_saturation = k.factor;
        publish(c);
        ExtraLight l = light(0, 0, -10, 10, 1, 1);
        l.color[0] = 0.8f;
        l.color[1] = 0.4f;
        l.color[2] = 0.2f;
        set_extra_lights(&l, 1);
        const EnhancedUniforms u = make_uniforms(textured(lit(plain())), command_processor::g_register_state);
        const uint32_t* r = storage(u[1]);
        float want[3];
        // The wanted colour comes from the same function, so this part checks the clamp and the
        // upload. Exact equality holds because both sides run the same arithmetic.
        saturate_color(l.color, std::clamp(k.factor, 0.0f, 2.5f), want);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(flt(r[4 + ch]), want[ch]) << k.factor << " channel " << ch;
        if (k.want_g >= 0) {
            EXPECT_FLOAT_EQ(flt(r[5]), k.want_g) << "grey at the peak";
        }
    }
    // Factor 1 leaves a colour as it is.
    float same[3];
    // Rounding may move a channel slightly even at factor 1, so this comparison has a tolerance.
    const float c[3] = {0.8f, 0.4f, 0.2f};
    saturate_color(c, 1.0f, same);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(same[ch], c[ch], 1e-6) << ch;
}

TEST_F(Uniforms, SaturationModes) {
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    const float red[3] = {0.9f, 0.1f, 0.1f};
    // Two rules hold in all three modes and at every factor tried: grey has no colour to
    // strengthen, and the brightest channel keeps its value.
    for (int mode : {0, 1, 2}) {
        detail::set_vivid_mode_for_test(mode);
        for (float x : {0.0f, 1.0f, 1.6f, 2.5f}) {
            float out[3];
            saturate_color(grey, x, out);
            for (float v : out) EXPECT_FLOAT_EQ(v, 0.5f) << "mode " << mode << " x " << x;
            saturate_color(red, x, out);
            EXPECT_NEAR(std::max({out[0], out[1], out[2]}), 0.9f, 1e-6) << "the peak stays, mode " << mode;
        }
    }
    detail::set_vivid_mode_for_test(2);
    float out[3];
    // Moving green in a straight line away from the peak would give 0.9 - 0.8 x 2.5 = -1.1, so the
    // lower bound of zero is a real check at this factor.
    saturate_color(red, 2.5f, out);
    EXPECT_FLOAT_EQ(out[0], 0.9f);
    EXPECT_GE(out[1], 0.0f);
    EXPECT_LT(out[1], 0.1f) << "more saturated";
    // The mode is global, so the override of 2 must not stay behind for later tests.
    detail::set_vivid_mode_for_test(-1);
}

TEST(TargetSizes, MasksHalvesAndScatterTargets) {
    struct Mask {
        uint32_t w, h;
        int32_t quality, mode;
        Size2 want;
    };
    // Masks stop at 1440 rows, so 3840 x 2160 becomes 2560 x 1440, and quality 1 halves that. Mode
    // 0 halves even at quality 2. An empty target still gives 1 x 1, and the very wide one shrinks
    // on both sides to fit the mask buffer.
    for (const Mask& m : {Mask{3840, 2160, 2, 1, {2560, 1440}}, Mask{3840, 2160, 1, 1, {1280, 720}},
                          Mask{1920, 1080, 2, 0, {960, 540}}, Mask{640, 480, 2, 1, {640, 480}},
                          Mask{0, 0, 2, 1, {1, 1}}, Mask{2, 2, 0, 0, {1, 1}}, Mask{16384, 1440, 2, 1, {7352, 644}}}) {
        EXPECT_EQ(mask_size(m.w, m.h, m.quality, m.mode), m.want) << m.w << "x" << m.h << " q" << m.quality;
        const Size2 s = mask_size(m.w, m.h, m.quality, m.mode);
        // Rows are padded to 256 bytes: 7352 pixels take 29408 bytes and are stored as 29440. The
        // product is formed in 64 bits so that it cannot wrap.
        EXPECT_LT(uint64_t(kMaskPlanes) * s.height * ((s.width * 4 + 255) / 256 * 256), kMaskBufferBytes);
    }
    EXPECT_EQ(mask_pitch(2560), 2560u);
    // The pitch is in pixels of 4 bytes. 321 pixels are 1284 bytes, padded to 1536, which is 384
    // pixels; 2560 is already a multiple.
    EXPECT_EQ(mask_pitch(321), 384u);
    EXPECT_EQ(half_res_size(2560, 1440), (Size2{1280, 720}));
    EXPECT_EQ(half_res_size(3840, 2160), (Size2{1280, 720})) << "720 rows from 1442 on";
    // Half of 1442 is 721, just over the cap of 720. The width then follows the aspect and is cut
    // down: 3440 x 720 / 1442 = 1717.6 gives 1717.
    EXPECT_EQ(half_res_size(3440, 1442), (Size2{1717, 720}));
    struct Scatter {
        uint32_t w, h;
        int32_t level;
        Size2 want;
    };
    // The level caps the rows at 540 or 720, and half the source is the upper bound throughout.
    // That is why 1080 rows give 540 at all three levels, while 2160 rows give 540, 720 and 1080.
    for (const Scatter& k :
         {Scatter{1920, 1080, 1, {960, 540}}, Scatter{1920, 1080, 2, {960, 540}}, Scatter{1920, 1080, 3, {960, 540}},
          Scatter{3840, 2160, 1, {960, 540}}, Scatter{3840, 2160, 2, {1280, 720}}, Scatter{3840, 2160, 3, {1920, 1080}},
          Scatter{2, 1, 3, {1, 1}}})
        EXPECT_EQ(scatter_target_size(k.w, k.h, k.level), k.want) << k.w << "x" << k.h << " level " << k.level;
}

}  // namespace
}  // namespace prism::enhanced
