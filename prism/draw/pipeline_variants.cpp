#include "prism/draw/pipeline_variants.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "prism/base/log.h"
#include "prism/draw/early_z.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/variants.h"
#include "prism/gfx/recording.h"
#include "prism/gx/extension.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/quarantine.h"

namespace prism::gfx {
namespace {

const LogModule kLog{"prism::gfx::pipeline_cache"};

// The accuracy option bits the variants follow.
constexpr uint32_t kAccuracyIntegerTev = 1u << 0;
constexpr uint32_t kAccuracyEfbColorDepth = 1u << 1;
constexpr uint32_t kAccuracyBlend6 = 1u << 3;

constexpr uint8_t kEfbBits = 0x30;  // bits 4-5 of flags 2 and flags 3

struct LayoutPair {
    RenderTargetLayout a;  // the main EFB layout
    RenderTargetLayout b;  // its single-sample, single-colour form
};

LayoutPair layout_pair() {
    LayoutPair p;
    p.a = efb_render_target_layout();
    p.b = p.a;
    p.b.color_count = 1;
    for (uint32_t i = 1; i < kMaxColorTargets; ++i) {
        p.b.color_formats[i] = 0;
        p.b.color_kinds[i] = 0;
    }
    p.b.sample_count = 1;
    rehash_layout(p.b);
    return p;
}

struct FixedLayouts {
    RenderTargetLayout depth_only, glow, two_target;
};

const FixedLayouts& fixed_layouts() {
    static const FixedLayouts f = [] {
        FixedLayouts out;
        bool flag = false;
        prism::gx::PipelineConfig depth;
        depth.shader.flags0 |= prism::gx::kFlags0Spare;
        enhanced::fixed_layout_for(depth, out.depth_only, flag);
        prism::gx::PipelineConfig add;
        add.color_update = 1;
        add.alpha_update = 0;
        add.depth_update = 0;
        add.dst_alpha = 0xFFFFFFFF;
        add.blend_mode = 1;
        add.blend_src = 4;
        add.blend_dst = 1;
        enhanced::fixed_layout_for(add, out.glow, flag);
        enhanced::make_two_target_layout(out.two_target);
        return out;
    }();
    return f;
}

// The last rebuild's settings.
struct Snapshot {
    std::mutex mu;
    bool layout_known = false, accuracy_known = false, mask_known = false;
    uint64_t layout_id = 0;
    uint32_t accuracy = 0, mask = 0;
    bool prune_wanted = false;
};
Snapshot& snapshot() {
    static Snapshot* s = new Snapshot;
    return *s;
}

std::atomic<uint32_t> g_rebuilds{0};
std::atomic<bool> g_prewarm_pending{false};

void resolve_background(const prism::gx::PipelineConfig& c, const RenderTargetLayout& layout) {
    resolve_pipeline(ShaderType::kGx, c, layout, PipelinePriority::kBackground);
}

bool insert_dedup(VariantDedup* dedup, uint64_t key) { return !dedup || dedup->insert(key).second; }

}  // namespace

void apply_accuracy_to_config(prism::gx::PipelineConfig& config, uint32_t accuracy) {
    prism::gx::ShaderConfig& s = config.shader;
    if (accuracy & kAccuracyIntegerTev) s.flags2 |= prism::gx::kFlags2Accuracy0;
    else s.flags2 &= static_cast<uint8_t>(~prism::gx::kFlags2Accuracy0);
    const auto clear_efb = [&] {
        s.flags3 &= static_cast<uint8_t>(~kEfbBits);
        s.flags2 &= static_cast<uint8_t>(~kEfbBits);
    };
    if (!(accuracy & kAccuracyEfbColorDepth)) {
        clear_efb();
        return;
    }
    if ((accuracy & kAccuracyBlend6) && (s.flags2 & prism::gx::kFlags2Blend6) && ((s.flags3 >> 4) & 3) == 1) {
        const bool plain_write = config.blend_mode == 1 && config.blend_src == 1 && config.blend_dst == 0;
        const bool copy_op = config.blend_mode == 2 && config.logic_op == 3;
        if (!plain_write && !copy_op) clear_efb();
    }
}

void queue_gx_variants(const prism::gx::PipelineConfig& config, uint32_t accuracy, uint32_t mask, VariantDedup* dedup) {
    const LayoutPair layouts = layout_pair();
    const FixedLayouts& fixed = fixed_layouts();
    prism::gx::PipelineConfig base = config;
    apply_accuracy_to_config(base, accuracy);
    base.canonicalize();
    const bool split_allowed = prism::gx::early_z_split_allowed(accuracy);
    const bool distinct_b = layouts.b.id != layouts.a.id;
    enhanced::apply_variant(base, mask, [&](const prism::gx::PipelineConfig& variant, uint32_t bits) {
        prism::gx::PipelineConfig v = variant;
        v.canonicalize();
        const uint64_t hash = config_hash(v);
        if (insert_dedup(dedup, hash ^ (static_cast<uint64_t>(bits) << 56)) && !is_quarantined(hash)) {
            if (bits & enhanced::kLayoutDepthOnly) resolve_background(v, fixed.depth_only);
            if (bits & enhanced::kLayoutTwoTarget) resolve_background(v, fixed.two_target);
            if (bits & enhanced::kLayoutGlow) resolve_background(v, fixed.glow);
            if (bits & enhanced::kLayoutEfb) resolve_background(v, layouts.a);
            if ((bits & enhanced::kLayoutEfbSingle) && distinct_b) resolve_background(v, layouts.b);
        }
        const bool depth_only = (v.shader.flags0 & prism::gx::kFlags0Spare) != 0;
        const bool light_view = (v.shader.flags2 & prism::gx::kFlags2Spare) != 0;
        if (!(bits & enhanced::kLayoutEfb) || !split_allowed || depth_only || light_view) return;
        prism::gx::PipelineConfig prepass, color;
        if (!prism::gx::split_early_z(v, prepass, color)) return;
        for (prism::gx::PipelineConfig* part : {&prepass, &color}) {
            part->canonicalize();
            const uint64_t h = config_hash(*part);
            if (!insert_dedup(dedup, h ^ (3ull << 56)) || is_quarantined(h)) continue;
            resolve_background(*part, layouts.a);
            if (distinct_b) resolve_background(*part, layouts.b);
        }
    });
}

void rebuild_pipeline_cache() {
    const LayoutPair layouts = layout_pair();
    Snapshot& snap = snapshot();
    std::vector<KnownConfig> list = known_configs();
    std::sort(list.begin(), list.end(),
              [](const KnownConfig& x, const KnownConfig& y) { return x.first_frame < y.first_frame; });
    const uint32_t accuracy = prism_get_accuracy_flags();
    const uint32_t mask = enhanced::variant_mask();
    bool arm_prune = false;
    {
        std::lock_guard lock(snap.mu);
        snap.layout_id = layouts.a.id;
        snap.accuracy = accuracy;
        snap.mask = mask;
        snap.layout_known = snap.accuracy_known = snap.mask_known = true;
        arm_prune = snap.prune_wanted;
        snap.prune_wanted = false;
    }
    VariantDedup dedup;
    dedup.reserve(list.size() * 2);
    PipelineCacheStatus before;
    get_pipeline_cache_status(&before);
    {
        RebuildScope rebuild;
        for (const KnownConfig& k : list) {
            if (k.type == ShaderType::kClear) {
                const clear::PipelineConfig& c = std::get<1>(k.config);
                if (is_quarantined(config_hash(c))) continue;
                resolve_pipeline(ShaderType::kClear, c, layouts.a, PipelinePriority::kBackground);
                if (layouts.b.id != layouts.a.id)
                    resolve_pipeline(ShaderType::kClear, c, layouts.b, PipelinePriority::kBackground);
            } else {
                queue_gx_variants(std::get<0>(k.config), accuracy, mask, &dedup);
            }
        }
    }
    add_rebuild_pending(1);
    g_prewarm_pending = true;
    if (!enhanced::start_prewarm([] {
            g_prewarm_pending = false;
            add_rebuild_pending(-1);
        })) {
        g_prewarm_pending = false;
        add_rebuild_pending(-1);
    }
    g_rebuilds.fetch_add(1);
    PipelineCacheStatus after;
    get_pipeline_cache_status(&after);
    log_report(kLog, kLogInfo,
               "Pipeline precache: {} known configs -> {} configs for accuracy {:#x} enhanced {:#x}, {} new pipelines "
               "queued",
               list.size(), dedup.size(), accuracy, mask, after.background_queued - before.background_queued);
    // Builds that were all published before the arm (or none queued) leave
    // nothing to fire it: then it runs now.
    if (arm_prune) {
        arm_blob_cache_prune();
        prune_blob_cache_if_idle();
    }
}

void check_pipeline_settings() {
    const uint64_t layout = efb_render_target_layout().id;
    const uint32_t accuracy = prism_get_accuracy_flags();
    const uint32_t mask = enhanced::variant_mask();
    {
        Snapshot& snap = snapshot();
        std::lock_guard lock(snap.mu);
        if (snap.layout_known && snap.accuracy_known && snap.mask_known && snap.layout_id == layout &&
            snap.accuracy == accuracy && snap.mask == mask)
            return;
    }
    rebuild_pipeline_cache();
}

void forget_pipeline_settings() {
    Snapshot& snap = snapshot();
    std::lock_guard lock(snap.mu);
    snap.layout_known = snap.accuracy_known = snap.mask_known = false;
}

void want_blob_cache_prune(bool want) {
    Snapshot& snap = snapshot();
    std::lock_guard lock(snap.mu);
    snap.prune_wanted = want;
}

uint32_t pipeline_rebuilds() { return g_rebuilds.load(); }
bool pipeline_prewarm_pending() { return g_prewarm_pending.load(); }

}  // namespace prism::gfx
