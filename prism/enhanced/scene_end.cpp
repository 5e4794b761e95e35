#include "prism/enhanced/scene_end.h"

#include <algorithm>
#include <cmath>

#include "prism/base/log.h"
#include "prism/enhanced/beam.h"
#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/glow.h"
#include "prism/enhanced/scene_pass.h"
#include "prism/enhanced/shadow_plan.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/staging.h"
#include "support/clock.h"
#include "support/environment.h"

namespace prism::enhanced {

namespace {
constexpr LogModule kLog{"prism::enhanced"};

bool enh_log() {
    static const bool on = [] {
        const char* v = support::envText("PRISM_ENH_LOG");
        return v && v[0] == '1';
    }();
    return on;
}

SceneEndWork& work() {
    static SceneEndWork* w = new SceneEndWork;
    return *w;
}
}  // namespace

namespace {

int64_t beam_show() {
    static const int64_t v =
        support::envText("PRISM_BEAM_SHOW") ? support::envInteger("PRISM_BEAM_SHOW").value_or(-1) : 0;
    return v;
}
bool beam_show_set() {
    static const bool set = support::envText("PRISM_BEAM_SHOW") != nullptr;
    return set;
}
bool beam_nopass() {
    static const bool set = support::envFlag("PRISM_BEAM_NOPASS");
    return set;
}
int64_t glow_debug() {
    static const int64_t v = support::envInteger("PRISM_ENH_GLOWDBG").value_or(0);
    return v;
}

// Seconds since the run's first scene end, modulo 1000.
float scene_clock() {
    static const int64_t first = support::steadyNanos();
    return float(std::fmod(double(support::steadyNanos() - first) / 1e9, 1000.0));
}

uint64_t push(const Fx& fx) {
    const gfx::Range r = gfx::push_uniform(&fx, sizeof fx);
    return r.size ? uint64_t(r.offset) | (1ull << 63) : 0;
}

// The mask of effects this scene gets (0: none), choosing the flashlight.
uint32_t choose_effects(const EnhancedConfig& c) {
    uint32_t mask = 0;
    if (c.bloom && c.bloom_intensity > 0) mask |= kEffectBloom;
    bool flash = false;
    if (beam_active()) {
        choose_flashlight(scene_count());
        flash = flashlight().valid;
    }
    if (c.volumetric_beam && c.volumetric_intensity > 0 && flash) mask |= kEffectVolumetric;
    if (c.ssao && c.ssao_intensity > 0 && ao_post()) mask |= kEffectPostAo;
    if (beam_active() && !flash) note_flashlight_missing();
    if (beam_active() && flash && !beam_nopass()) {
        mask = (mask & ~uint32_t(kEffectVolumetric)) | kEffectRealisticFlashlight;
        if (beam_show_set()) mask |= kEffectBeamAlone | (beam_show() == 2 ? uint32_t(kEffectMotesAlone) : 0u);
    }
    return mask;
}

void fill_scene_fx(Fx& fx, const EnhancedConfig& c, uint32_t width, uint32_t height) {
    // The EFB keeps 1 - GX depth: stored = P22 + P23 / z_view over the
    // reversed depth range.
    fill_fx_camera(fx, width, height);
    fx.dr[2] = float(scene_count() % 64);
    const Flashlight& f = flashlight();
    if (beam_active() && f.valid) {
        for (int i = 0; i < 3; ++i) {
            fx.lpos[i] = f.position[i];
            fx.ldir[i] = f.direction[i];
            fx.lcos[i] = f.cos_atten[i];
            fx.ldist[i] = f.dist_atten[i];
        }
        fx.lpos[3] = 1.0f;
        for (int i = 0; i < 4; ++i) fx.lcol[i] = f.color[i];
    }
    const float threshold = std::clamp(c.bloom_threshold, 0.0f, 2.0f);
    fx.bloom[0] = c.bloom_intensity;
    fx.bloom[1] = threshold;
    fx.bloom[2] = std::max(threshold * 0.5f, 0.05f);
    fx.bloom[3] = std::clamp(c.bloom_flashlight_suppress, 0.0f, 1.0f);
    fx.bloom2[0] = std::max(0.0f, c.bloom_scene);
    fx.bloom2[1] = std::max(0.0f, c.bloom_emissive);
    fx.vol[0] = c.volumetric_intensity;
    fx.vol[1] = c.volumetric_quality <= 0 ? 16.0f : c.volumetric_quality == 1 ? 24.0f : 48.0f;
    fx.vol[2] = 3000.0f;
    fx.vol[3] = scene_clock();
    fx.ao[0] = c.ssao_intensity;
    fx.ao[1] = std::max(1.0f, c.ssao_radius);
    const Size2 glow = half_res_size(width, height);
    fx.glowdepth[0] = float(width) / float(std::max(glow.width, 1u));
    fx.glowdepth[1] = float(height) / float(std::max(glow.height, 1u));
    fx.glowdepth[2] = 1.0f;
    fx.glowdepth[3] = 0.0002f;
}

// The composite's scissor: the game's 3D viewport when it does not cover
// the target (within half a pixel).
void fill_scissor(SceneEndPlan& plan, uint32_t width, uint32_t height) {
    const command_processor::Rect4f& v = camera_capture().viewport;
    const float w = float(width), h = float(height);
    const float x0 = std::clamp(v.left, 0.0f, w), y0 = std::clamp(v.top, 0.0f, h);
    const float x1 = std::clamp(v.left + v.width, x0, w), y1 = std::clamp(v.top + v.height, y0, h);
    if (x0 > 0.5f || y0 > 0.5f || x1 < w - 0.5f || y1 < h - 0.5f) {
        plan.scissor_valid = 1;
        plan.scissor[0] = uint32_t(std::floor(x0));
        plan.scissor[1] = uint32_t(std::floor(y0));
        plan.scissor[2] = uint32_t(std::ceil(x1) - std::floor(x0));
        plan.scissor[3] = uint32_t(std::ceil(y1) - std::floor(y0));
    }
}

// Pushes the plan's uniform blocks; false when a push was refused.
bool push_blocks(SceneEndWork& w, uint32_t width, uint32_t height) {
    SceneEndPlan& plan = w.plan;
    bool ok = true;
    auto take = [&](const Fx& fx, uint64_t& slot) {
        const uint64_t v = push(fx);
        ok = ok && v != 0;
        slot = v & ~(1ull << 63);
    };
    take(w.fx, plan.uniform_main);
    if (plan.mask & kEffectRealisticFlashlight) {
        Fx h = w.fx, v = w.fx;
        h.pp[0] = 1;
        v.pp[1] = 1;
        take(h, plan.uniform_beam_blur_h);
        take(v, plan.uniform_beam_blur_v);
    }
    if (plan.mask & kEffectBloom) {
        Size2 sizes[6];
        bloom_level_sizes(width, height, sizes);
        Fx b = w.fx;
        b.pp[0] = 1.0f / float(std::max(width, 1u));
        b.pp[1] = 1.0f / float(std::max(height, 1u));
        take(b, plan.uniform_bright);
        for (int k = 1; k <= 5; ++k) {
            Fx d = w.fx;
            d.pp[0] = 1.0f / float(sizes[k - 1].width);
            d.pp[1] = 1.0f / float(sizes[k - 1].height);
            take(d, plan.uniform_down[k - 1]);
        }
        const float r = std::clamp(config().bloom_radius, 0.25f, 2.0f);
        for (int k = 5; k >= 1; --k) {
            Fx u = w.fx;
            u.pp[0] = 1.0f / float(sizes[k].width);
            u.pp[1] = 1.0f / float(sizes[k].height);
            u.pp[2] = r;
            u.pp[3] = float(std::pow(0.7, k)) * (0.4f * r + 0.6f);
            take(u, plan.uniform_up[k - 1]);
        }
    }
    if (plan.mask & kEffectPostAo) {
        Fx a = w.fx;
        a.pp[0] = 1.0f / float(std::max(width / 2, 1u));
        a.pp[1] = 1.0f / float(std::max(height / 2, 1u));
        take(a, plan.uniform_ao_blur);
    }
    return ok;
}

}  // namespace

void scene_end() {
    const size_t glow_count = glow_draws().size();
    advance_scene_count();
    if (config().enabled) {
        flush_shadows();
        flush_glow();
    }
    const uint32_t* n = class_counters();
    if (enh_log())
        log_report(kLog, kLogInfo, "scene end {} after {}/{}/{} draws: {} glow draws, camera {}", scene_count(), n[0],
                   n[1], n[2], glow_count, camera_capture().valid ? 1 : 0);
    const EnhancedConfig& c = config();
    if (!c.enabled || !camera_capture().valid) {
        reset_class_counters();
        return;
    }
    uint32_t mask = choose_effects(c);
    if (mask == 0) {
        reset_class_counters();
        return;
    }
    const gfx::TargetExtent target = gfx::current_target_size();
    SceneEndWork& w = work();
    w = SceneEndWork{};
    w.scene = scene_count();
    if (glow_debug() != 0 && (mask & kEffectBloom)) mask |= kEffectDebugTexture | (glow_debug() == 7 ? 16u : 0u);
    w.plan.mask = mask;
    w.plan.bloom_levels = (mask & kEffectBloom) ? 6 : 0;
    w.plan.glow_present = glow_started() ? 1 : 0;
    w.plan.volumetric_divisor = c.volumetric_quality <= 0 ? 4 : 2;
    fill_scene_fx(w.fx, c, target.width, target.height);
    w.fx.dr[3] = float(mask);
    fill_scissor(w.plan, target.width, target.height);
    if (mask & kEffectRealisticFlashlight) update_beam(w.fx, w.plan, target.width, target.height, w.beam_shadow_map);
    if (enh_log() && (scene_count() - 1) % 120 == 0) {
        const Fx& f = w.fx;
        log_report(
            kLog, kLogInfo,
            "scene end: mask {} target {}x{} vp {} {} {} {} proj {} {} {} {} A {} B {} flash {} pos {} {} {} dir "
            "{} {} {} cos {} {} {} dist {} {} {} col {} {} {}",
            mask, target.width, target.height, f.vp[0], f.vp[1], f.vp[2], f.vp[3], f.proj[0], f.proj[1], f.proj[2],
            f.proj[3], f.projz[0], f.projz[1], f.lpos[3] > 0.5f ? 1 : 0, f.lpos[0], f.lpos[1], f.lpos[2], f.ldir[0],
            f.ldir[1], f.ldir[2], f.lcos[0], f.lcos[1], f.lcos[2], f.ldist[0], f.ldist[1], f.ldist[2], f.lcol[0],
            f.lcol[1], f.lcol[2]);
    }
    if (push_blocks(w, target.width, target.height)) {
        const SceneEndPlan plan = w.plan;
        texture::TextureHandle map = w.beam_shadow_map;
        gfx::push_scene_op(
            [plan, map](WGPUCommandEncoder enc, const gfx::ScenePassTargets& t) { run_scene_end(enc, t, plan, map); });
    }
    reset_class_counters();
}

const SceneEndWork& last_scene_end() { return work(); }

namespace detail {
void reset_scene_end_for_test() { work() = SceneEndWork{}; }
}  // namespace detail

}  // namespace prism::enhanced
