/*
 * Answers each call with a fixed result, and apply_variant makes its one callback before it
 * returns.
 */
#include "prism/draw/enhanced_variants.h"

namespace prism::draw::enhanced {

uint32_t variant_mask() { return 0; }

void apply_variant(const command_processor::PipelineConfig& config, uint32_t, const VariantCallback& callback) {
    callback(config, kLayoutEfb | kLayoutEfbSingle);
}

bool substitute_config(const command_processor::PipelineConfig&, gfx::RenderTargetLayout&, bool& flag) {
    // `layout` keeps whatever the caller had in it.
    flag = false;
    return false;
}

void make_two_stage_config(gfx::RenderTargetLayout& layout) {
    // Reset first, so the id is computed from default fields.
    layout = gfx::RenderTargetLayout{};
    compute_layout_id(layout);
}

bool start_prewarm(std::function<void()>) { return false; }
void join_prewarm() {}

}  // namespace prism::draw::enhanced
