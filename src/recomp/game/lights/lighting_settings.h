#pragma once
// What the lighting features read of the player's settings: the
// [enhanced_lighting] section and the shadow switches of [rendering]. The
// program's wiring connects the settings record (lights::install); without
// it the defaults below hold.
//
// Threads: the main thread reads the settings once per host frame
// (publishFrameConfig) and keeps a copy for the game thread, which reads it
// under a lock of its own: the settings record itself is the main thread's.
namespace recomp::lights {

// [ghost_lights]: every visible ghost lights its room.
struct GhostLightSettings {
    bool enabled = true;
    float intensity = 1.0f;     // 0..4
    float radius_scale = 1.0f;  // 0.25..3
    bool dramatic = true;
    int max_lights_64 = 48;  // 1..64
    bool shadows = true;
};

// The world lights' kinds, in the order of their switches and intensities.
enum WorldLightKind : unsigned {
    kCandles = 0,
    kFires = 1,
    kLamps = 2,
    kSprays = 3,
    kFireEffects = 4,
    kLightning = 5,
    kSparkles = 6,
    kWorldLightKinds = 7
};

// [world_lights]: candles, fires, lamps, sprays, lightning and sparkles.
struct WorldLightSettings {
    bool enabled = true;
    float intensity = 1.0f;  // 0..3
    bool flicker = true;
    bool merge_nearby = true;
    bool kind[kWorldLightKinds] = {true, true, true, true, true, true, true};
    float kind_intensity[kWorldLightKinds] = {1, 1, 1, 1, 1, 1, 1};  // 0..3
};

struct LightingSettings {
    // [enhanced_lighting]
    bool enabled = false;
    int preset = 2;  // 0 Low, 1 Medium, 2 High, 3 Ultra, 4 Custom
    bool per_pixel_lighting = true;
    bool flashlight_quality = true;
    float flashlight_softness = 0.6f;
    float flashlight_specular = 0.6f;
    bool soft_shadows = true;
    int soft_shadow_quality = 2;
    float soft_shadow_radius = 1.0f;
    float soft_shadow_penumbra = 6.0f;
    float shadow_darkness = 0.9f;
    float shadow_ambient_keep = 0.25f;
    int shadow_map_size = 0;  // 0 render resolution, 1 2048, 2 4096
    bool extra_lights = true;
    float extra_light_intensity = 1.0f;
    float extra_light_saturation = 1.6f;
    bool extra_light_shadows = true;
    int extra_shadow_quality = 1;
    int extra_shadow_mode = 1;
    int extra_shadow_lights = 2;    // index into 0, 2, 4, 8, 12, 16
    int extra_shadow_map_size = 1;  // index into 256, 512, 1024, 2048
    float extra_shadow_softness = 14.0f;
    bool volumetric_beam = true;
    float volumetric_intensity = 2.0f;
    int volumetric_quality = 1;
    int realistic_flashlight = 2;  // 0 off, 1 medium, 2 high, 3 ultra
    float beam_density = 1.0f;
    float beam_dust = 1.0f;
    bool bloom = true;
    float bloom_intensity = 0.5f;
    float bloom_threshold = 0.8f;
    float bloom_radius = 1.0f;
    float bloom_flashlight_suppress = 0.6f;
    float bloom_scene = 0.12f;
    float bloom_emissive = 0.6f;
    bool ssao = true;
    float ssao_intensity = 0.4f;
    float ssao_radius = 60.0f;
    // [rendering]
    bool shadow_render_resolution = true;
    bool shadow_widescreen = true;
    bool shadow_any_distance = true;
    GhostLightSettings ghost;
    WorldLightSettings world;
};

// The five members a quality preset sets (indexes as in the settings).
struct PresetValues {
    int soft_shadow_quality = 0;
    int volumetric_quality = 0;
    int extra_shadow_quality = 0;
    int extra_shadow_lights = 0;
    int extra_shadow_map_size = 0;
};

struct SettingsSource {
    // The settings as they stand (main thread).
    LightingSettings (*read)() = nullptr;
    // A quality preset's values written into the settings record (main
    // thread; not saved: the menu saves when the player changes something).
    void (*writePreset)(const PresetValues& values) = nullptr;
};
void setSettingsSource(const SettingsSource& source);

// The settings the last publish read (the defaults before the first).
LightingSettings currentSettings();

namespace detail {
// Tests: the copy the game thread reads, without a publish.
void setCurrentSettingsForTest(const LightingSettings& settings);
}  // namespace detail

}  // namespace recomp::lights
