/*
 * Expands a GX configuration into the pipelines that later draws may need and queues them at
 * background priority. Expansion starts either from resolve_gx_draw, when a draw brings a new
 * configuration, or from check_pipeline_settings, which rebuilds everything known after a settings
 * change. Both ways end in queue_gx_variants, which re-derives the accuracy bits, walks the
 * enhanced variants and resolves each one for the layouts it can be drawn into. The settings of
 * the last rebuild and the pending prune request sit in one mutex-guarded snapshot.
 */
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

namespace prism::draw {
namespace {

const LogModule kLog{"prism::gfx::pipeline_cache"};

// The accuracy option bits the variants follow.
constexpr uint32_t kAccuracyIntegerTev = 1u << 0;
constexpr uint32_t kAccuracyEfbColorDepth = 1u << 1;
constexpr uint32_t kAccuracyBlend6 = 1u << 3;

constexpr uint8_t kEfbBits = 0x30;  // bits 4-5 of flags 2 and flags 3

struct LayoutPair {
    gfx::RenderTargetLayout a;  // the main EFB layout
    gfx::RenderTargetLayout b;  // its single-sample, single-colour form
};

// Reads the EFB layout anew at each call, so the pair follows the current settings. When both ids
// are equal the callers queue only the first.
LayoutPair layout_pair() {
    LayoutPair p;
    p.a = gfx::efb_render_target_layout();
    p.b = p.a;
    p.b.color_count = 1;
    for (uint32_t i = 1; i < gfx::kMaxColorTargets; ++i) {
        p.b.color_formats[i] = 0;
        p.b.color_kinds[i] = 0;
    }
    p.b.sample_count = 1;
    // The copy still carries the id of the main layout. Without the rehash both ids would compare
    // equal and the single-sample pipelines would be skipped.
    gfx::rehash_layout(p.b);
    return p;
}

struct FixedLayouts {
    gfx::RenderTargetLayout depth_only, glow, two_target;
};

// Layouts that do not follow the EFB settings, built once at the first call. Two of them are
// obtained by giving enhanced::fixed_layout_for a sample configuration of the kind that is drawn
// into them.
const FixedLayouts& fixed_layouts() {
    static const FixedLayouts f = [] {
        FixedLayouts out;
        bool flag = false;
        command_processor::PipelineConfig depth;
        depth.shader.flags0 |= command_processor::kFlags0Spare;
        enhanced::fixed_layout_for(depth, out.depth_only, flag);
        command_processor::PipelineConfig add;
        add.color_update = 1;
        add.alpha_update = 0;
        add.depth_update = 0;
        add.dst_alpha = 0xFFFFFFFF;
        // Mode 1 with destination factor 1 is the combination populate_pipeline_config treats as
        // additive.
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
    // Set together by a rebuild and cleared together by forget_pipeline_settings; while they are
    // false the stored values below mean nothing.
    bool layout_known = false, accuracy_known = false, mask_known = false;
    uint64_t layout_id = 0;
    uint32_t accuracy = 0, mask = 0;
    bool prune_wanted = false;
};
Snapshot& snapshot() {
    // Allocated once and never freed, so it stays valid for calls made while static objects are
    // being destroyed.
    static Snapshot* s = new Snapshot;
    return *s;
}

std::atomic<uint32_t> g_rebuilds{0};
std::atomic<bool> g_prewarm_pending{false};
std::atomic<bool> g_new_config_prewarm{false};

void resolve_background(const command_processor::PipelineConfig& c, const gfx::RenderTargetLayout& layout) {
    pipeline::resolve_pipeline(pipeline::gx_pipeline_key(c, layout), pipeline::PipelinePriority::kBackground);
}

// True when the key has not been seen yet, and records it in the same step. Without a set, every
// key counts as new.
bool insert_dedup(VariantDedup* dedup, uint64_t key) { return !dedup || dedup->insert(key).second; }

}  // namespace

gfx::PipelineId resolve_gx_draw(const command_processor::PipelineConfig& config,
                                const gfx::RenderTargetLayout& layout) {
    const pipeline::PipelineKey key = pipeline::draw_pipeline_key(config, layout);
    bool is_new = false;
    const gfx::PipelineId id = pipeline::resolve_draw_pipeline(key, &is_new);
    // Relaxed order is enough, as the flag guards no other data: a draw that sees an old value
    // merely queues or skips one expansion.
    if (is_new && g_new_config_prewarm.load(std::memory_order_relaxed))
        queue_gx_variants(key.gx(), prism_get_accuracy_flags(), enhanced::variant_mask(), nullptr);
    return id;
}

void set_new_config_prewarm(bool on) { g_new_config_prewarm = on; }

// Works one way for the EFB bits: it can clear them but never sets them, so a configuration stored
// without them stays without them under any accuracy.
void apply_accuracy_to_config(command_processor::PipelineConfig& config, uint32_t accuracy) {
    command_processor::ShaderConfig& s = config.shader;
    if (accuracy & kAccuracyIntegerTev) s.flags2 |= command_processor::kFlags2Accuracy0;
    else s.flags2 &= static_cast<uint8_t>(~command_processor::kFlags2Accuracy0);
    const auto clear_efb = [&] {
        s.flags3 &= static_cast<uint8_t>(~kEfbBits);
        s.flags2 &= static_cast<uint8_t>(~kEfbBits);
    };
    if (!(accuracy & kAccuracyEfbColorDepth)) {
        clear_efb();
        return;
    }
    // Matches the choice populate_pipeline_config makes when it defers 6-bit blending. Flags 3 of
    // 0x10 gives format 1 and is examined, 0x20 gives 2 and keeps its bits.
    if ((accuracy & kAccuracyBlend6) && (s.flags2 & command_processor::kFlags2Blend6) && ((s.flags3 >> 4) & 3) == 1) {
        // These two cases write the source unchanged, so nothing is blended and the bits can stay
        // in the pipeline.
        const bool plain_write = config.blend_mode == 1 && config.blend_src == 1 && config.blend_dst == 0;
        const bool copy_op = config.blend_mode == 2 && config.logic_op == 3;
        if (!plain_write && !copy_op) clear_efb();
    }
}

void queue_gx_variants(const command_processor::PipelineConfig& config, uint32_t accuracy, uint32_t mask,
                       VariantDedup* dedup) {
    const LayoutPair layouts = layout_pair();
    const FixedLayouts& fixed = fixed_layouts();
    command_processor::PipelineConfig base = config;
    apply_accuracy_to_config(base, accuracy);
    // Configurations are compared by hash, so each one is brought to its canonical form before it
    // is hashed or resolved; the same holds for the variants and the split halves below.
    base.canonicalize();
    const bool split_allowed = draw::early_z_split_allowed(accuracy);
    const bool distinct_b = layouts.b.id != layouts.a.id;
    enhanced::apply_variant(base, mask, [&](const command_processor::PipelineConfig& variant, uint32_t bits) {
        command_processor::PipelineConfig v = variant;
        v.canonicalize();
        const uint64_t hash = pipeline::config_hash(v);
        // The layout bits are mixed into the top byte, so one configuration with two different
        // layout sets counts as two entries: bits of 5 flip bits 56 and 58. Quarantine is asked
        // with the plain hash. A repeated variant skips only the resolves in this block; the split
        // below has its own check.
        if (insert_dedup(dedup, hash ^ (static_cast<uint64_t>(bits) << 56)) && !pipeline::is_quarantined(hash)) {
            if (bits & enhanced::kLayoutDepthOnly) resolve_background(v, fixed.depth_only);
            if (bits & enhanced::kLayoutTwoTarget) resolve_background(v, fixed.two_target);
            if (bits & enhanced::kLayoutGlow) resolve_background(v, fixed.glow);
            if (bits & enhanced::kLayoutEfb) resolve_background(v, layouts.a);
            if ((bits & enhanced::kLayoutEfbSingle) && distinct_b) resolve_background(v, layouts.b);
        }
        const bool depth_only = (v.shader.flags0 & command_processor::kFlags0Spare) != 0;
        const bool light_view = (v.shader.flags2 & command_processor::kFlags2Spare) != 0;
        // Only variants drawn into the main EFB layout are split, and not those marked by either
        // spare bit.
        if (!(bits & enhanced::kLayoutEfb) || !split_allowed || depth_only || light_view) return;
        command_processor::PipelineConfig prepass, color;
        if (!draw::split_early_z(v, prepass, color)) return;
        for (command_processor::PipelineConfig* part : {&prepass, &color}) {
            part->canonicalize();
            const uint64_t h = pipeline::config_hash(*part);
            // The 3 takes the place of the layout bits in the key. Each half is checked on its
            // own, so a prepass that is already queued does not hold back its colour half.
            if (!insert_dedup(dedup, h ^ (3ull << 56)) || pipeline::is_quarantined(h)) continue;
            resolve_background(*part, layouts.a);
            if (distinct_b) resolve_background(*part, layouts.b);
        }
    });
}

// Records the current settings, queues every known configuration for them, then starts the
// enhanced prewarm. Called through check_pipeline_settings at frame start.
void rebuild_pipeline_cache() {
    const LayoutPair layouts = layout_pair();
    Snapshot& snap = snapshot();
    std::vector<pipeline::KnownConfig> list = pipeline::known_configs();
    // Configurations first met early in a run are queued first: one from frame 10 goes ahead of
    // one from frame 300.
    std::sort(list.begin(), list.end(), [](const pipeline::KnownConfig& x, const pipeline::KnownConfig& y) {
        return x.first_frame < y.first_frame;
    });
    const uint32_t accuracy = prism_get_accuracy_flags();
    const uint32_t mask = enhanced::variant_mask();
    bool arm_prune = false;
    {
        // Stores the same values the expansion below uses, so a setting that changes during the
        // rebuild differs at the next check and causes another. The prune request is taken and
        // cleared under the same lock, so it is served once.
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
    pipeline::PipelineCacheStatus before;
    // Only the difference matters: 120 before and 150 after is logged as 30 new pipelines.
    pipeline::get_pipeline_cache_status(&before);
    {
        pipeline::RebuildScope rebuild;
        for (const pipeline::KnownConfig& k : list) {
            if (k.key.type() == pipeline::ShaderType::kClear) {
                // Clears do not pass through queue_gx_variants, so their quarantine check is made
                // here. They have no variants and are only moved to the current layouts.
                if (pipeline::is_quarantined(k.key.config_hash)) continue;
                resolve_pipeline(with_layout(k.key, layouts.a), pipeline::PipelinePriority::kBackground);
                if (layouts.b.id != layouts.a.id)
                    resolve_pipeline(with_layout(k.key, layouts.b), pipeline::PipelinePriority::kBackground);
            } else {
                queue_gx_variants(k.key.gx(), accuracy, mask, &dedup);
            }
        }
    }
    // Raised before the start, because the callback may run before start_prewarm returns. Set
    // afterwards, the pending flag could stay true with no prewarm running.
    pipeline::add_rebuild_pending(1);
    g_prewarm_pending = true;
    if (!enhanced::start_prewarm([] {
            g_prewarm_pending = false;
            pipeline::add_rebuild_pending(-1);
        })) {
        // The start was refused, so the flag and the count are taken back here instead of in the
        // callback.
        g_prewarm_pending = false;
        pipeline::add_rebuild_pending(-1);
    }
    g_rebuilds.fetch_add(1);
    pipeline::PipelineCacheStatus after;
    pipeline::get_pipeline_cache_status(&after);
    log_report(kLog, kLogInfo,
               "Pipeline precache: {} known configs -> {} configs for accuracy {:#x} enhanced {:#x}, {} new pipelines "
               "queued",
               list.size(), dedup.size(), accuracy, mask, after.background_queued - before.background_queued);
    // Builds that were all published before the arm (or none queued) leave
    // nothing to fire it: then it runs now.
    if (arm_prune) {
        pipeline::arm_blob_cache_prune();
        pipeline::prune_blob_cache_if_idle();
    }
}

void check_pipeline_settings() {
    const uint64_t layout = gfx::efb_render_target_layout().id;
    const uint32_t accuracy = prism_get_accuracy_flags();
    const uint32_t mask = enhanced::variant_mask();
    {
        Snapshot& snap = snapshot();
        std::lock_guard lock(snap.mu);
        if (snap.layout_known && snap.accuracy_known && snap.mask_known && snap.layout_id == layout &&
            snap.accuracy == accuracy && snap.mask == mask)
            return;
    }
    // Called after the lock's scope has ended: the rebuild locks the same non-recursive mutex and
    // would deadlock otherwise.
    rebuild_pipeline_cache();
}

void forget_pipeline_settings() {
    Snapshot& snap = snapshot();
    std::lock_guard lock(snap.mu);
    // The prune request is left alone, as it is set and withdrawn separately.
    snap.layout_known = snap.accuracy_known = snap.mask_known = false;
}

void want_blob_cache_prune(bool want) {
    Snapshot& snap = snapshot();
    std::lock_guard lock(snap.mu);
    snap.prune_wanted = want;
}

// Counts from process start; forgetting the settings does not reset it.
uint32_t pipeline_rebuilds() { return g_rebuilds.load(); }
bool pipeline_prewarm_pending() { return g_prewarm_pending.load(); }

}  // namespace prism::draw
