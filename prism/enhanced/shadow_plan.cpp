/*
 * Plans the light-shadow work of a frame: it sizes the shadow atlas, builds a projection for each
 * cube face of a light, fills the uniform block, and queues an operation that later records the
 * passes. flush_shadows drives this, passing slots through layout_atlas, face_origin and
 * face_record in turn. What carries over from one plan to the next (the draw key, the atlas
 * history, a counter) lives in a single PlanState. That state lets a later plan start at the newly
 * added casters when its key has not changed.
 */
#include "prism/enhanced/shadow_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "prism/base/log.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/glow.h"
#include "prism/enhanced/shadow_pass.h"
#include "prism/enhanced/uniforms.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/staging.h"
#include "support/environment.h"

namespace prism::enhanced {

namespace {
constexpr LogModule kLog{"prism::enhanced"};
// The xl rows are laid out around this count: rows 0-15 hold position and radius by slot, rows
// 16-31 hold per-slot atlas values, and rows 32-33 hold values for the whole atlas. Raising it
// means moving those offsets too.
constexpr uint32_t kMaxSlots = 16;
// Set in the key of every plan that takes the branch without an atlas, which includes light
// shadows outside atlas mode. Below it, mask height starts at bit 0 and mask width at bit 16.
constexpr uint64_t kNoLightShadowKey = 1ull << 63;

struct PlanState {
    uint32_t counter = 0;
    uint64_t last_key = 0;
    bool have_key = false;
    // Must persist between plans, since layout_atlas reads the previous columns, face size and row
    // count from it.
    AtlasHistory history;
    uint32_t texture_limit = 0;  // 0: not read yet
    // 0 means no override, so the device limit is used.
    uint32_t limit_override = 0;
    // Negative leaves the choice to the environment; 0 forces growth off and a positive value
    // forces it on.
    int grow_override = -1;
    ShadowPassPlan last;
    Fx last_fx{};
    uint32_t made = 0;
};
// The state is allocated once and never deleted, so it stays usable while other statics are being
// destroyed. Access takes no lock.
PlanState& plan_state() {
    static PlanState* s = new PlanState;
    return *s;
}

// The variable is read once per process, and only its first character counts, so "10" also turns
// logging on.
bool enh_log() {
    static const bool on = [] {
        const char* v = support::envText("PRISM_ENH_LOG");
        return v && v[0] == '1';
    }();
    return on;
}
// Presence alone decides, so a value of "0" turns this on as well.
bool mask_full() {
    static const bool on = support::envText("PRISM_ENH_MASK_FULL") != nullptr;
    return on;
}
// A value whose leading integer is 0 (or that has none) turns growth off.
bool atlas_growth() {
    // The override is tested ahead of the cached environment value, so a change to it takes effect
    // even after that value was read.
    PlanState& s = plan_state();
    if (s.grow_override >= 0) return s.grow_override != 0;
    static const bool grow = [] {
        const char* v = support::envText("PRISM_ENH_ATLAS_GROW");
        if (!v) return true;
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        return end != v && n != 0;
    }();
    return grow;
}
int64_t glow_debug() {
    static const int64_t v = support::envInteger("PRISM_ENH_GLOWDBG").value_or(0);
    return v;
}

// The result stays within 8192 to 16384 whatever its source: a device reporting 32768 counts as
// 16384. The override is applied on each call, while the device's value is read once and kept in
// the state.
uint32_t texture_limit() {
    PlanState& s = plan_state();
    if (s.limit_override) return std::clamp(s.limit_override, 8192u, 16384u);
    if (!s.texture_limit) {
        const uint32_t dev = gfx::gpu::device() ? gfx::gpu::device_limits().maxTextureDimension2D : 8192;
        s.texture_limit = std::clamp(dev, 8192u, 16384u);
    }
    return s.texture_limit;
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Forward, right and up of each cube face in view space.
constexpr float kFaceFrames[6][3][3] = {
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
};

void log_lights(size_t count, uint64_t planned) {
    const MaskReservation& m = mask_reservation();
    log_report(kLog, kLogInfo, "light shadows: {} lights, {} depth draws ({} new), mask reserved {} camera {}",
               shadow_light_count(), count, count - planned, m.reserved ? 1 : 0, camera_capture().valid ? 1 : 0);
    for (uint32_t i = 0; i < light_count(); ++i) {
        const ExtraLight& l = lights()[i];
        log_report(kLog, kLogInfo, "  light {} slot {} pos {} {} {} r {} I {}", i, uint32_t(shadow_slot(i)),
                   l.position[0], l.position[1], l.position[2], l.radius, l.intensity);
    }
}

}  // namespace

// Fills only the camera part of the block; the caller sets dr[2], pp, ao and xl. The max calls
// keep a zero size from causing a division by zero. The depth range is stored flipped with far
// first, so a viewport of near 0 and far 1 gives dr 0, 1.
void fill_fx_camera(Fx& fx, uint32_t width, uint32_t height) {
    const CameraCapture& cam = camera_capture();
    fx.size[0] = float(width);
    fx.size[1] = float(height);
    fx.size[2] = 1.0f / float(std::max(width, 1u));
    fx.size[3] = 1.0f / float(std::max(height, 1u));
    fx.vp[0] = cam.viewport.left;
    fx.vp[1] = cam.viewport.top;
    fx.vp[2] = std::max(1.0f, cam.viewport.width);
    fx.vp[3] = std::max(1.0f, cam.viewport.height);
    const auto& P = cam.projection;
    fx.proj[0] = P[0][0];
    fx.proj[1] = P[1][1];
    fx.proj[2] = P[0][2];
    fx.proj[3] = P[1][2];
    fx.projz[0] = P[2][2];
    fx.projz[1] = P[2][3];
    fx.projz[2] = P[0][3];
    fx.projz[3] = P[1][3];
    fx.dr[0] = 1.0f - cam.viewport.far;
    fx.dr[1] = 1.0f - cam.viewport.near;
}

// Each light takes a block 3 faces wide and 2 high, so about sqrt(2 * count / 3) columns make the
// atlas roughly square. With 4 lights and a reserve of 6, count is 6, giving 2 columns and 2 rows;
// at face size 1024 that is 6144 by 4096.
AtlasLayout layout_atlas(uint32_t n, int32_t reserve, int32_t map_size, uint32_t limit, bool grow,
                         AtlasHistory& history) {
    AtlasLayout a;
    uint32_t count = n;
    if (grow) {
        count = std::max(n, uint32_t(std::clamp(reserve, 0, int32_t(kMaxSlots))));
    } else {
        history.high_water = 0;
    }
    const long c = std::lround(std::sqrt(2.0 * double(count) / 3.0));
    a.columns = uint32_t(std::max<long>(1, std::min<long>(c, long(count))));
    const uint32_t rows_needed = (n + a.columns - 1) / a.columns;
    uint32_t e = uint32_t(std::clamp(map_size, 128, 2048));
    // Halving stops once both sides fit. For 2 columns, 3 rows and a limit of 8192, a face of 2048
    // needs 12288 across and drops to 1024. A size that is no power of two can halve past the
    // minimum, as 200 does to 100, which the next line raises to 128.
    if (map_size > 128)
        while (e > 128 && (3ull * a.columns * e > limit || 2ull * rows_needed * e > limit)) e /= 2;
    a.face = std::max(e, 128u);
    // A row count is only comparable under the same columns and face size, so a change to either
    // starts it over.
    if (a.columns != history.columns || a.face != history.face) {
        history.columns = a.columns;
        history.face = a.face;
        history.high_water = 0;
    }
    const uint32_t fit = std::max(1u, limit / (2 * a.face));
    // Rows do not shrink while the layout holds: going from 6 lights to 2 with a reserve of 6
    // keeps 3 rows, and so the same atlas size. With no lights, one row is still kept.
    history.high_water = std::max(std::min(n ? rows_needed : 1u, fit), history.high_water);
    a.rows = std::max(rows_needed, history.high_water);
    a.width = 3 * a.columns * a.face;
    a.height = 2 * a.rows * a.face;
    return a;
}

// Faces 0-2 fill the upper row of a light's block and 3-5 the lower. With 2 columns and face 1024,
// slot 3 face 4 starts at x 4096, y 3072.
void face_origin(const AtlasLayout& a, uint32_t s, uint32_t j, uint32_t& x0, uint32_t& y0) {
    x0 = a.face * ((j % 3) + 3 * (s % a.columns));
    y0 = a.face * ((j >= 3 ? 1 : 0) + 2 * (s / a.columns));
}

// Two percent of the radius within bounds: radius 100 gives 3, 500 gives 10 and 2000 gives 20.
float shadow_near(float radius) { return std::clamp(radius * 0.02f, 3.0f, 20.0f); }

// Builds clip rows that map a view-space point straight into its tile of the atlas. With w the
// distance along the face's forward axis, x / w becomes the tile centre cx plus sx times the
// sideways slope. Row 2 holds only the near distance, so depth is near / w: 1 at the near plane
// and falling towards 0 with distance.
FaceRecord face_record(const float L[3], float near_distance, const AtlasLayout& a, uint32_t j, uint32_t x0,
                       uint32_t y0) {
    FaceRecord r{};
    const float* f = kFaceFrames[j][0];
    const float* rt = kFaceFrames[j][1];
    const float* u = kFaceFrames[j][2];
    const float E = float(a.face), W = float(a.width), H = float(a.height);
    const float M = face_widening(a.face);
    const float cx = (float(x0) + E / 2) * 2 / W - 1, cy = 1 - (float(y0) + E / 2) * 2 / H;
    // E / W is half a tile's width in clip units, so a slope of 1, the edge of a 90 degree face,
    // lands at 1 / M of the way from centre to tile edge. A widening above 1 therefore leaves a
    // border.
    const float sx = E / (M * W), sy = E / (M * H);
    const float fl = -dot3(f, L), rl = -dot3(rt, L), ul = -dot3(u, L);
    for (int k = 0; k < 3; ++k) {
        r.rows[0][k] = cx * f[k] + sx * rt[k];
        r.rows[1][k] = cy * f[k] + sy * u[k];
        r.rows[2][k] = 0;
        r.rows[3][k] = f[k];
    }
    r.rows[0][3] = cx * fl + sx * rl;
    r.rows[1][3] = cy * fl + sy * ul;
    r.rows[2][3] = near_distance;
    r.rows[3][3] = fl;
    // Clip y points up and pixel y down, so this rectangle is left, bottom, right, top, while
    // tile_px is left, top, right, bottom.
    r.tile_ndc[0] = float(x0) * 2 / W - 1;
    r.tile_ndc[1] = 1 - (float(y0) + E) * 2 / H;
    r.tile_ndc[2] = (float(x0) + E) * 2 / W - 1;
    r.tile_ndc[3] = 1 - float(y0) * 2 / H;
    r.tile_px[0] = float(x0);
    r.tile_px[1] = float(y0);
    r.tile_px[2] = float(x0) + E;
    r.tile_px[3] = float(y0) + E;
    return r;
}

// flush_shadows does not test the enabled setting itself; this is where a disabled configuration
// stops it.
void flush() {
    if (!config().enabled) return;
    flush_shadows();
    flush_glow();
}

void flush_shadows() {
    PlanState& st = plan_state();
    const std::vector<EnhancedDraw>& casters = shadow_casters();
    const uint64_t planned = casters_planned();
    if (enh_log() && casters.size() != planned) log_lights(casters.size(), planned);
    const MaskReservation& mask = mask_reservation();
    if (casters.size() <= planned || !mask.reserved || !camera_capture().valid) return;

    // Only casters added since the last plan are refreshed, and the plan copies the list after
    // that.
    for (size_t k = planned; k < casters.size(); ++k) refresh_caster(k);
    set_casters_planned(casters.size());
    auto plan = std::make_shared<ShadowPassPlan>();
    plan->draws = shadow_casters();

    const EnhancedConfig& c = config();
    const gfx::TargetExtent target = gfx::current_target_size();
    const uint32_t n = shadow_light_count();
    Fx fx{};
    fill_fx_camera(fx, target.width, target.height);
    // Counts plans, not frames, and wraps from 63 to 0.
    fx.dr[2] = float(st.counter++ % 64);
    const int32_t q = std::clamp(c.extra_shadow_quality, 0, 2);
    fx.pp[0] = q == 0 ? 8.0f : q == 1 ? 16.0f : 32.0f;
    fx.pp[1] = float(target.width) / float(std::max(1u, mask.width));
    fx.pp[2] = float(n);
    fx.pp[3] = glow_debug() == 9 ? 1.0f : glow_debug() == 10 ? 2.0f : 0.0f;
    // Rows are indexed by shadow slot rather than light index; lights without a valid slot are
    // left out.
    for (uint32_t i = 0; i < light_count(); ++i) {
        const int32_t s = shadow_slot(i);
        if (s < 0 || s >= int32_t(kMaxSlots)) continue;
        const ExtraLight& l = lights()[i];
        for (int k = 0; k < 3; ++k) fx.xl[s][k] = l.position[k];
        fx.xl[s][3] = l.radius;
    }
    fx.ao[0] = std::min(std::max(0.0f, c.ssao_intensity), 2.0f);
    fx.ao[1] = std::max(1.0f, c.ssao_radius);
    fx.ao[3] = mask.height > 900 ? 2.0f : 1.0f;

    plan->mask_width = mask.width;
    plan->mask_height = mask.height;
    plan->mask_bytes_per_row = mask.row_pitch * 4;
    plan->target_per_mask = fx.pp[1];
    plan->ambient_occlusion = ao_in_draws();
    plan->light_shadows = c.extra_lights && c.extra_light_shadows && n > 0;

    uint64_t key = 0;
    uint64_t first = 0;
    if (plan->light_shadows && atlas_mode()) {
        const bool grow = atlas_growth();
        const AtlasLayout a =
            layout_atlas(n, c.extra_shadow_lights, c.extra_shadow_map_size, texture_limit(), grow, st.history);
        // Zero-filled, so a slot that no light claims keeps an empty record. The check against n
        // below keeps writes in bounds: 4 lights give 24 records, and slot 3 face 5 is the last,
        // at index 23.
        std::vector<FaceRecord> records(size_t(n) * kCubeFaces, FaceRecord{});
        for (uint32_t i = 0; i < light_count(); ++i) {
            const int32_t s = shadow_slot(i);
            if (s < 0 || s >= int32_t(kMaxSlots) || uint32_t(s) >= n) continue;
            const ExtraLight& l = lights()[i];
            const float near_distance = shadow_near(l.radius);
            fx.xl[16 + s][0] = near_distance;
            fx.xl[16 + s][1] = face_widening(a.face);
            fx.xl[16 + s][2] = float(a.face);
            for (uint32_t j = 0; j < kCubeFaces; ++j) {
                uint32_t x0, y0;
                face_origin(a, uint32_t(s), j, x0, y0);
                records[size_t(s) * kCubeFaces + j] = face_record(l.position, near_distance, a, j, x0, y0);
            }
        }
        const gfx::Range r = gfx::push_storage(records.data(), records.size() * sizeof(FaceRecord));
        plan->face_records_offset = r.offset;
        plan->face_records_size = r.size;
        fx.xl[32][0] = float(a.width);
        fx.xl[32][1] = float(a.height);
        fx.xl[32][2] = q == 0 ? 8.0f : q == 1 ? 12.0f : 20.0f;
        fx.xl[32][3] = 1.5f;
        fx.xl[33][0] = std::max(0.0f, c.extra_shadow_softness);
        fx.xl[33][1] = 1.0f;
        plan->atlas = true;
        plan->shadow_lights = n;
        plan->atlas_width = a.width;
        plan->atlas_height = a.height;
        key = (uint64_t(mask.width) & 0xFF) | uint64_t(n) << 8 | uint64_t(a.face) << 16 |
              uint64_t(state_revision()) << 32;
        // An unchanged key means the earlier draws can be kept: with 40 planned and 55 casters,
        // drawing starts at 40. Otherwise it starts at 0 and covers the whole list.
        first = st.have_key && key == st.last_key ? planned : 0;
    } else {
        key = uint64_t(mask.height) | uint64_t(mask.width) << 16 | kNoLightShadowKey;
        // Light shadows without an atlas always redraw from the first caster, even when the key
        // matches.
        first = st.have_key && key == st.last_key && !plan->light_shadows ? planned : 0;
    }
    st.last_key = key;
    st.have_key = true;
    plan->first_draw = first;
    // The full-mask switch turns off only the incremental flag; first_draw keeps its value.
    plan->incremental = first != 0 && (plan->ambient_occlusion || plan->atlas) && !mask_full();
    fx.ao[2] = plan->incremental ? 8.0f : 0.0f;

    if (enh_log())
        log_report(
            kLog, kLogInfo,
            "  mask uniform: size {} {} vp {} {} {} {} proj {} {} {} {} projz {} {} {} {} dr {} {} pass {} {} {}",
            fx.size[0], fx.size[1], fx.vp[0], fx.vp[1], fx.vp[2], fx.vp[3], fx.proj[0], fx.proj[1], fx.proj[2],
            fx.proj[3], fx.projz[0], fx.projz[1], fx.projz[2], fx.projz[3], fx.dr[0], fx.dr[1], fx.pp[0], fx.pp[1],
            fx.pp[2]);
    // Pushed last because ao[2] depends on the incremental choice. An empty range ends here with
    // nothing queued, leaving last, last_fx and made as they were.
    const gfx::Range u = gfx::push_uniform(&fx, sizeof fx);
    if (u.size == 0) return;
    plan->uniform_offset = u.offset;
    st.last = *plan;
    st.last_fx = fx;
    ++st.made;
    std::vector<std::function<void(WGPUCommandEncoder)>> ops;
    // The captured shared pointer keeps the plan alive until the operation has run, after this
    // function has returned.
    ops.emplace_back([plan](WGPUCommandEncoder enc) { run_shadow_pass(enc, *plan); });
    gfx::append_pass_ops(ops);
}

namespace detail {
// The overrides survive a reset, so they may be set before or after it. The key is forgotten, so
// the next plan draws from the first caster.
void reset_shadow_plan_for_test() {
    PlanState& s = plan_state();
    const uint32_t limit = s.limit_override;
    const int grow = s.grow_override;
    s = PlanState{};
    s.limit_override = limit;
    s.grow_override = grow;
}
void set_texture_limit_for_test(uint32_t limit) { plan_state().limit_override = limit; }
void set_atlas_growth_for_test(int grow) { plan_state().grow_override = grow; }
const ShadowPassPlan& last_shadow_plan() { return plan_state().last; }
const Fx& last_shadow_fx() { return plan_state().last_fx; }
uint32_t shadow_plans_made() { return plan_state().made; }
}  // namespace detail

}  // namespace prism::enhanced
