/*
 * Turns the lighting settings into the record the renderer receives, and answers the game thread's
 * questions about it. publishFrameConfig reads the settings through the installed source, applies
 * a preset, keeps a copy under a mutex, and passes that copy through buildFrameConfig. There the
 * environment overrides replace settings, and the A/B switches come last so that they act on the
 * final values. The queries use either the locked copy of the settings or the atomics written
 * during publishing, so settings and published state can differ for a while.
 */
#include "src/recomp/game/lights/frame_config.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "prism/enhanced/config.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/bridge.h"
#include "support/clock.h"
#include "support/environment.h"

namespace recomp::lights {

namespace {

// ---- settings -----------------------------------------------------------------------

SettingsSource g_source;
// Guards g_settings, and is held only while the structure is copied in or out. The source's
// callbacks run outside it.
std::mutex g_settingsMutex;
LightingSettings g_settings;

// ---- what the game thread reads -------------------------------------------------------

std::atomic<bool> g_publishedEnabled{false};
std::atomic<bool> g_mapOff{false};
std::atomic<int> g_perfAbPhase{-1};
// Needs no atomic: it is counted in publishFrameConfig on the main thread and otherwise touched
// only by the test reset.
u32 g_statCalls = 0;

// ---- environment, each read once -----------------------------------------------------

struct XlShadows {
    // -1 stands for "not given", which leaves the matching setting in force.
    int mode = -1, count = -1, size = -1;
};

struct PerfAb {
    float period = 0;
    char name[16] = {};
};

// An empty optional means the variable gives no override. The members are filled when the object
// is built, so a later change of the environment has no effect until a new Env is made.
struct Env {
    std::optional<bool> enhanced = support::envSwitch("QV_ENHANCED");
    std::optional<std::int64_t> flashlight = support::envInteger("QV_REALISTIC_FLASHLIGHT");
    XlShadows xl = [] {
        XlShadows x;
        if (const char* t = support::envText("QV_XL_SHADOWS")) {
            x.mode = std::atoi(t);
            // The first number is skipped here because atoi has already taken it. "1,8,512" gives
            // mode 1, count 8 and size 512; "1" alone leaves count and size at -1.
            std::sscanf(t, "%*d,%d,%d", &x.count, &x.size);
        }
        return x;
    }();
    std::optional<std::int64_t> ao = support::envInteger("QV_AO");
    bool aoAb = support::envFlag("QV_AO_AB");
    bool beamAb = support::envFlag("QV_BEAM_AB");
    PerfAb perf = [] {
        PerfAb p;
        // The text is a period in seconds and a feature name, such as "4,ssao". The width of 15
        // leaves room for the terminator in the 16-byte name.
        if (const char* t = support::envText("QV_ENH_PERF_AB")) std::sscanf(t, "%f,%15s", &p.period, p.name);
        return p;
    }();
    std::int64_t abFrames = std::max<std::int64_t>(0, support::envInteger("QV_ENHANCED_AB").value_or(0));
    std::optional<std::int64_t> statLog = support::envInteger("QV_XL_SHADOW_LOG");
};
// Built at the first call, so the environment must be set before then. The slot is writable only
// so that the test helper can replace its contents.
Env& envSlot() {
    static Env e;
    return e;
}
const Env& env() { return envSlot(); }

// The settings hold indexes into these two tables, not the amounts themselves: a light setting of
// 3 means 8 lights, and a size setting of 3 means 2048.
constexpr int kShadowLights[6] = {0, 2, 4, 8, 12, 16};
constexpr int kShadowMapSizes[4] = {256, 512, 1024, 2048};

// Clears one feature in a record that is otherwise complete. A name found in neither the table nor
// the extra test changes nothing, which is what happens to "map", a name the caller handles
// itself. "beam" is tested apart because its field is not one of the table's uint8_t members.
void switchOff(EnhancedConfig& c, const char* name) {
    static const struct {
        const char* name;
        uint8_t EnhancedConfig::*field;
    } kFeatures[] = {
        {"all", &EnhancedConfig::enabled},
        {"ppl", &EnhancedConfig::per_pixel_lighting},
        {"flq", &EnhancedConfig::flashlight_quality},
        {"soft", &EnhancedConfig::soft_shadows},
        {"xl", &EnhancedConfig::extra_lights},
        {"xls", &EnhancedConfig::extra_light_shadows},
        {"vol", &EnhancedConfig::volumetric_beam},
        {"ssao", &EnhancedConfig::ssao},
        {"bloom", &EnhancedConfig::bloom},
    };
    for (const auto& f : kFeatures)
        if (std::strcmp(name, f.name) == 0) c.*f.field = 0;
    if (std::strcmp(name, "beam") == 0) c.realistic_flashlight = 0;
}

}  // namespace

void setSettingsSource(const SettingsSource& source) { g_source = source; }

LightingSettings currentSettings() {
    std::lock_guard lock(g_settingsMutex);
    return g_settings;
}

// Outside 0 to 3 the output is not written, so a caller may read it only after a true result.
bool presetValues(int preset, PresetValues& out) {
    static constexpr PresetValues kPresets[4] = {
        {0, 0, 0, 1, 0},
        {1, 1, 1, 1, 1},
        {2, 1, 1, 2, 1},
        {3, 2, 2, 3, 2},
    };
    if (preset < 0 || preset > 3) return false;
    out = kPresets[preset];
    return true;
}

EnhancedConfig buildFrameConfig(const LightingSettings& s, bool odd, long long nowNs) {
    const Env& e = env();
    EnhancedConfig c{};
    // The environment wins in both directions: it can switch lighting off that the settings have
    // on, and the reverse.
    c.enabled = e.enhanced ? (*e.enhanced ? 1 : 0) : (s.enabled ? 1 : 0);
    c.per_pixel_lighting = s.per_pixel_lighting;
    c.flashlight_quality = s.flashlight_quality;
    c.flashlight_softness = s.flashlight_softness;
    c.flashlight_specular = s.flashlight_specular;
    c.soft_shadows = s.soft_shadows;
    c.soft_shadow_quality = std::clamp(s.soft_shadow_quality, 0, 3);
    c.soft_shadow_radius = s.soft_shadow_radius;
    c.soft_shadow_penumbra = s.soft_shadow_penumbra;
    c.shadow_darkness = s.shadow_darkness;
    c.shadow_ambient_keep = s.shadow_ambient_keep;
    c.extra_lights = s.extra_lights;
    c.extra_light_intensity = s.extra_light_intensity;
    c.extra_light_saturation = s.extra_light_saturation;
    c.extra_light_shadows = s.extra_light_shadows;
    c.extra_shadow_quality = std::clamp(s.extra_shadow_quality, 0, 2);
    // Only 0 and 1 count as an override; with another number the setting is used.
    c.extra_shadow_mode = e.xl.mode >= 0 && e.xl.mode <= 1 ? e.xl.mode : std::clamp(s.extra_shadow_mode, 0, 1);
    // The override is the number of lights itself, while the setting is an index: 3 from the
    // environment means three lights, 3 from the settings means eight.
    c.extra_shadow_lights = e.xl.count >= 0 ? e.xl.count : kShadowLights[std::clamp(s.extra_shadow_lights, 0, 5)];
    c.extra_shadow_map_size = e.xl.size >= 1 ? e.xl.size : kShadowMapSizes[std::clamp(s.extra_shadow_map_size, 0, 3)];
    c.extra_shadow_softness = s.extra_shadow_softness;
    c.volumetric_beam = s.volumetric_beam;
    c.volumetric_intensity = s.volumetric_intensity;
    c.volumetric_quality = std::clamp(s.volumetric_quality, 0, 2);
    c.bloom = s.bloom;
    c.bloom_intensity = s.bloom_intensity;
    c.bloom_threshold = s.bloom_threshold;
    c.bloom_radius = s.bloom_radius;
    c.bloom_flashlight_suppress = s.bloom_flashlight_suppress;
    c.bloom_scene = s.bloom_scene;
    c.bloom_emissive = s.bloom_emissive;
    c.ssao = s.ssao;
    c.ssao_intensity = s.ssao_intensity;
    c.ssao_radius = s.ssao_radius;
    // The limit is applied in 64 bits before the value is narrowed to int, so a huge number still
    // becomes 3. A negative one falls back to the setting.
    c.realistic_flashlight = e.flashlight && *e.flashlight >= 0 ? int(std::min<std::int64_t>(*e.flashlight, 3))
                                                                : std::clamp(s.realistic_flashlight, 0, 3);
    c.beam_density = s.beam_density;
    c.beam_dust = s.beam_dust;
    if (e.beamAb && odd) c.realistic_flashlight = 0;
    if (e.ao && *e.ao >= 0) c.ssao = *e.ao != 0;
    // Only the intensity drops to 0 on odd frames; the ssao switch itself keeps its value.
    if (e.aoAb && odd) c.ssao_intensity = 0;
    if (e.perf.period > 0) {
        // Counts whole periods of the steady clock and takes the parity. With a period of 2
        // seconds, 5 s gives 2 periods and phase 0, and 7 s gives 3 and phase 1, in which the
        // named feature is off.
        const int phase = int(std::fmod(std::trunc(double(nowNs) / 1e9 / e.perf.period), 2.0));
        g_perfAbPhase.store(phase, std::memory_order_relaxed);
        if (phase == 1) {
            switchOff(c, e.perf.name);
            // The record has no switch for this name, so the phase goes out through an atomic that
            // mapOff reads. Phase 0 clears it again.
            if (std::strcmp(e.perf.name, "map") == 0) g_mapOff.store(true, std::memory_order_relaxed);
        } else {
            g_mapOff.store(false, std::memory_order_relaxed);
        }
    }
    return c;
}

void publishFrameConfig() {
    LightingSettings s = g_source.read ? g_source.read() : LightingSettings{};
    PresetValues p;
    // The preset is applied before the copy is stored, so currentSettings and the record agree on
    // its values. It is also written back to the source at each publish while a preset is chosen.
    if (presetValues(s.preset, p)) {
        s.soft_shadow_quality = p.soft_shadow_quality;
        s.volumetric_quality = p.volumetric_quality;
        s.extra_shadow_quality = p.extra_shadow_quality;
        s.extra_shadow_lights = p.extra_shadow_lights;
        s.extra_shadow_map_size = p.extra_shadow_map_size;
        if (g_source.writePreset) g_source.writePreset(p);
    }
    {
        std::lock_guard lock(g_settingsMutex);
        g_settings = s;
    }
    const bool odd = (gx::copyDispCount() & 1) != 0;
    const EnhancedConfig c = buildFrameConfig(s, odd, support::steadyNanos());
    prism::enhanced::set_config(&c);
    if (const std::optional<std::int64_t>& level = env().statLog) {
        ++g_statCalls;
        // Level 2 and above prints at each publish, lower levels at each 120th.
        if (*level >= 2 || g_statCalls % 120 == 0) {
            uint32_t lights = 0, drawn = 0, skipped = 0;
            prism::enhanced::shadow_stats(&lights, &drawn, &skipped);
            logf("[xlshadow] f%u lights %u casters %u skipped %u", gx::copyDispCount(), lights, drawn, skipped);
        }
    }
    // Taken from the finished record and not from the settings, so the overrides and the off phase
    // of "all" count here too.
    g_publishedEnabled.store(c.enabled != 0, std::memory_order_relaxed);
}

// Follows the same rule as the record's field, but leaves out the A/B switches: the level stays
// the same on frames where the record has the flashlight at 0.
int flashlightLevel() {
    const Env& e = env();
    if (e.flashlight && *e.flashlight >= 0) return int(std::min<std::int64_t>(*e.flashlight, 3));
    return std::clamp(currentSettings().realistic_flashlight, 0, 3);
}
bool flashlightOn() { return flashlightLevel() != 0; }

bool enhancedOn() {
    const Env& e = env();
    return e.enhanced ? *e.enhanced : currentSettings().enabled;
}

bool publishedEnabled() { return g_publishedEnabled.load(std::memory_order_relaxed); }

bool enhancedAbPhase() {
    const std::int64_t n = env().abFrames;
    if (n <= 0) return true;
    // With N = 4, display-copy counts 0 to 2 are inactive, 3 to 6 active, 7 to 10 inactive, and so
    // on in blocks of four. The added 1 shifts the blocks one count earlier.
    return ((std::int64_t(gx::copyDispCount()) + 1) / n) % 2 == 1;
}

bool enhancedActive() { return publishedEnabled() && enhancedAbPhase(); }

int perfAbPhase() { return g_perfAbPhase.load(std::memory_order_relaxed); }
bool mapOff() { return g_mapOff.load(std::memory_order_relaxed); }

namespace detail {
void setCurrentSettingsForTest(const LightingSettings& s) {
    std::lock_guard lock(g_settingsMutex);
    g_settings = s;
}
void rereadEnvironmentForTest() { envSlot() = Env{}; }
// Puts the published state and the settings back to their starting values. The environment
// switches stay as read; rereadEnvironmentForTest renews those.
void resetFrameConfigForTest() {
    g_publishedEnabled.store(false);
    g_mapOff.store(false);
    g_perfAbPhase.store(-1);
    g_statCalls = 0;
    setCurrentSettingsForTest({});
}
}  // namespace detail

}  // namespace recomp::lights
