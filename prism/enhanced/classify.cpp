/*
 * classify_draw looks at each GX draw with its pipeline state and tag, and returns true when the
 * draw is to be left out. On the way it copies suitable draws into two lists, glow and shadow
 * casters, each with a pipeline derived from the original, and feeds the beam's captures and the
 * camera. The lists, counters and camera live in one state that the accessors at the end expose.
 * begin_frame empties the lists and the camera, a large EFB clear drops lists in mid-frame, and
 * cached pipelines stay.
 */
#include "prism/enhanced/classify.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>

#include "prism/base/log.h"
#include "prism/command_processor/vertex_formats.h"
#include "prism/enhanced/beam.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/uniforms.h"
#include "prism/enhanced/variants.h"
#include "prism/gfx/recording.h"
#include "support/environment.h"

namespace prism::enhanced {

namespace {

constexpr LogModule kLog{"prism::enhanced"};

// GX numbers the decisions read.
constexpr uint32_t kBlend = 1;
constexpr uint32_t kOne = 1, kSrcColor = 2, kSrcAlpha = 4;
constexpr uint32_t kLess = 1, kLequal = 3, kGreater = 4, kGequal = 6;
constexpr uint32_t kTevTexColor = 8;
constexpr uint32_t kCompGr16Gt = 10;
constexpr uint32_t kTexGenSrtg = 10;
constexpr uint32_t kNoMap = 255;

struct Switches {
    bool hide_additive = support::envFlag("PRISM_ENH_HIDE_ADDITIVE");
    bool no_variant = support::envFlag("PRISM_ENH_NOVARIANT");
    bool beam_no_hide = support::envFlag("PRISM_BEAM_NOHIDE");
    bool draw_log_all = support::envFlag("PRISM_ENH_DRAWLOG_ALL");
    int64_t draw_log = support::envInteger("PRISM_ENH_DRAWLOG").value_or(0);
    int64_t glow_debug = support::envInteger("PRISM_ENH_GLOWDBG").value_or(0);
    // On only when the value begins with 1; any other text leaves it off.
    bool log = [] {
        const char* v = support::envText("PRISM_ENH_LOG");
        return v && v[0] == '1';
    }();
};
const Switches& switches() {
    static const Switches s;
    return s;
}

struct State {
    std::vector<EnhancedDraw> glow;
    std::vector<EnhancedDraw> casters;
    std::unordered_map<gfx::PipelineId, gfx::PipelineId> glow_pipelines, prepass_pipelines, prepass_normal_pipelines,
        caster_pipelines, hidden_cone_pipelines;
    CameraCapture camera;
    uint32_t counters[3] = {};
    uint32_t scenes = 0;
    bool glow_started = false;
    uint64_t casters_planned = 0;
};
// Allocated once and never freed, so the state remains usable while other statics are destroyed at
// exit.
State& state() {
    static State* s = new State;
    return *s;
}

const command_processor::RegisterState& gs() { return command_processor::g_register_state; }

bool orthographic() { return gs().projection_type == 1; }

std::atomic<DerivedPipelineResolver> g_resolver{nullptr};

// Returns 0 while no resolver is installed. The acquire load pairs with the exchange in
// set_derived_pipeline_resolver, so whatever was written before installing is visible here.
gfx::PipelineId resolve(const command_processor::PipelineConfig& c, const gfx::RenderTargetLayout& layout) {
    const DerivedPipelineResolver r = g_resolver.load(std::memory_order_acquire);
    return r ? r(c, layout) : 0;
}

// A derived pipeline by the source draw's pipeline, resolved once.
gfx::PipelineId derived(std::unordered_map<gfx::PipelineId, gfx::PipelineId>& cache, gfx::PipelineId key,
                        const command_processor::PipelineConfig& c, const gfx::RenderTargetLayout& layout) {
    // A hit ignores both the config and the layout, so the key has to determine them. That is why
    // each kind of derived pipeline has a map of its own.
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const gfx::PipelineId id = resolve(c, layout);
    cache.emplace(key, id);
    return id;
}

// Copies the draw together with the viewport and scissor in force now, as later draws may change
// them before this one is replayed. The pass and command index let refresh_kept_draw find the
// recorded draw again.
EnhancedDraw kept_draw(const gfx::DrawParams& d, gfx::PipelineId pipeline) {
    EnhancedDraw e;
    e.draw = d;
    e.draw.pipeline = pipeline;
    e.draw.dst_alpha = 0xFFFFFFFFu;
    const gfx::ViewportValues v = gfx::get_viewport();
    e.viewport[0] = v.left;
    e.viewport[1] = v.top;
    e.viewport[2] = v.width;
    e.viewport[3] = v.height;
    e.viewport[4] = v.znear;
    e.viewport[5] = v.zfar;
    const gfx::ScissorValues s = gfx::get_scissor();
    e.scissor[0] = s.x;
    e.scissor[1] = s.y;
    e.scissor[2] = s.width;
    e.scissor[3] = s.height;
    const auto [pass, command] = gfx::current_pass_position();
    e.pass_index = int32_t(pass);
    e.command_index = command;
    return e;
}

void add_glow(const command_processor::PipelineConfig& p, const gfx::DrawParams& d, uint32_t n) {
    State& st = state();
    // Once the list is full, further glow draws are dropped and only the earlier ones glow.
    if (st.glow.size() >= kMaxGlowDraws) return;
    const gfx::PipelineId id = derived(st.glow_pipelines, d.pipeline, glow_config(p), glow_layout());
    EnhancedDraw e = kept_draw(d, id);
    e.vertex_count = n;
    e.stage_count = p.shader.stage_count;
    e.lighting0 = p.shader.channels[0].lighting;
    st.glow.push_back(e);
}

void add_caster(const command_processor::PipelineConfig& p, const gfx::DrawParams& d, bool shadows) {
    State& st = state();
    const command_processor::PipelineConfig pre = prepass_config(p);
    // The two prepass variants render into different target layouts, so they are cached separately
    // even though their config is the same.
    const bool normals = ao_in_draws();
    const gfx::PipelineId id = normals ? derived(st.prepass_normal_pipelines, d.pipeline, pre, two_target_layout())
                                       : derived(st.prepass_pipelines, d.pipeline, pre, depth_only_layout());
    EnhancedDraw e = kept_draw(d, id);
    e.has_normals = normals ? 1 : 0;
    // A second pipeline, for the shadow atlas. Lines, points, wireframes and draws with a Z
    // texture operation stay in the list for the prepass but get no caster pipeline.
    if (shadows && atlas_mode() && !lines_points_or_wireframe(p.shader) &&
        (p.shader.flags3 & command_processor::kFlags3ZTexOpMask) == 0)
        e.caster_pipeline = derived(st.caster_pipelines, d.pipeline, caster_config(pre), depth_only_layout());
    st.casters.push_back(e);
}

void log_draw(const command_processor::PipelineConfig& p, uint8_t tag, uint32_t n) {
    const command_processor::ShaderConfig& s = p.shader;
    std::string stages;
    for (uint32_t i = 0; i < s.stage_count && i < uint32_t(command_processor::kMaxTevStages); ++i) {
        const command_processor::TevStage& t = s.stages[i];
        stages += fmt::format(" [{}:m{} c{} {}{}{}{} a{}{}{}{}]", i, t.tex_map, t.tex_coord, t.color_a, t.color_b,
                              t.color_c, t.color_d, t.alpha_a, t.alpha_b, t.alpha_c, t.alpha_d);
    }
    log_report(
        kLog, kLogInfo,
        "draw cls {} proj {} vtx {} blend {} {}/{} z {}{}{} col {} lit {}{}{}{} mat {}{} amb {}{} attn {} nrm {} "
        "tg {} kc {}{}",
        tag, gs().projection_type, n, p.blend_mode, p.blend_src, p.blend_dst, p.depth_test, p.depth_update,
        p.depth_func, p.color_update, s.channels[0].lighting, s.channels[1].lighting, s.channels[2].lighting,
        s.channels[3].lighting, s.channels[0].mat_src, s.channels[1].mat_src, s.channels[0].amb_src,
        s.channels[1].amb_src, s.channels[0].attn_fn, s.attrs[command_processor::kAttrNrm].kind, s.texgens[0].type,
        s.stage_count, stages);
}

// The game's flashlight cone: additive, one stage's coordinate from an SRTG
// generator. While the beam replaces it, it is hidden; one that writes alpha
// still does so through a copy with colour writes off.
bool hide_cone(const command_processor::PipelineConfig& p, const gfx::DrawParams& d, uint32_t n) {
    if (!is_additive(p) || !has_srtg_stage(p.shader)) return false;
    // Captured before the decision to hide, because choose_flashlight needs the lens in scenes
    // where the cone stays visible too.
    capture_cone(p, n);
    if (switches().beam_no_hide || !beam_replaces_cone()) return false;
    if (p.alpha_update) {
        command_processor::PipelineConfig alpha_only = p;
        alpha_only.color_update = 0;
        const gfx::RenderTargetLayout layout = gfx::current_render_target_layout();
        // This copy goes into whatever target is current, so the layout id is mixed into the key.
        // The other derived pipelines have one fixed layout per map.
        const gfx::PipelineId key = (d.pipeline * 0x9E3779B97F4A7C15ull) ^ layout.id;
        gfx::DrawParams copy = d;
        copy.pipeline = derived(state().hidden_cone_pipelines, key, alpha_only, layout);
        gfx::push_gx_draw(copy);
    }
    return true;
}

}  // namespace

bool is_additive(const command_processor::PipelineConfig& c) { return c.blend_mode == kBlend && c.blend_dst == kOne; }

bool writes_depth(const command_processor::PipelineConfig& c) { return c.depth_test && c.depth_update; }

bool lines_points_or_wireframe(const command_processor::ShaderConfig& s) {
    return (s.flags2 & command_processor::kFlags2PrimitiveMask) != 0 ||
           (s.flags2 & command_processor::kFlags2Wireframe) != 0;
}

bool has_srtg_stage(const command_processor::ShaderConfig& s, uint32_t max_stages) {
    const uint32_t n = std::min({s.stage_count, max_stages, uint32_t(command_processor::kMaxTevStages)});
    for (uint32_t i = 0; i < n; ++i) {
        // A stage without a coordinate holds a number past the last generator, and the range test
        // keeps it from indexing the array.
        const uint32_t tc = s.stages[i].tex_coord;
        if (tc < uint32_t(command_processor::kMaxTexGens) && s.texgens[tc].type == kTexGenSrtg) return true;
    }
    return false;
}

// Accepts additive draws that write colour and whose source factor is one, source colour or source
// alpha. Debug levels above 2, except 4, accept everything that writes colour.
bool glow_candidate(const command_processor::PipelineConfig& c) {
    const int64_t dbg = switches().glow_debug;
    if (dbg > 2 && dbg != 4) return c.color_update != 0;
    if (!c.color_update || !is_additive(c)) return false;
    if (c.blend_src != kOne && c.blend_src != kSrcColor && c.blend_src != kSrcAlpha) return false;
    // Looks at all generators, also those no stage uses, and so is stricter than has_srtg_stage.
    // It keeps the flashlight cone out of the glow.
    for (const command_processor::TexGen& t : c.shader.texgens)
        if (t.type == kTexGenSrtg) return false;
    return true;
}

command_processor::PipelineConfig glow_config(const command_processor::PipelineConfig& c) {
    command_processor::PipelineConfig g = c;
    // Strict comparisons become inclusive, so a glow fragment at exactly the depth already stored
    // still passes.
    if (g.depth_func == kLess) g.depth_func = kLequal;
    else if (g.depth_func == kGreater) g.depth_func = kGequal;
    const int64_t dbg = switches().glow_debug;
    // Has to follow the widening above, which would otherwise turn this kGreater into kGequal.
    if (dbg == 6) g.depth_func = kGreater;
    if (dbg == 5) g.depth_test = 0;
    // The glow pass only adds colour; depth and alpha stay as they are.
    g.depth_update = 0;
    g.alpha_update = 0;
    g.color_update = 1;
    g.dst_alpha = 0xFFFFFFFFu;
    return g;
}

// Depth test, depth function and culling remain the draw's own; only the colour and alpha writes
// go, and the flag selects the prepass shader.
command_processor::PipelineConfig prepass_config(const command_processor::PipelineConfig& c) {
    command_processor::PipelineConfig p = c;
    p.alpha_update = 0;
    p.color_update = 0;
    p.dst_alpha = 0xFFFFFFFFu;
    p.shader.flags0 |= kPrepassFlag;
    return p;
}

// Starts from the prepass config and so inherits its disabled colour writes. The depth state is
// replaced because the game's settings were meant for its own depth buffer, and with culling off
// both sides of a surface cast.
command_processor::PipelineConfig caster_config(const command_processor::PipelineConfig& prepass) {
    command_processor::PipelineConfig p = prepass;
    p.shader.flags2 |= kCasterFlag;
    p.depth_test = 1;
    p.depth_update = 1;
    p.depth_func = kLequal;
    p.cull_mode = 0;
    p.depth_bias = 0;
    p.depth_bias_slope = 0;
    p.depth_bias_clamp = 0;
    return p;
}

// A lit draw matches with any stage, an unlit one only through a stage that compares packed depth.
// The loop doesn't stop at a match, since a later stage may still set `textured`. With no stages
// both results are false.
bool stage_walk_matches(const command_processor::ShaderConfig& s, bool lit, uint32_t max_stages, bool& textured) {
    const uint32_t n = std::min({s.stage_count, max_stages, uint32_t(command_processor::kMaxTevStages)});
    bool match = false;
    textured = false;
    for (uint32_t i = 0; i < n; ++i) {
        const command_processor::TevStage& t = s.stages[i];
        if (t.tex_map != kNoMap) textured = true;
        if (lit || (t.alpha_op == kCompGr16Gt && t.color_b == kTevTexColor)) match = true;
    }
    return match;
}

uint8_t variant_for_draw(const command_processor::ShaderConfig& s, uint8_t tag, bool additive) {
    if (switches().no_variant || additive || tag == kTagNone || !config().enabled) return kVariantPlain;
    if (lines_points_or_wireframe(s) || orthographic()) return kVariantPlain;
    if (s.stage_count == 0) return kVariantPlain;
    bool lit = false;
    for (const command_processor::ChannelConfig& ch : s.channels) lit = lit || ch.lighting;
    bool textured = false;
    // Lit but untextured draws stay plain. When nothing matches, `textured` has still been filled
    // in, and the test for unlit geometry below relies on it.
    if (stage_walk_matches(s, lit, uint32_t(command_processor::kMaxTevStages), textured))
        return textured ? (tag == kTagGhost ? kVariantGhost : kVariantLit) : kVariantPlain;
    // Unlit but occluded: the scene's textured geometry that writes depth.
    const command_processor::RegisterState& g = gs();
    const bool depth = g.depth_compare && g.depth_update;
    return tag == kTagLit && ao_active() && depth && textured ? kVariantLit : kVariantPlain;
}

DerivedPipelineResolver set_derived_pipeline_resolver(DerivedPipelineResolver resolver) {
    return g_resolver.exchange(resolver, std::memory_order_acq_rel);
}

bool classify_draw(const command_processor::PipelineConfig& p, uint8_t tag, uint32_t n, const gfx::DrawParams& d) {
    State& st = state();
    const Switches& sw = switches();
    const EnhancedConfig& c = config();
    // Returns before the counters, so draws hidden by this switch are not counted.
    if (sw.hide_additive && tag != kTagNone && glow_candidate(p)) return true;
    // There are three counters, and tags of 2 and above share the last one.
    ++st.counters[std::min<uint8_t>(tag, 2)];
    const bool ortho = orthographic();
    const bool offscreen = gfx::offscreen_active();
    // Orthographic draws are handled as untagged from here on; the counter above and the log below
    // still use the original tag.
    const uint8_t t = ortho ? kTagNone : tag;
    if (t != kTagNone && c.bloom && c.bloom_emissive > 0 && glow_candidate(p) && !offscreen) add_glow(p, d, n);
    const bool shadows = shadow_light_count() > 0 && c.extra_lights && c.extra_light_shadows;
    // Casters are limited to lit-tagged draws that write depth into the main target. Additive ones
    // are excluded because they only add light and block nothing.
    if (t == kTagLit && (shadows || ao_in_draws()) && writes_depth(p) && !is_additive(p) &&
        st.casters.size() < kMaxShadowCasters && !offscreen)
        add_caster(p, d, shadows);
    // Scenes are numbered from 1 here while the count starts at 0, so a setting of 1 logs the
    // draws before the first scene end.
    if (sw.draw_log > 0 && uint64_t(sw.draw_log) == uint64_t(st.scenes) + 1 && (sw.draw_log_all || glow_candidate(p)))
        log_draw(p, tag, n);
    // Keeps 2D draws from overwriting the camera with their projection.
    if (t == kTagNone) return false;
    bool hidden = false;
    if (beam_active() && !offscreen) {
        // Searched only until one draw has supplied the shadow lookup, so the first match of the
        // frame stays.
        if (!beam_shadow_found()) find_beam_shadow_map(p);
        hidden = hide_cone(p, d, n);
    }
    const command_processor::RegisterState& g = gs();
    // Every tagged perspective draw overwrites this, so the scene end sees the camera of the last
    // one.
    std::memcpy(st.camera.projection, g.projection, sizeof st.camera.projection);
    st.camera.viewport = g.viewport_px;
    st.camera.valid = true;
    // Runs whether or not the beam is active, and for hidden cone draws too.
    collect_spot_lights(p);
    return hidden;
}

// The class counters, the scene count and the derived pipelines are kept across frames.
void begin_frame() {
    State& st = state();
    st.glow.clear();
    st.casters.clear();
    st.glow_started = false;
    st.casters_planned = 0;
    st.camera = CameraCapture{};
    begin_frame_lights();
    begin_frame_masks();
    begin_frame_beam();
}

void note_efb_clear(float fraction, bool color, bool depth) {
    State& st = state();
    if (switches().log)
        log_report(kLog, kLogInfo, "scene {} EFB clear c{} z{} ({:.0f}%) after {}/{}/{} draws, glow {}", st.scenes,
                   color ? 1 : 0, depth ? 1 : 0, 100.0f * fraction, st.counters[0], st.counters[1], st.counters[2],
                   st.glow_started ? 1 : 0);
    // A clear of at least half the EFB makes earlier draws obsolete. With colour and depth both
    // lists go; with depth alone the casters go but the glow stays; with colour alone neither
    // does. The counters restart after smaller clears too.
    if (fraction >= 0.5f) {
        if (color && depth) {
            st.glow.clear();
            st.glow_started = false;
        }
        if (depth) {
            st.casters.clear();
            st.casters_planned = 0;
        }
    }
    reset_class_counters();
}

const std::vector<EnhancedDraw>& glow_draws() { return state().glow; }
const std::vector<EnhancedDraw>& shadow_casters() { return state().casters; }
void refresh_caster(size_t i) {
    std::vector<EnhancedDraw>& list = state().casters;
    if (i < list.size()) refresh_kept_draw(list[i]);
}
// Takes over the recorded draw's present parameters, then puts back the derived pipeline and the
// full dst_alpha, which the assignment overwrote. A draw without a position, or one no longer
// found, keeps its old copy.
void refresh_kept_draw(EnhancedDraw& e) {
    if (e.pass_index < 0) return;
    const gfx::DrawParams* now = gfx::find_gx_draw(uint32_t(e.pass_index), e.command_index);
    if (!now) return;
    gfx::DrawParams& d = e.draw;
    const gfx::PipelineId derived = d.pipeline;
    d = *now;
    d.pipeline = derived;
    d.dst_alpha = 0xFFFFFFFFu;
}
std::vector<EnhancedDraw> take_glow_draws() {
    std::vector<EnhancedDraw> out;
    // The swap hands the list over without copying and leaves the stored one empty.
    out.swap(state().glow);
    return out;
}
const CameraCapture& camera_capture() { return state().camera; }
const uint32_t* class_counters() { return state().counters; }
void reset_class_counters() { std::fill(std::begin(state().counters), std::end(state().counters), 0u); }
uint32_t scene_count() { return state().scenes; }
void advance_scene_count() { ++state().scenes; }
bool glow_started() { return state().glow_started; }
void set_glow_started(bool started) { state().glow_started = started; }
uint64_t casters_planned() { return state().casters_planned; }
void set_casters_planned(uint64_t planned) { state().casters_planned = planned; }

namespace detail {
// Also drops the cached pipelines; the installed resolver and the environment switches live
// outside the state and remain.
void reset_classify_for_test() { state() = State{}; }
}  // namespace detail

}  // namespace prism::enhanced
