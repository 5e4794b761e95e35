#pragma once
// The two records the enhanced renderer is steered by, as every side shares
// them: the configuration the main thread publishes once per host frame
// (set_config) and the extra light the game thread's light pass sends as
// extension command 0x0053 (22 big-endian words a record in the stream, host
// order everywhere else). Both are plain records copied and compared whole;
// their sizes and offsets are pinned here.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace prism::enhanced {

struct EnhancedConfig {
    uint8_t enabled = 0;  // master switch: 0 turns every enhanced path off
    uint8_t per_pixel_lighting = 0;
    uint8_t flashlight_quality = 0;
    uint8_t pad0 = 0;
    float flashlight_softness = 0;  // used clamped to 0..1
    float flashlight_specular = 0;  // used clamped to 0..2
    uint8_t soft_shadows = 0;
    uint8_t pad1[3] = {};
    int32_t soft_shadow_quality = 0;  // 0..3
    float soft_shadow_radius = 0;
    float soft_shadow_penumbra = 0;
    float shadow_darkness = 0;      // used clamped to 0..1.5
    float shadow_ambient_keep = 0;  // used clamped to 0..1
    uint8_t extra_lights = 0;
    uint8_t pad2[3] = {};
    float extra_light_intensity = 0;
    float extra_light_saturation = 0;  // used clamped to 0..2.5
    uint8_t extra_light_shadows = 0;
    uint8_t pad3[3] = {};
    int32_t extra_shadow_quality = 0;   // 0..2
    int32_t extra_shadow_mode = 0;      // 0 screen-space masks, 1 shadow-map atlas
    int32_t extra_shadow_lights = 0;    // most lights with a shadow slot
    int32_t extra_shadow_map_size = 0;  // pixels of one light's map
    float extra_shadow_softness = 0;
    uint8_t volumetric_beam = 0;
    uint8_t pad4[3] = {};
    float volumetric_intensity = 0;
    int32_t volumetric_quality = 0;  // 0..2
    uint8_t bloom = 0;
    uint8_t pad5[3] = {};
    float bloom_intensity = 0;  // 0: no bloom chain
    float bloom_threshold = 0;
    float bloom_radius = 0;
    float bloom_flashlight_suppress = 0;
    float bloom_scene = 0;
    float bloom_emissive = 0;  // 0: no glow pass
    uint8_t ssao = 0;
    uint8_t pad6[3] = {};
    float ssao_intensity = 0;  // 0: no occlusion
    float ssao_radius = 0;
    int32_t realistic_flashlight = 0;  // 0 off, 1..3 beam quality
    float beam_density = 0;
    float beam_dust = 0;
    // Always 0 today; compared as a float like the others.
    float reserved = 0;
};
static_assert(sizeof(EnhancedConfig) == 140);
static_assert(offsetof(EnhancedConfig, flashlight_softness) == 4);
static_assert(offsetof(EnhancedConfig, soft_shadow_quality) == 16);
static_assert(offsetof(EnhancedConfig, extra_lights) == 36);
static_assert(offsetof(EnhancedConfig, extra_shadow_quality) == 52);
static_assert(offsetof(EnhancedConfig, volumetric_beam) == 72);
static_assert(offsetof(EnhancedConfig, bloom) == 84);
static_assert(offsetof(EnhancedConfig, ssao) == 112);
static_assert(offsetof(EnhancedConfig, realistic_flashlight) == 124);
static_assert(offsetof(EnhancedConfig, beam_dust) == 132);
static_assert(offsetof(EnhancedConfig, reserved) == 136);
static_assert(std::is_trivially_copyable_v<EnhancedConfig>);

// Flags of ExtraLight::flags.
inline constexpr uint32_t kExtraLightShadow = 0x01;    // may cast a light shadow
inline constexpr uint32_t kExtraLightGhost = 0x02;     // also lights draws tagged as ghosts
inline constexpr uint32_t kExtraLightSpecular = 0x04;  // a highlight on non-character materials
inline constexpr uint32_t kExtraLightFire = 0x08;      // fire colouring towards the edge
inline constexpr uint32_t kExtraLightRoomBox = 0x10;   // limited to its room box
inline constexpr uint32_t kExtraLightWeightShift = 8;  // bits 8..15: shadow weight (0 = full)
inline constexpr uint32_t kExtraLightWeightMask = 0xFF00;
inline constexpr uint32_t kExtraLightMarker = 0x40000000;  // a beam reference marker, not a light

// Beam reference markers carry id kBeamMarkerId + k, k = 0, 1, 2: a world
// point near the camera, that point 256 units along world X, along world Y.
inline constexpr uint32_t kBeamMarkerId = 0xBEA0A000;
inline constexpr uint32_t kBeamMarkers = 3;
// A command carries at most 64 records: 61 lights and the three markers.
inline constexpr uint32_t kMaxExtraLights = 64;
inline constexpr uint32_t kMaxRealLights = kMaxExtraLights - kBeamMarkers;

struct ExtraLight {
    float position[3] = {};  // view space of the game camera (a marker: its point)
    float color[3] = {};     // linear RGB
    float radius = 0;        // the light is 0 at and beyond it
    float intensity = 0;     // multiplies color
    uint32_t flags = 0;
    uint32_t id = 0;            // the same light has the same id every frame; 0 none
    float box_center[3] = {};   // room box centre relative to position (view space)
    float box_axes[3][3] = {};  // the room box's three half-axis vectors
};
static_assert(sizeof(ExtraLight) == 88);
static_assert(offsetof(ExtraLight, radius) == 24);
static_assert(offsetof(ExtraLight, flags) == 32);
static_assert(offsetof(ExtraLight, id) == 36);
static_assert(offsetof(ExtraLight, box_center) == 40);
static_assert(offsetof(ExtraLight, box_axes) == 52);
static_assert(std::is_trivially_copyable_v<ExtraLight>);

}  // namespace prism::enhanced
