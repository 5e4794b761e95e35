#pragma once
// What the pipeline cache builds ahead for the enhanced renderer: the
// derived configurations of one GX configuration under a feature mask
// (variant_mask), and the fixed render-target layouts the enhanced passes
// draw into. Called from the pipeline cache's threads as well as the FIFO
// thread; the fixed layouts are made once.
#include <cstdint>
#include <functional>

#include "prism/command_processor/pipeline_config.h"
#include "prism/gfx/render_target_layout.h"

namespace prism::enhanced {

// Flags of derived shader configurations.
inline constexpr uint8_t kPrepassFlag = command_processor::kFlags0Spare;  // flags0: depth (and normals) only
inline constexpr uint8_t kCasterFlag = command_processor::kFlags2Spare;   // flags2: a light-shadow caster

// Layout-set bits of a variant, as the pipeline cache resolves it.
enum : uint32_t {
    kLayoutEfb = 0x01,        // the EFB layout as configured
    kLayoutEfbSingle = 0x02,  // the EFB layout with one colour target and one sample
    kLayoutGlow = 0x04,       // the glow layout
    kLayoutDepthOnly = 0x08,  // the depth-only layout
    kLayoutTwoTarget = 0x10,  // the two-target layout (normals and a colour placeholder)
};

using VariantCallback = std::function<void(const command_processor::PipelineConfig& config, uint32_t layout_bits)>;
// Calls back for every configuration the cache must build for `config`
// under the feature mask `features` (variant_mask bits).
void apply_variant(const command_processor::PipelineConfig& config, uint32_t features, const VariantCallback& callback);

// The fixed layout a derived configuration is drawn into: true with it in
// `layout`; `efb_samples` false for the depth-only layout.
bool fixed_layout_for(const command_processor::PipelineConfig& config, gfx::RenderTargetLayout& layout,
                      bool& efb_samples);
void make_two_target_layout(gfx::RenderTargetLayout& layout);
const gfx::RenderTargetLayout& depth_only_layout();
const gfx::RenderTargetLayout& glow_layout();
const gfx::RenderTargetLayout& two_target_layout();

// The passes' own pipelines and targets built ahead on a thread of their
// own (prewarm.cpp); `done` runs there when they are. False when nothing was
// started (lighting off, PRISM_ENH_PREWARM=0, no device, or the thread could
// not start): `done` is then destroyed uncalled.
bool start_prewarm(std::function<void()> done);
void join_prewarm();

}  // namespace prism::enhanced
