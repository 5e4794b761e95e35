#pragma once
// The twenty enhanced words at the end of a lit draw's GX uniform block,
// the storage copy of the light list they point at, and the mask size the
// frame's light-shadow and occlusion masks are made at. FIFO thread only.
#include <array>
#include <cstdint>

#include "prism/command_processor/pipeline_config.h"
#include "prism/command_processor/register_state.h"

namespace prism::enhanced {

// enh_flags bits.
enum : uint32_t {
    kEnhPerPixel = 0x1,
    kEnhExtraLights = 0x2,
    kEnhSoftShadows = 0x4,
    kEnhFlashlight = 0x8,
    kEnhOcclusion = 0x10,
    kEnhRealisticFlashlight = 0x20,
    kEnhOcclusionOnly = 0x30000,
};

// The words in the order of the generated shader's members: flags, light
// base, light count, shadow taps, extra scale, shadow radius, flashlight
// softness, penumbra scale, mask base, mask pitch, mask dims, mask scale,
// flashlight specular, shadow darkness, ambient keep, material, beam gain,
// beam reference distance squared, beam floor, beam rings. f32 members hold
// their float's bits.
using EnhancedUniforms = std::array<uint32_t, 20>;
inline constexpr uint32_t kEnhancedUniformWords = 20;

// The block for the draw of `config` under the GX state (its draw tag,
// lit-model tag and projection); uploads the light list once per change
// and frame.
EnhancedUniforms make_uniforms(const command_processor::PipelineConfig& config,
                               const command_processor::RegisterState& state);

// Soft-shadow taps of a quality 0..3: 8, 16, 65552, 65568.
uint32_t shadow_taps(int32_t quality);

// An extra light's colour with its saturation set by `factor`, in the mode
// of PRISM_VIVID_MODE (default 2).
void saturate_color(const float in[3], float factor, float out[3]);

// The frame's mask size (reserved by the first draw that needs it).
struct MaskReservation {
    bool reserved = false;
    uint32_t width = 0, height = 0, row_pitch = 0;
};
const MaskReservation& mask_reservation();
void begin_frame_masks();

namespace detail {
void reset_uniforms_for_test();
void set_vivid_mode_for_test(int mode);
}  // namespace detail

}  // namespace prism::enhanced
