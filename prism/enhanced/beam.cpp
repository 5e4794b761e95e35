/*
 * Draws leave their captures in one shared state: spot lights, the cone's matrix and the shadow
 * lookup. At the scene end choose_flashlight turns them into one light, and update_beam writes the
 * shadow projection, cut, time, flare and markers into the effect block. choose_flashlight has to
 * run first, because update_beam reads the position and colour it settles on. begin_frame_beam
 * drops the captures, while the flare, the clocks and the answer whether the cone is replaced
 * carry over to the next frame.
 */
#include "prism/enhanced/beam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "prism/base/log.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/vertex_formats.h"
#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/texture/texture.h"
#include "support/clock.h"
#include "support/environment.h"

namespace prism::enhanced {

namespace {

constexpr LogModule kLog{"prism::enhanced"};

constexpr uint32_t kSpotAttenuation = 1;
constexpr uint32_t kCompGr16Gt = 10;
constexpr uint32_t kTevTexColor = 8;
constexpr uint32_t kNoMap = 255;
constexpr uint32_t kTexGenMtx3x4 = 0;
constexpr uint32_t kTexGenFromPosition = 0;
constexpr uint32_t kIdentityTexMatrix = 60;
constexpr uint32_t kIdentityPostMatrix = 125;
constexpr uint32_t kMaxSpots = 16;

// A 3 x 4 affine matrix (rows of four), the fourth row 0 0 0 1.
struct M34 {
    double m[3][4] = {};
};

M34 identity() {
    M34 r;
    for (int i = 0; i < 3; ++i) r.m[i][i] = 1;
    return r;
}

M34 load(const float src[3][4]) {
    M34 r;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) r.m[i][k] = src[i][k];
    return r;
}

// Applies b first, then a. The implied fourth row means that a's translation enters column 3 only.
M34 mul(const M34& a, const M34& b) {
    M34 r;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) {
            double v = a.m[i][0] * b.m[0][k] + a.m[i][1] * b.m[1][k] + a.m[i][2] * b.m[2][k];
            if (k == 3) v += a.m[i][3];
            r.m[i][k] = v;
        }
    return r;
}

// Inverts the 3 x 3 part by cofactors over the determinant; the new translation is minus that
// inverse times the old one, so a pure shift by (1, 2, 3) becomes one by (-1, -2, -3). On failure
// `out` is left untouched.
bool invert(const M34& a, M34& out) {
    const auto& m = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Written as a negated greater-than so that a NaN determinant fails too; a plain less-or-equal
    // test would let it through.
    if (!(std::fabs(det) > 1e-12)) return false;
    double inv[3][3];
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) out.m[i][k] = inv[i][k];
        out.m[i][3] = -(inv[i][0] * m[0][3] + inv[i][1] * m[1][3] + inv[i][2] * m[2][3]);
    }
    return true;
}

bool finite(const M34& a) {
    for (const auto& row : a.m)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

struct Spot {
    bool valid = false;
    float position[3] = {}, direction[3] = {}, cos_atten[3] = {}, dist_atten[3] = {}, color[4] = {};
};

struct Switches {
    bool log = support::envFlag("PRISM_BEAM_LOG");
    bool enh_log = [] {
        const char* v = support::envText("PRISM_ENH_LOG");
        return v && v[0] == '1';
    }();
    bool frozen = support::envFlag("PRISM_BEAM_FREEZE_TIME");
    // 0 while the variable is unset. Once set, text that gives no number and values up to 1 all
    // mean 1, so setting it to 0 still yields 1; larger values pass through, and choose_flashlight
    // singles out 2.
    int64_t no_cone = [] {
        if (!support::envText("PRISM_BEAM_NOCONE")) return int64_t(0);
        const int64_t v = support::envInteger("PRISM_BEAM_NOCONE").value_or(1);
        return v <= 1 ? int64_t(1) : v;
    }();
    double sigma = support::envNumber("PRISM_BEAM_SIGMA").value_or(0.0014);
    int64_t show = support::envInteger("PRISM_BEAM_SHOW").value_or(0);
};
// Read from the environment once, at the first call; changing the variables later has no effect.
const Switches& switches() {
    static const Switches s;
    return s;
}

struct State {
    // Per frame.
    Flashlight light;
    Spot spots[kMaxSpots];
    uint32_t spot_count = 0;
    bool cone_found = false;
    float cone[3][4] = {};
    uint32_t cone_draws = 0;
    bool shadow_found = false;
    M34 shadow_lookup, ramp_lookup;
    float projector[3] = {};
    bool projector_valid = false;
    texture::TextureHandle shadow_map;
    uint32_t swap_low = 0, swap_high = 0;
    // For the run.
    bool replaces_cone = false;
    float flare = 0, flare_hold = 0, ref_luma = 0;
    float off_time = 0;
    bool clock_started = false;
    // -1 marks that no missing call has happened yet, so the first one adds 0 instead of a step
    // measured from the clock's zero.
    double clock_origin = 0, last_step = 0, last_missing = -1;
    uint32_t steps = 0;
    // -1 leaves the choice to the environment switch; 0 and 1 override it.
    int frozen_override = -1;
    double (*clock)() = nullptr;
};
State g_state;

bool frozen() { return g_state.frozen_override >= 0 ? g_state.frozen_override != 0 : switches().frozen; }

double now_seconds() {
    if (g_state.clock) return g_state.clock();
    return double(support::steadyNanos()) / 1e9;
}

// Seconds since `last`, which is moved up to now; a negative `last` gives 0. The cap means that a
// pause of ten seconds counts as 0.25. The frozen path returns a fixed step and does not touch
// `last`.
float step_since(double& last) {
    if (frozen()) return 1.0f / 30.0f;
    const double t = now_seconds();
    const double dt = last < 0 ? 0 : t - last;
    last = t;
    return float(std::clamp(dt, 0.0, 0.25));
}

// Rec. 709 weights. They sum to 1, so a grey of 0.5 has luma 0.5, while full blue alone reaches
// only 0.0722.
float luma3(const float c[3]) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

const command_processor::RegisterState& gs() { return command_processor::g_register_state; }

// True when a matrix index attribute is present in front of the position. Such a draw can mix
// several matrices, so the current one does not describe it, and both lookup_matrix and
// capture_cone turn it down.
bool per_vertex_matrices(const command_processor::ShaderConfig& s) {
    for (uint32_t a = command_processor::kAttrPnMtxIdx; a < command_processor::kAttrPos; ++a)
        if (s.attrs[a].kind != 0) return true;
    return false;
}

const float (*current_position_matrix())[4] { return gs().pos_nrm_mtx[std::min<uint32_t>(gs().current_pn_mtx, 9)].pos; }

// The lookup matrix of a texture coordinate: view space to (s, t, q).
bool lookup_matrix(const command_processor::ShaderConfig& s, uint32_t coord, M34& out) {
    if (coord >= uint32_t(command_processor::kMaxTexGens) || per_vertex_matrices(s)) return false;
    const command_processor::TexGen& t = s.texgens[coord];
    // Only a plain 3 x 4 transform of the raw position can be carried back to view space;
    // normalizing would make the coordinate a non-affine function of it.
    if (t.type != kTexGenMtx3x4 || t.src != kTexGenFromPosition || t.normalize) return false;
    M34 tex = identity();
    if (t.mtx != kIdentityTexMatrix) {
        // Matrix ids advance by 3, one per row: 36 is texture matrix (36 - 30) / 3 = 2, and ids
        // below 30 name position matrices, so 27 is number 9.
        if (t.mtx >= 30 && t.mtx <= 57) tex = load(gs().tex_mtx[(t.mtx - 30) / 3]);
        else if (t.mtx < 30) tex = load(gs().pos_nrm_mtx[t.mtx / 3].pos);
        else return false;
    }
    M34 post = identity();
    // Post matrices start at 64 with the same step of 3: 70 is number 2 and 121 is number 19.
    if (t.post_mtx != kIdentityPostMatrix) {
        if (t.post_mtx < 64 || t.post_mtx > 121) return false;
        post = load(gs().pt_tex_mtx[(t.post_mtx - 64) / 3]);
    }
    M34 inv;
    // The inverse takes a view-space point back to the draw's own space, where the texture
    // transform begins. The product then runs inverse, texture matrix and post matrix in that
    // order. A singular position matrix has no such way back.
    if (!invert(load(current_position_matrix()), inv)) return false;
    out = mul(post, mul(tex, inv));
    return finite(out);
}

float cut_of(const Flashlight& f) { return beam_cut(f.cos_atten[0], f.cos_atten[1], f.cos_atten[2]); }

double dist3(const float a[3], const float b[3]) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void take_spot(Flashlight& f, const Spot& s) {
    f.valid = s.valid;
    std::memcpy(f.position, s.position, sizeof s.position);
    f.position[3] = 1;
    std::memcpy(f.direction, s.direction, sizeof s.direction);
    std::memcpy(f.cos_atten, s.cos_atten, sizeof s.cos_atten);
    std::memcpy(f.dist_atten, s.dist_atten, sizeof s.dist_atten);
    std::memcpy(f.color, s.color, sizeof s.color);
    // Kept apart from position, which choose_flashlight may overwrite with the lens; update_beam
    // still needs the spot's own place to match it with the shadow projection.
    std::memcpy(f.own_position, s.position, sizeof s.position);
}

void row(Fx& fx, int r, float x, float y, float z, float w) {
    fx.beam[r][0] = x;
    fx.beam[r][1] = y;
    fx.beam[r][2] = z;
    fx.beam[r][3] = w;
}

}  // namespace

// Finds the cosine where a0 + a1 c + a2 c^2 falls to zero. Of two usable roots the larger one
// wins, which is the narrower cone: (0, -0.5, 1) has the roots 0.5 and 0 and gives 0.5. Without a
// quadratic term the line is solved directly: (-4, 5, 0) gives 4 / 5 = 0.8.
float beam_cut(float a0, float a1, float a2) {
    // Lies below every cosine, so the test at the end can tell that no root was accepted, be it
    // for complex roots, roots out of range or a constant attenuation.
    float cut = -2;
    if (std::fabs(a2) > 1e-6f) {
        const double disc = double(a1) * a1 - 4.0 * a2 * a0;
        if (disc >= 0) {
            const double r = std::sqrt(disc);
            for (double root : {(-a1 + r) / (2.0 * a2), (-a1 - r) / (2.0 * a2)})
                if (root > -1 && root < 0.9999) cut = std::max(cut, float(root));
        }
    } else if (std::fabs(a1) > 1e-6f) {
        cut = std::clamp(-a0 / a1, -0.99f, 0.9999f);
    }
    return cut > -1 ? cut : 0.82f;
}

void collect_spot_lights(const command_processor::PipelineConfig& p) {
    const command_processor::ChannelConfig& ch = p.shader.channels[0];
    if (!ch.lighting || ch.attn_fn != kSpotAttenuation) return;
    State& st = g_state;
    const uint32_t mask = gs().chan_state[0].light_mask;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(mask & (1u << i))) continue;
        const command_processor::LightState& l = gs().lights[i];
        // With neither a linear nor a quadratic angular term the light does not vary with
        // direction, so it is no spot.
        if (std::fabs(l.cos_atten[1]) + std::fabs(l.cos_atten[2]) <= 0.001f) continue;
        const float rgb[3] = {l.color.r, l.color.g, l.color.b};
        if (luma3(rgb) < 0.2f) continue;
        Spot s;
        s.valid = true;
        std::memcpy(s.position, l.pos, sizeof s.position);
        std::memcpy(s.direction, l.dir, sizeof s.direction);
        std::memcpy(s.cos_atten, l.cos_atten, sizeof s.cos_atten);
        std::memcpy(s.dist_atten, l.dist_atten, sizeof s.dist_atten);
        s.color[0] = l.color.r;
        s.color[1] = l.color.g;
        s.color[2] = l.color.b;
        s.color[3] = l.color.a;
        // One light usually shows up in many draws. Spots whose positions differ by less than
        // 0.001, summed over the axes, count as the same and are listed once.
        bool listed = false;
        for (uint32_t k = 0; k < st.spot_count; ++k) {
            const Spot& o = st.spots[k];
            if (std::fabs(o.position[0] - s.position[0]) + std::fabs(o.position[1] - s.position[1]) +
                    std::fabs(o.position[2] - s.position[2]) <
                0.001f)
                listed = true;
        }
        if (st.spot_count < kMaxSpots && !listed) st.spots[st.spot_count++] = s;
        const auto d2 = [](const float v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; };
        // Keeps the spot nearest the view origin as a provisional flashlight, compared by squared
        // distance. This also happens when the list is full, and choose_flashlight falls back on
        // it in its modes without the cone.
        if (!st.light.valid || d2(s.position) < d2(st.light.position)) take_spot(st.light, s);
    }
}

void find_beam_shadow_map(const command_processor::PipelineConfig& p) {
    State& st = g_state;
    const command_processor::ShaderConfig& s = p.shader;
    const uint32_t n = std::min<uint32_t>(s.stage_count, command_processor::kMaxTevStages);
    // Walks pairs of neighbouring stages. The bound is written as i + 1 < n because n - 1 would
    // wrap around for zero stages.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const command_processor::TevStage& a = s.stages[i];
        const command_processor::TevStage& b = s.stages[i + 1];
        if (b.alpha_op != kCompGr16Gt || b.color_b != kTevTexColor || b.tex_map == kNoMap || b.tex_coord == kNoMap)
            continue;
        if (a.tex_map == kNoMap || a.tex_coord == kNoMap) continue;
        M34 ramp, lookup;
        // A pair that matches but whose matrices can't be recovered ends the search for this draw.
        // shadow_found stays false, so a later draw can still supply the lookup.
        if (!lookup_matrix(s, a.tex_coord, ramp) || !lookup_matrix(s, b.tex_coord, lookup)) return;
        if (b.tex_map >= 8 || !gs().tex_maps[b.tex_map].texture) return;
        st.shadow_lookup = lookup;
        st.ramp_lookup = ramp;
        M34 inv;
        // The inverse's last column is the view-space point that the lookup sends to (0, 0, 0),
        // which is the centre of the projection. update_beam compares it with the chosen spot.
        st.projector_valid = invert(lookup, inv);
        if (st.projector_valid)
            for (int k = 0; k < 3; ++k) st.projector[k] = float(inv.m[k][3]);
        // The shared handle keeps the texture alive until begin_frame_beam lets go of it, even if
        // the game binds another one to that map meanwhile.
        st.shadow_map = gs().tex_maps[b.tex_map].texture;
        const command_processor::SwapTable& swap = s.swap_tables[std::min<uint32_t>(b.tex_swap, 3)];
        st.swap_low = std::min<uint32_t>(swap.red, 3);
        st.swap_high = std::min<uint32_t>(swap.green, 3);
        st.shadow_found = true;
        return;
    }
}

bool beam_shadow_found() { return g_state.shadow_found; }

// The first usable cone of the frame is kept, while cone_draws counts rejected and later ones too.
// The matrix holds all that is needed: its last column is the lens in view space, and its negated
// first column is the axis.
void capture_cone(const command_processor::PipelineConfig& p, uint32_t vertex_count) {
    State& st = g_state;
    ++st.cone_draws;
    if (st.cone_found || per_vertex_matrices(p.shader)) return;
    const float(*m)[4] = current_position_matrix();
    const double len = std::sqrt(double(m[0][0]) * m[0][0] + double(m[1][0]) * m[1][0] + double(m[2][0]) * m[2][0]);
    // Rejects a collapsed axis, which choose_flashlight would otherwise divide by, and a NaN
    // length as well. The loop after it covers infinities and the translation.
    if (!(len > 1e-6)) return;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            if (!std::isfinite(m[r][k])) return;
    std::memcpy(st.cone, m, sizeof st.cone);
    st.cone_found = true;
    if (switches().log)
        log_report(kLog, kLogInfo, "cone: vtx {} lens {} {} {} axis {} {} {}", vertex_count, m[0][3], m[1][3], m[2][3],
                   -m[0][0] / len, -m[1][0] / len, -m[2][0] / len);
}

bool beam_replaces_cone() { return g_state.replaces_cone; }

// Mode 1 keeps the nearest spot, and mode 2 does so in odd scenes only: scene 1 uses the nearest
// spot, scene 2 the cone. Any other mode needs a captured cone with a matching spot and leaves the
// light invalid without one.
void choose_flashlight(uint32_t scene) {
    State& st = g_state;
    const int64_t mode = switches().no_cone;
    if (mode == 2)
        log_report(kLog, kLogInfo, "beam: scene {} {}", scene,
                   scene % 2 ? "nearest spot light (first version)" : "cone mesh");
    if (mode == 1 || (mode == 2 && scene % 2)) {
        std::memcpy(st.light.own_position, st.light.position, sizeof st.light.own_position);
        st.replaces_cone = true;
        return;
    }
    if (!st.cone_found) {
        st.light.valid = false;
        return;
    }
    const float lens[3] = {st.cone[0][3], st.cone[1][3], st.cone[2][3]};
    const double len = std::sqrt(double(st.cone[0][0]) * st.cone[0][0] + double(st.cone[1][0]) * st.cone[1][0] +
                                 double(st.cone[2][0]) * st.cone[2][0]);
    const float axis[3] = {float(-st.cone[0][0] / len), float(-st.cone[1][0] / len), float(-st.cone[2][0] / len)};
    int best = -1;
    // The start value doubles as the limit: a spot 400 units or more from the lens is never
    // picked.
    double best_distance = 400, best_angle = 0;
    for (uint32_t k = 0; k < st.spot_count; ++k) {
        const Spot& s = st.spots[k];
        const double dl = std::sqrt(double(s.direction[0]) * s.direction[0] + double(s.direction[1]) * s.direction[1] +
                                    double(s.direction[2]) * s.direction[2]);
        if (!(dl > 0)) continue;
        const double c = (s.direction[0] * axis[0] + s.direction[1] * axis[1] + s.direction[2] * axis[2]) / dl;
        // 0.866 is the cosine of 30 degrees, so the spot has to point within 30 degrees of the
        // cone's axis.
        if (!(c > 0.866)) continue;
        const double d = dist3(s.position, lens);
        if (d < best_distance) {
            best = int(k);
            best_distance = d;
            // Rounding can lift the cosine slightly above 1, where acos would return NaN.
            best_angle = std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
        }
    }
    if (switches().log)
        log_report(kLog, kLogInfo,
                   "beam: scene {} cone lens, {} spot lights, light at the lens {} ({} units, {} deg); nearest-spot "
                   "choice off the lens by {} units",
                   scene, st.spot_count, best >= 0, best >= 0 ? best_distance : -1.0, best >= 0 ? best_angle : -1.0,
                   st.light.valid ? dist3(st.light.position, lens) : -1.0);
    // The cone draws of this scene have already passed, so the answer serves the draws that
    // follow. That is why it has to outlive begin_frame_beam.
    st.replaces_cone = best >= 0;
    if (best < 0) {
        st.light.valid = false;
        return;
    }
    // Colour and attenuation come from the spot, place and direction from the cone. The order
    // matters: take_spot overwrites position and direction, so the lens and axis must be written
    // after it.
    take_spot(st.light, st.spots[best]);
    std::memcpy(st.light.position, lens, sizeof lens);
    st.light.position[3] = 1;
    std::memcpy(st.light.direction, axis, sizeof axis);
}

const Flashlight& flashlight() { return g_state.light; }

void note_flashlight_missing() { g_state.off_time += step_since(g_state.last_missing); }

void update_beam(Fx& fx, SceneEndPlan& plan, uint32_t target_width, uint32_t target_height,
                 texture::TextureHandle& shadow_map) {
    State& st = g_state;
    const Switches& sw = switches();
    const EnhancedConfig& c = config();
    const int32_t q = std::clamp(c.realistic_flashlight, 1, 3);
    const Flashlight& f = st.light;
    const float cut = cut_of(f);

    // The captured shadow map may belong to another light, so its projection centre has to lie
    // within 120 units of the spot's own position. The lens position would be the wrong one to
    // measure from.
    const bool usable =
        st.shadow_found && st.shadow_map && st.projector_valid && dist3(st.projector, f.own_position) < 120.0;
    // When unusable, rows 0 to 5, beam[12][0] and `shadow_map` stay as the caller passed them; the
    // 1 at the start of row 5 is written only together with the map.
    if (usable) {
        for (int r = 0; r < 3; ++r)
            row(fx, r, float(st.shadow_lookup.m[r][0]), float(st.shadow_lookup.m[r][1]),
                float(st.shadow_lookup.m[r][2]), float(st.shadow_lookup.m[r][3]));
        // Only the s and q rows of the ramp lookup (0 and 2) are handed on, as rows 3 and 4; t is
        // left out.
        for (int r = 0; r < 2; ++r) {
            const int src = r == 0 ? 0 : 2;
            row(fx, 3 + r, float(st.ramp_lookup.m[src][0]), float(st.ramp_lookup.m[src][1]),
                float(st.ramp_lookup.m[src][2]), float(st.ramp_lookup.m[src][3]));
        }
        row(fx, 5, 1.0f, float(st.swap_low), float(st.swap_high), float(st.shadow_map->size.width));
        fx.beam[12][0] = float(st.shadow_map->size.height);
        shadow_map = st.shadow_map;
    }
    // Density is clamped before the scale: with the default sigma a density of 5 counts as 3 and
    // gives 0.0042.
    row(fx, 6, float(std::clamp(double(c.beam_density), 0.0, 3.0) * sw.sigma), std::clamp(c.beam_dust, 0.0f, 2.0f),
        q == 1   ? 20.0f
        : q == 2 ? 32.0f
                 : 48.0f,
        1500.0f);
    fx.beam[7][0] = cut;
    fx.beam[7][1] = beam_markers_valid() ? 1.0f : 0.0f;

    // Time and step.
    const bool freeze = frozen();
    double now = freeze ? 0 : now_seconds();
    // The first call starts both clocks at the present, so its step is 0 rather than the full 0.25
    // that a last_step of 0 would give.
    if (!st.clock_started) {
        st.clock_started = true;
        st.clock_origin = now;
        st.last_step = now;
    }
    // Wrapped every hour, since a growing float would lose the fine steps between frames: 3725 s
    // is passed on as 125.
    fx.beam[7][2] = freeze ? 0.0f : float(std::fmod(now - st.clock_origin, 3600.0));
    const float dt = freeze ? 1.0f / 30.0f : float(std::clamp(now - st.last_step, 0.0, 0.25));
    st.last_step = now;

    // Flare: a requested level held and decaying, and the colour's rise over
    // its slowly following reference.
    const float L = luma3(f.color);
    // The reference starts at the light's own level, so the first colour seen does not count as a
    // rise.
    if (st.ref_luma <= 0) st.ref_luma = L;
    const float R = std::clamp(take_beam_flare_request(), 0.0f, 1.0f);
    const float O = st.off_time;
    st.off_time = 0;
    // More than 0.4 s without a flashlight lifts the held level to at least 0.45, so the light
    // flares as it comes back. The off time was zeroed just before, so one gap counts once.
    const float held = (O > 0.4f && st.flare_hold < 0.45f) ? 0.45f : st.flare_hold;
    // At a step of 1/30 s the factor is exp(-0.15), about 0.86, which takes 0.45 down to 0.39. A
    // fresh request enters undecayed.
    st.flare_hold = std::max(R, held * std::exp(-4.5f * dt));
    // A luma up to 1.04 times the reference adds nothing; 1.44 times gives (1.44 - 1.04) * 2.5 =
    // 1, the full flare.
    const float target =
        std::max(st.flare_hold, std::clamp((L / std::max(0.001f, st.ref_luma) - 1.04f) * 2.5f, 0.0f, 1.0f));
    // Rises quickly and fades slowly: at 1/30 s the flare reaches a higher target in one step but
    // covers a fifth of the way down. The limit of 1 keeps long steps from overshooting.
    const float rate = target > st.flare ? 30.0f : 6.0f;
    st.flare += (target - st.flare) * std::min(1.0f, rate * dt);
    // The reference drifts after the light, so a lasting change of brightness stops counting as a
    // flare. It is updated after the target was computed from its old value.
    const float ref_rate = L > st.ref_luma ? 4.0f : 0.6f;
    st.ref_luma += (L - st.ref_luma) * std::min(1.0f, ref_rate * dt);
    fx.beam[7][3] = st.flare;

    for (int k = 0; k < 3; ++k) {
        const float* mk = beam_markers()[k];
        row(fx, 8 + k, mk[0], mk[1], mk[2], 0);
    }
    const Size2 beam_target = scatter_target_size(target_width, target_height, q);
    const CameraCapture& cam = camera_capture();
    const float p00 = std::max(0.001f, std::fabs(cam.projection[0][0]));
    const float vp_h = std::max(1.0f, cam.viewport.height);
    // The floors above keep the divisor from reaching zero. With p00 = 1, a beam target 540 high
    // and a viewport as tall as the target, this is 2 / 540, about 0.0037.
    const float motes = 2.0f / (p00 * float(beam_target.height) * vp_h / float(std::max(1u, target_height)));
    row(fx, 11, q == 1 ? 0.6f : 1.0f, 1600.0f, 422500.0f, motes);
    plan.beam_target_size[0] = beam_target.width;
    plan.beam_target_size[1] = beam_target.height;
    fx.beam[12][1] = q == 1 ? 24.0f : q == 2 ? 40.0f : 64.0f;
    fx.beam[12][2] = sw.show == 3 ? 1.0f : 0.0f;

    if (sw.log) {
        log_report(kLog, kLogInfo,
                   "beam: col {} {} {} {} cos {} {} {} dist {} {} {} cut {} flare {} level {} shadow {}", f.color[0],
                   f.color[1], f.color[2], f.color[3], f.cos_atten[0], f.cos_atten[1], f.cos_atten[2], f.dist_atten[0],
                   f.dist_atten[1], f.dist_atten[2], cut, st.flare, st.ref_luma, usable);
        log_report(kLog, kLogInfo, "beam: light pos {} {} {} dir {} {} {} cone draws {}", f.position[0], f.position[1],
                   f.position[2], f.direction[0], f.direction[1], f.direction[2], st.cone_draws);
    }
    // Logs the first step and then one in every 120.
    if (sw.enh_log && st.steps % 120 == 0)
        log_report(kLog, kLogInfo, "beam: q {} cut {} shadow {} (centre {}, {}x{}) anchor {} flare {} target {}x{}", q,
                   cut, usable, st.projector_valid ? dist3(st.projector, f.own_position) : -1.0,
                   st.shadow_map ? st.shadow_map->size.width : 0u, st.shadow_map ? st.shadow_map->size.height : 0u,
                   beam_markers_valid(), st.flare, beam_target.width, beam_target.height);
    ++st.steps;
}

float beam_flare() { return g_state.flare; }

// The spot array needs no clearing, as spot_count limits what is read from it.
void begin_frame_beam() {
    State& st = g_state;
    st.light = Flashlight{};
    st.spot_count = 0;
    st.cone_found = false;
    st.cone_draws = 0;
    st.shadow_found = false;
    st.projector_valid = false;
    st.shadow_map.reset();
}

namespace detail {
// The test clock and the frozen override are carried across, so a test may set them before or
// after the reset.
void reset_beam_for_test() {
    const auto clock = g_state.clock;
    const int frozen = g_state.frozen_override;
    g_state = State{};
    g_state.clock = clock;
    g_state.frozen_override = frozen;
}
void set_beam_clock_for_test(double (*now)()) { g_state.clock = now; }
void set_beam_frozen_for_test(bool on) { g_state.frozen_override = on ? 1 : 0; }
}  // namespace detail

}  // namespace prism::enhanced
