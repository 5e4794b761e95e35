#pragma once
// Pipeline variants and the rebuild on settings change. A GX configuration
// seen once may be drawn later under other accuracy options or enhanced
// settings and into other render targets; so that those draws find their
// pipelines built, every known configuration is expanded into its variants
// (accuracy bits re-derived, enhanced variants, the early-depth split) and
// they are queued at background priority: when a draw meets a new
// configuration, and for every known configuration when the settings change
// (the first frame after start always counts as a change).
//
// Threads: the expansion runs on the thread that resolves (the FIFO
// processor for new configurations, the frame-start caller for rebuilds);
// only the resolve calls touch shared state.
#include <cstdint>
#include <unordered_set>

#include "prism/command_processor/pipeline_config.h"
#include "prism/gfx/render_pass.h"
#include "prism/gfx/render_target_layout.h"

namespace prism::draw {

// A GX draw's pipeline: its key made here, from the draw's configuration and
// target, and resolved by the pipeline cache; a configuration new to the
// cache has its variants queued while the prewarm is on (the pipeline stores
// switch it on while they are installed).
gfx::PipelineId resolve_gx_draw(const command_processor::PipelineConfig& config, const gfx::RenderTargetLayout& layout);
void set_new_config_prewarm(bool on);

// Re-derives the accuracy-dependent bits of a stored configuration (integer
// TEV, EFB colour-depth quantisation and 6-bit blending).
void apply_accuracy_to_config(command_processor::PipelineConfig& config, uint32_t accuracy_flags);

// Keys of variants already queued by one rebuild.
using VariantDedup = std::unordered_set<uint64_t>;
void queue_gx_variants(const command_processor::PipelineConfig& config, uint32_t accuracy_flags, uint32_t enhanced_mask,
                       VariantDedup* dedup);
void rebuild_pipeline_cache();

// Frame start: rebuilds unless the EFB layout, the accuracy flags and the
// enhanced mask are the ones of the last rebuild.
void check_pipeline_settings();
// Forgets the last rebuild's settings: the next check rebuilds.
void forget_pipeline_settings();
// Asks the next rebuild to arm the one-time prune of Dawn's blob cache.
void want_blob_cache_prune(bool want);

uint32_t pipeline_rebuilds();
bool pipeline_prewarm_pending();

}  // namespace prism::draw
