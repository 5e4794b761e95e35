/*
 * Carries renderer settings from a publishing thread to the FIFO thread and keeps the FIFO
 * thread's light list. Publishing stores a record under a mutex and bumps a generation; the sync
 * compares that generation with the last one it saw and copies the record when they differ. A
 * copied record or a changed light list leads to the same follow-up: shadow slots chosen again,
 * uniforms marked dirty, the light upload flag cleared. The predicates read the FIFO copy, while
 * variant_mask and published_config lock and read the published record.
 */
#include "prism/enhanced/config.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "prism/command_processor/register_state.h"
#include "prism/gx/command_stream.h"
#include "support/environment.h"

namespace prism::enhanced {

// The command stream has its own constants for the light limit and record size; if either drifts
// from ExtraLight, the build stops here.
static_assert(gx::cmd::kMaxExtraLights == int(kMaxExtraLights));
static_assert(gx::cmd::kExtraLightBytes == int(sizeof(ExtraLight)));

namespace {

// Field by field: bytes and integers exactly, floats as numbers.
template <auto... Field>
bool same_fields(const EnhancedConfig& a, const EnhancedConfig& b) {
    return ((a.*Field == b.*Field) && ...);
}
using C = EnhancedConfig;
bool same_fields(const EnhancedConfig& a, const EnhancedConfig& b) {
    // A field added to EnhancedConfig must be listed here too, otherwise a change to that field
    // alone compares equal and set_config drops it.
    return same_fields<
        &C::enabled, &C::per_pixel_lighting, &C::flashlight_quality, &C::flashlight_softness, &C::flashlight_specular,
        &C::soft_shadows, &C::soft_shadow_quality, &C::soft_shadow_radius, &C::soft_shadow_penumbra,
        &C::shadow_darkness, &C::shadow_ambient_keep, &C::extra_lights, &C::extra_light_intensity,
        &C::extra_light_saturation, &C::extra_light_shadows, &C::extra_shadow_quality, &C::extra_shadow_mode,
        &C::extra_shadow_lights, &C::extra_shadow_map_size, &C::extra_shadow_softness, &C::volumetric_beam,
        &C::volumetric_intensity, &C::volumetric_quality, &C::bloom, &C::bloom_intensity, &C::bloom_threshold,
        &C::bloom_radius, &C::bloom_flashlight_suppress, &C::bloom_scene, &C::bloom_emissive, &C::ssao,
        &C::ssao_intensity, &C::ssao_radius, &C::realistic_flashlight, &C::beam_density, &C::beam_dust, &C::reserved>(
        a, b);
}

// The mutex guards the record; the generation can be read without it, which keeps the per-draw
// check in sync_config free of locking.
struct Published {
    std::mutex mutex;
    EnhancedConfig record;
    std::atomic<uint32_t> generation{0};
};
// Allocated once and not destroyed, so a thread still running during static destruction finds the
// mutex alive.
Published& published() {
    static Published* p = new Published;
    return *p;
}

// The FIFO thread's side.
struct FifoSide {
    EnhancedConfig config;
    uint32_t synced_generation = 0;
    uint32_t state_revision = 0;
    ExtraLight lights[kMaxExtraLights];
    uint32_t light_count = 0;
    int32_t shadow_slot[kMaxExtraLights];
    uint32_t shadow_light_count = 0;
    bool lights_uploaded = false;
    float markers[kBeamMarkers][3] = {};
    bool markers_valid = false;
    // Slot 0 is a real slot, so zero-filled entries would give every light a shadow; -1 means
    // none.
    FifoSide() { std::fill(std::begin(shadow_slot), std::end(shadow_slot), -1); }
};
// Has no lock: the functions that touch it belong on the FIFO thread.
FifoSide g_fifo;

std::atomic<float> g_flare_request{0.0f};
std::atomic<uint32_t> g_stat_lights{0}, g_stat_drawn{0}, g_stat_skipped{0};

// The environment is read at the first call and the answer kept, so later changes to the variable
// have no effect.
bool ao_post_switch() {
    static const bool set = support::envFlag("PRISM_ENH_AO_POST");
    return set;
}

uint32_t weight_rank(uint32_t flags) {
    const uint32_t w = (flags & kExtraLightWeightMask) >> kExtraLightWeightShift;
    return w == 0 ? 256 : w;
}

// Shadow slots, after every copy of the configuration and every change of
// the list: the strongest candidates (weight 0 counts as full, above 255)
// in list order, up to the configured count and the mode's limit.
void choose_shadow_slots() {
    FifoSide& f = g_fifo;
    std::fill(std::begin(f.shadow_slot), std::end(f.shadow_slot), -1);
    f.shadow_light_count = 0;
    uint32_t candidates[kMaxExtraLights];
    uint32_t n = 0;
    for (uint32_t i = 0; i < f.light_count; ++i) {
        const ExtraLight& l = f.lights[i];
        if ((l.flags & kExtraLightShadow) && l.intensity > 0 && l.radius > 0) candidates[n++] = i;
    }
    // The slot is the position in this order, not the list index. With weights 100, 0, 100 and a
    // budget of 2, the ranks are 100, 256, 100: light 1 gets slot 0, light 0 gets slot 1 because
    // the stable sort keeps ties in list order, and light 2 stays at -1.
    std::stable_sort(candidates, candidates + n, [&](uint32_t a, uint32_t b) {
        return weight_rank(f.lights[a].flags) > weight_rank(f.lights[b].flags);
    });
    const int32_t limit = atlas_mode() ? 16 : 4;
    // Clamped while still signed, so a negative setting becomes 0 rather than a huge unsigned
    // budget. A setting of 6 gives 6 in atlas mode and 4 otherwise.
    const uint32_t budget = uint32_t(std::clamp(f.config.extra_shadow_lights, 0, limit));
    for (uint32_t k = 0; k < n && k < budget; ++k) f.shadow_slot[candidates[k]] = int32_t(k);
    f.shadow_light_count = std::min(n, budget);
}

void mark_uniforms_dirty() { command_processor::g_register_state.dirty |= command_processor::kDirtyUniforms; }

}  // namespace

void set_config(const EnhancedConfig* config) {
    if (!config) return;
    Published& p = published();
    std::lock_guard lock(p.mutex);
    if (same_fields(p.record, *config)) return;
    p.record = *config;
    p.generation.fetch_add(1, std::memory_order_release);
}

bool sync_config() {
    Published& p = published();
    FifoSide& f = g_fifo;
    const uint32_t generation = p.generation.load(std::memory_order_acquire);
    if (generation == f.synced_generation) return false;
    std::lock_guard lock(p.mutex);
    const uint8_t old_enabled = f.config.enabled;
    // ao_active reads the FIFO copy, so the old answer must be taken before the record is
    // overwritten.
    const bool old_ao = ao_active();
    f.config = p.record;
    // The generation read before the lock: a publish in between is copied now
    // and once more at the next draw.
    f.synced_generation = generation;
    ++f.state_revision;
    // Must follow the copy, since the budget and the atlas mode come from the new configuration.
    choose_shadow_slots();
    mark_uniforms_dirty();
    f.lights_uploaded = false;
    if (old_enabled != f.config.enabled) return true;
    return old_ao != ao_active();
}

const EnhancedConfig& config() { return g_fifo.config; }
uint32_t state_revision() { return g_fifo.state_revision; }

void set_extra_lights(const ExtraLight* records, uint32_t count) {
    FifoSide& f = g_fifo;
    count = std::min(count, kMaxExtraLights);
    // A null pointer counts as an empty command: it clears the light list and invalidates the
    // markers.
    if (count && !records) count = 0;
    ExtraLight list[kMaxExtraLights];
    uint32_t n = 0;
    bool seen[kBeamMarkers] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const ExtraLight& r = records[i];
        if (r.flags & kExtraLightMarker) {
            // An id below kBeamMarkerId wraps to a large unsigned value, so the single comparison
            // rejects both ends. Markers out of range are dropped, and a repeated one overwrites
            // the earlier position.
            const uint32_t k = r.id - kBeamMarkerId;
            if (k < kBeamMarkers) {
                std::memcpy(f.markers[k], r.position, sizeof f.markers[k]);
                seen[k] = true;
            }
            continue;
        }
        list[n++] = r;
    }
    // Set before the early return, so markers can move while the lights stay the same, without
    // bumping the state revision.
    f.markers_valid = seen[0] && seen[1] && seen[2];
    if (n == f.light_count && std::memcmp(list, f.lights, n * sizeof(ExtraLight)) == 0) return;
    std::memcpy(f.lights, list, n * sizeof(ExtraLight));
    f.light_count = n;
    ++f.state_revision;
    choose_shadow_slots();
    f.lights_uploaded = false;
    mark_uniforms_dirty();
}

uint32_t light_count() { return g_fifo.light_count; }
const ExtraLight* lights() { return g_fifo.lights; }
int32_t shadow_slot(uint32_t i) { return i < kMaxExtraLights ? g_fifo.shadow_slot[i] : -1; }
uint32_t shadow_light_count() { return g_fifo.shadow_light_count; }
bool lights_uploaded() { return g_fifo.lights_uploaded; }
void set_lights_uploaded(bool uploaded) { g_fifo.lights_uploaded = uploaded; }
bool beam_markers_valid() { return g_fifo.markers_valid; }
const float (*beam_markers())[3] { return g_fifo.markers; }

// The light list, its slots and the marker positions stay; only the two flags fall.
void begin_frame_lights() {
    g_fifo.markers_valid = false;
    g_fifo.lights_uploaded = false;
}

bool ao_post() { return ao_post_switch(); }
bool ao_active() { return g_fifo.config.enabled && g_fifo.config.ssao && !ao_post_switch(); }
bool ao_in_draws() { return ao_active() && g_fifo.config.ssao_intensity > 0; }
bool atlas_mode() { return g_fifo.config.extra_shadow_mode == 1; }
bool beam_active() { return g_fifo.config.enabled && g_fifo.config.realistic_flashlight != 0; }

EnhancedConfig published_config() {
    Published& p = published();
    std::lock_guard lock(p.mutex);
    return p.record;
}

// Example: enabled 1 and ssao on at intensity 0, with the rest off and no post switch, gives 0x01
// | 0x20 = 0x21; an intensity of 0.5 adds the depth pre-pass, 0x25.
uint32_t variant_mask() {
    Published& p = published();
    std::lock_guard lock(p.mutex);
    const EnhancedConfig& c = p.record;
    if (c.enabled != 1) return 0;
    const bool post = ao_post_switch();
    uint32_t m = kFeatureEnabled;
    if (c.bloom && c.bloom_emissive > 0) m |= kFeatureGlow;
    if ((c.extra_lights && c.extra_light_shadows) || (c.ssao && !post && c.ssao_intensity > 0))
        m |= kFeatureDepthPrepass;
    if (c.extra_lights && c.extra_light_shadows && c.extra_shadow_mode == 1) m |= kFeatureCasters;
    if (c.realistic_flashlight != 0) m |= kFeatureBeam;
    if (c.ssao && !post) m |= kFeatureNormals;
    return m;
}

void raise_beam_flare(float level) {
    float seen = g_flare_request.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored a level at
    // least as high. Raising 0.5 and 0.8 in either order leaves 0.8.
    while (seen < level && !g_flare_request.compare_exchange_weak(seen, level, std::memory_order_relaxed)) {}
}

// Reading and zeroing are one step, so a concurrent raise lands in this request or the next and is
// not lost.
float take_beam_flare_request() { return g_flare_request.exchange(0.0f, std::memory_order_relaxed); }

void set_shadow_stats(uint32_t lights, uint32_t casters_drawn, uint32_t casters_skipped) {
    g_stat_lights.store(lights, std::memory_order_relaxed);
    g_stat_drawn.store(casters_drawn, std::memory_order_relaxed);
    g_stat_skipped.store(casters_skipped, std::memory_order_relaxed);
}

// The three values are loaded separately, so a read during set_shadow_stats can mix old and new
// numbers.
void shadow_stats(uint32_t* lights, uint32_t* casters_drawn, uint32_t* casters_skipped) {
    if (lights) *lights = g_stat_lights.load(std::memory_order_relaxed);
    if (casters_drawn) *casters_drawn = g_stat_drawn.load(std::memory_order_relaxed);
    if (casters_skipped) *casters_skipped = g_stat_skipped.load(std::memory_order_relaxed);
}

namespace detail {
void reset_config_for_test() {
    Published& p = published();
    {
        std::lock_guard lock(p.mutex);
        p.record = EnhancedConfig{};
        p.generation.store(0);
    }
    // Resets synced_generation to 0 along with the published generation; they must match, or the
    // next sync_config would report a new record.
    g_fifo = FifoSide{};
    g_flare_request.store(0);
    set_shadow_stats(0, 0, 0);
}
uint32_t config_generation() { return published().generation.load(); }
}  // namespace detail

}  // namespace prism::enhanced
