/*
 * Fills the enhanced words of one draw from the configuration, the light list, the GX state and
 * the frame's mask size. make_uniforms starts from gains of 1, lets each enabled feature add its
 * flag bits and words, and stores the flags word last. The light list is packed and pushed to the
 * storage stream only while it is not marked as uploaded, and later draws reuse the word index
 * kept in g_state. g_state also holds the mask size, which the first draw that needs it chooses
 * and which stays until begin_frame_masks clears it.
 */
#include "prism/enhanced/uniforms.h"

#include <algorithm>
#include <cstring>

#include "prism/enhanced/beam.h"
#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/staging.h"
#include "support/environment.h"

namespace prism::enhanced {

namespace {

// Indices into EnhancedUniforms. The order must match the shader's members; the assert below
// catches a changed count, but not two swapped entries.
enum Word : uint32_t {
    kFlags,
    kLightBase,
    kLightCount,
    kShadowTaps,
    kExtraScale,
    kShadowRadius,
    kFlashSoft,
    kPcss,
    kMaskBase,
    kMaskPitch,
    kMaskDims,
    kMaskScale,
    kFlashSpec,
    kShadowDark,
    kShadowKeep,
    kMaterial,
    kBeamGain,
    kBeamDref2,
    kBeamFloor,
    kBeamRings,
};
static_assert(kBeamRings + 1 == kEnhancedUniformWords);

constexpr uint32_t kLightRecordWords = 24;

struct State {
    MaskReservation mask;
    uint32_t light_base = 0;  // word index of the uploaded list
    // A negative value means no override, so the environment decides.
    int vivid_override = -1;
};
State g_state;

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

int vivid_mode() {
    if (g_state.vivid_override >= 0) return g_state.vivid_override;
    // The variable is read on the first call that gets here and then kept, so changing it later in
    // the run has no effect.
    static const int mode = int(support::envInteger("PRISM_VIVID_MODE").value_or(2));
    return mode;
}

bool ao_show() {
    static const bool set = support::envFlag("PRISM_ENH_AO_SHOW");
    return set;
}

float luma(const float c[3]) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// The light list as the lit-draw shader reads it, 24 words a light.
bool upload_lights() {
    const uint32_t n = light_count();
    const float factor = std::clamp(config().extra_light_saturation, 0.0f, 2.5f);
    uint32_t words[kMaxExtraLights * kLightRecordWords] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const ExtraLight& l = lights()[i];
        uint32_t* w = words + i * kLightRecordWords;
        float color[3];
        saturate_color(l.color, factor, color);
        for (int k = 0; k < 3; ++k) w[k] = bits(l.position[k]);
        w[3] = bits(l.radius);
        for (int k = 0; k < 3; ++k) w[4 + k] = bits(color[k]);
        w[7] = bits(l.intensity);
        w[8] = l.flags;
        w[9] = l.id;
        w[10] = uint32_t(shadow_slot(i));
        w[11] = 0;
        for (int k = 0; k < 3; ++k) w[12 + k] = bits(l.box_center[k]);
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) w[15 + 3 * a + k] = bits(l.box_axes[a][k]);
    }
    // The range's offset is in bytes and the stored base in words, hence the division by 4. An
    // empty range returns before the base or the uploaded mark changes, so the caller leaves the
    // extra-lights bit off and a later draw can try again.
    const gfx::Range r = gfx::push_storage(words, uint64_t(n) * kLightRecordWords * 4);
    if (r.size == 0) return false;
    g_state.light_base = r.offset / 4;
    set_lights_uploaded(true);
    return true;
}

}  // namespace

uint32_t shadow_taps(int32_t quality) {
    // The low bits carry the tap count, and qualities 2 and 3 also set bit 16: quality 2 gives
    // 65536 + 16 = 65552. Values outside 0..3 are clamped first.
    switch (std::clamp(quality, 0, 3)) {
        case 0:
            return 8;
        case 1:
            return 16;
        case 2:
            return 0x10000 | 16;
        default:
            return 0x10000 | 32;
    }
}

void saturate_color(const float c[3], float x, float out[3]) {
    const float L = luma(c);
    const float M = std::max({c[0], c[1], c[2]});
    const float m = std::min({c[0], c[1], c[2]});
    const int mode = vivid_mode();
    // Mode 2 takes only the saturation s from the scaled colour, then rebuilds the colour with its
    // old maximum M and its old channel proportions. For (1, 0.5, 0.5) and x = 2, L is 0.606, the
    // scaled colour is (1.394, 0.394, 0.394), s is 0.717 and the result is about (1, 0.28, 0.28).
    // Greys and near-black skip this branch, because M - m is a divisor.
    if (mode == 2 && M > 1e-5f && M - m > 1e-5f) {
        float s2[3];
        for (int k = 0; k < 3; ++k) s2[k] = L + (c[k] - L) * x;
        const float hi = std::max({s2[0], s2[1], s2[2]}), lo = std::min({s2[0], s2[1], s2[2]});
        const float s = hi <= 1e-5f ? 1.0f : std::clamp((hi - lo) / hi, 0.0f, 1.0f);
        for (int k = 0; k < 3; ++k) out[k] = M * (1 - s) + M * s * (c[k] - m) / (M - m);
        return;
    }
    // Mode 1 caps the factor where the lowest channel reaches 0: with L = 0.6 and m = 0.4 the cap
    // is 0.6 / 0.2 = 3. Without the cap, the clamp to 0 below would cut that channel off and shift
    // the hue.
    if (mode == 1 && x > 1 && L > m) x = std::min(x, L / (L - m));
    float s2[3];
    for (int k = 0; k < 3; ++k) s2[k] = std::max(0.0f, L + (c[k] - L) * x);
    const float hi = std::max({s2[0], s2[1], s2[2]});
    // Scaling back to the old maximum keeps a saturation change from altering the peak brightness;
    // the test avoids dividing by zero for black.
    if (hi > 1e-5f)
        for (float& v : s2) v *= M / hi;
    std::memcpy(out, s2, sizeof s2);
}

EnhancedUniforms make_uniforms(const command_processor::PipelineConfig& p, const command_processor::RegisterState& g) {
    EnhancedUniforms u{};
    u[kExtraScale] = bits(1.0f);
    u[kShadowRadius] = bits(1.0f);
    u[kPcss] = bits(1.0f);
    u[kShadowDark] = bits(1.0f);
    u[kBeamGain] = bits(1.0f);
    const EnhancedConfig& c = config();
    // With the renderer disabled the flags stay 0, and only the gains of 1 set above are filled
    // in.
    if (!c.enabled) return u;
    uint32_t flags = 0;
    if (c.per_pixel_lighting) flags |= kEnhPerPixel;
    // The upload is tried only when there are lights and the list is not yet uploaded; if it
    // fails, base, count and flag all stay 0.
    if (c.extra_lights && light_count() > 0 && (lights_uploaded() || upload_lights())) {
        flags |= kEnhExtraLights;
        u[kLightBase] = g_state.light_base;
        u[kLightCount] = light_count();
    }
    if (c.soft_shadows) {
        flags |= kEnhSoftShadows;
        u[kShadowTaps] = shadow_taps(c.soft_shadow_quality);
    }
    if (c.flashlight_quality) {
        flags |= kEnhFlashlight;
        u[kFlashSoft] = bits(std::clamp(c.flashlight_softness, 0.0f, 1.0f));
        u[kFlashSpec] = bits(std::clamp(c.flashlight_specular, 0.0f, 2.0f));
    }
    // This must follow the flashlight_quality block, since it replaces the softness written there
    // with 0. The gain runs from 1.2 at a flare of 0 to 1.92 at a flare of 1, and 422500 is 650
    // squared.
    if (c.realistic_flashlight != 0) {
        flags |= kEnhFlashlight | kEnhRealisticFlashlight;
        u[kFlashSoft] = bits(0.0f);
        u[kBeamGain] = bits((beam_flare() * 0.6f + 1.0f) * 1.2f);
        u[kBeamDref2] = bits(422500.0f);
        u[kBeamFloor] = bits(0.25f);
        u[kBeamRings] = bits(c.realistic_flashlight == 1 ? 0.6f : 1.0f);
    }
    const bool aod = ao_in_draws();
    if (aod && g.enhanced_variant == kTagLit && g.projection_type == 0 && writes_depth(p) && !is_additive(p) &&
        !gfx::offscreen_active()) {
        flags |= kEnhOcclusion;
        if (ao_show()) flags |= kEnhOcclusionOnly;
    }
    if (aod || (c.extra_lights && c.extra_light_shadows && shadow_light_count() > 0)) {
        const gfx::TargetExtent target = gfx::current_target_size();
        MaskReservation& m = g_state.mask;
        // The first draw fixes the size for the frame; later draws reuse it even if their target
        // differs, and only the scale below is worked out again from each draw's own target width.
        if (!m.reserved) {
            const Size2 s = mask_size(target.width, target.height, c.extra_shadow_quality, c.extra_shadow_mode);
            m.width = s.width;
            m.height = s.height;
            m.row_pitch = mask_pitch(s.width);
            m.reserved = true;
        }
        u[kMaskBase] = 0;
        u[kMaskPitch] = m.row_pitch;
        // Height goes in the upper 16 bits and width in the lower, so 1280 x 720 packs to
        // 0x02D00500; both must stay below 65536.
        u[kMaskDims] = m.height << 16 | m.width;
        u[kMaskScale] = bits(float(m.width) / float(std::max(1u, target.width)));
    }
    u[kExtraScale] = bits(c.extra_light_intensity);
    u[kShadowRadius] = bits(std::max(0.0f, c.soft_shadow_radius));
    u[kPcss] = bits(std::max(0.0f, c.soft_shadow_penumbra));
    u[kShadowDark] = bits(std::clamp(c.shadow_darkness, 0.0f, 1.5f));
    u[kShadowKeep] = bits(std::clamp(c.shadow_ambient_keep, 0.0f, 1.0f));
    // This comes after the feature blocks because it removes bits they may have set, which is also
    // why the flags word is written only afterwards.
    if (g.enhanced_override == 1) {
        flags &= ~uint32_t(kEnhPerPixel | kEnhFlashlight);
        u[kMaterial] = bits(1.0f);
    }
    u[kFlags] = flags;
    return u;
}

const MaskReservation& mask_reservation() { return g_state.mask; }
// Clearing the reservation lets the next draw that needs masks pick the size again, so a new
// target size or quality setting takes effect.
void begin_frame_masks() { g_state.mask = MaskReservation{}; }

namespace detail {
void reset_uniforms_for_test() { g_state = State{}; }
void set_vivid_mode_for_test(int mode) { g_state.vivid_override = mode; }
}  // namespace detail

}  // namespace prism::enhanced
