/*
 * Links the lighting code to the program through functions that are installed once. readLighting
 * turns the stored settings into one LightingSettings value, and writePreset puts a preset's
 * values back into the same record, so the next read returns them. readMapTables takes a map
 * number through the disc read, the bounded decompression and the archive parser, then has
 * readTable decode each table. The settings record is the state the first two share; the map
 * reader keeps nothing between calls.
 */
#include "port/app/lighting_bridge.h"

#include <mutex>
#include <string>

#include "port/archive/rarc.h"
#include "port/base/settings.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/pad/hle_pad.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/jmp/jmp.h"
#include "src/recomp/game/lights/ghost_hunt.h"
#include "src/recomp/game/lights/install.h"
#include "src/recomp/game/lights/map_lamps.h"

namespace port {

namespace {

// Builds a new value on each call, so a change in the settings record shows at the next read. A
// setting that is not copied here never reaches the lighting code, whatever the player chose.
recomp::lights::LightingSettings readLighting() {
    const auto& e = settings().enhanced_lighting;
    const auto& r = settings().rendering;
    recomp::lights::LightingSettings s;
    s.enabled = e.enabled;
    s.preset = static_cast<int>(e.preset);
    s.per_pixel_lighting = e.per_pixel_lighting;
    s.flashlight_quality = e.flashlight_quality;
    s.flashlight_softness = e.flashlight_softness;
    s.flashlight_specular = e.flashlight_specular;
    s.soft_shadows = e.soft_shadows;
    s.soft_shadow_quality = e.soft_shadow_quality;
    s.soft_shadow_radius = e.soft_shadow_radius;
    s.soft_shadow_penumbra = e.soft_shadow_penumbra;
    s.shadow_darkness = e.shadow_darkness;
    s.shadow_ambient_keep = e.shadow_ambient_keep;
    s.shadow_map_size = e.shadow_map_size;
    s.extra_lights = e.extra_lights;
    s.extra_light_intensity = e.extra_light_intensity;
    s.extra_light_saturation = e.extra_light_saturation;
    s.extra_light_shadows = e.extra_light_shadows;
    s.extra_shadow_quality = e.extra_shadow_quality;
    s.extra_shadow_mode = e.extra_shadow_mode;
    s.extra_shadow_lights = e.extra_shadow_lights;
    s.extra_shadow_map_size = e.extra_shadow_map_size;
    s.extra_shadow_softness = e.extra_shadow_softness;
    s.volumetric_beam = e.volumetric_beam;
    s.volumetric_intensity = e.volumetric_intensity;
    s.volumetric_quality = e.volumetric_quality;
    s.realistic_flashlight = e.realistic_flashlight;
    s.beam_density = e.beam_density;
    s.beam_dust = e.beam_dust;
    s.bloom = e.bloom;
    s.bloom_intensity = e.bloom_intensity;
    s.bloom_threshold = e.bloom_threshold;
    s.bloom_radius = e.bloom_radius;
    s.bloom_flashlight_suppress = e.bloom_flashlight_suppress;
    s.bloom_scene = e.bloom_scene;
    s.bloom_emissive = e.bloom_emissive;
    s.ssao = e.ssao;
    s.ssao_intensity = e.ssao_intensity;
    s.ssao_radius = e.ssao_radius;
    s.shadow_render_resolution = r.shadow_render_resolution;
    s.shadow_widescreen = r.shadow_widescreen;
    s.shadow_any_distance = r.shadow_any_distance;
    const auto& g = settings().ghost_lights;
    // Filled by position, so the values must stay in the order in which the struct declares its
    // members; two swapped values of like type would still compile.
    s.ghost = {g.enabled, g.intensity, g.radius_scale, g.dramatic, static_cast<int>(g.max_lights_64), g.shadows};
    const auto& w = settings().world_lights;
    s.world.enabled = w.enabled;
    s.world.intensity = w.intensity;
    s.world.flicker = w.flicker;
    s.world.merge_nearby = w.merge_nearby;
    // The place in this array is the kind's number, and levels below must keep the same order.
    // Index 2 is lamps, so kind[2] takes w.lamps and kind_intensity[2] takes w.lamps_intensity.
    const bool kinds[] = {w.candles, w.fires, w.lamps, w.sprays, w.fire_effects, w.lightning, w.sparkles};
    const float levels[] = {w.candles_intensity,      w.fires_intensity,     w.lamps_intensity,   w.sprays_intensity,
                            w.fire_effects_intensity, w.lightning_intensity, w.sparkles_intensity};
    // Both arrays hold seven entries, so kWorldLightKinds must not be larger than seven; a new
    // kind needs an entry in each.
    for (unsigned k = 0; k < recomp::lights::kWorldLightKinds; ++k) {
        s.world.kind[k] = kinds[k];
        s.world.kind_intensity[k] = levels[k];
    }
    return s;
}

// Changes just these quality values; the preset number, the on/off switches and the intensities in
// the record stay as they were.
void writePreset(const recomp::lights::PresetValues& v) {
    auto& e = settings().enhanced_lighting;
    e.soft_shadow_quality = v.soft_shadow_quality;
    e.volumetric_quality = v.volumetric_quality;
    e.extra_shadow_quality = v.extra_shadow_quality;
    e.extra_shadow_lights = v.extra_shadow_lights;
    e.extra_shadow_map_size = v.extra_shadow_map_size;
}

// A map archive from the disc is outside data: its stated size is bounded.
constexpr uint64_t kMaxMapArchive = 64u << 20;

// One of the map's object tables through the JMP reader; a damaged table
// is logged once per map and left out.
void readTable(const port::archive::Archive& archive, int map, const char* path,
               std::optional<recomp::unused2::Jmp>& out) {
    const port::archive::Node* node = port::archive::find(archive, path);
    // A table the archive does not have is no error: out keeps what the caller passed in and
    // nothing is logged.
    if (!node || node->isDirectory) return;
    out = recomp::unused2::decodeJmp(node->data);
    if (!out) recomp::logf("[worldlight] map %d: %s is damaged, left out", map, path);
}

}  // namespace

// Yaz0 or Yay0, a RARC archive.
bool readMapTables(int map, recomp::lights::MapTables& out) {
    // The number is not padded: map 3 gives /Map/map3.szp.
    const std::string path = "/Map/map" + std::to_string(map) + ".szp";
    const port::archive::Bytes packed = port::archive::readDiscFile(path);
    // An empty read ends here without a log line; the message below is for data that was read but
    // could not be unpacked or parsed.
    if (packed.empty()) return false;
    port::archive::Bytes bytes;
    port::archive::Archive archive;
    // The order matters: parse reads the bytes that decompressChecked fills, and a failed
    // decompression skips it. The limit is 64 << 20 = 67,108,864 bytes.
    if (!port::archive::decompressChecked(packed, kMaxMapArchive, bytes) || !port::archive::parse(archive, bytes)) {
        recomp::logf("[worldlight] %s does not parse: no map lamps", path.c_str());
        return false;
    }
    readTable(archive, map, "jmp/objinfo", out.objinfo);
    readTable(archive, map, "jmp/furnitureinfo", out.furnitureinfo);
    readTable(archive, map, "jmp/roominfo", out.roominfo);
    // True says that the archive parsed, not that it held the tables; the caller must test each
    // optional before using it.
    return true;
}

void connectLighting() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Hands over the functions and not their results, which lets this run before loadSettings,
        // as loadSettingsAndRecover does.
        recomp::lights::install({&readLighting, &writePreset});
        recomp::lights::setMapTablesReader(&readMapTables);
        // The ghost-hunt test player: on the scripted-input reads, measuring
        // from player 2's actor as the co-op step records it when asked to.
        recomp::lights::setPlayer2ActorSource(recomp::coop::playerActor);
        recomp::pad::setScriptedInputStep(recomp::lights::ghostHuntPadStep);
    });
}

}  // namespace port
