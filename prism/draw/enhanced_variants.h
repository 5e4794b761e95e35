#pragma once
// What the pipeline variants need of the enhanced renderer: which of its
// features change pipelines, the variants of a configuration it draws with,
// its fixed pass layouts and its prewarm thread. The enhanced renderer is
// not built yet: these are its stand-ins, and the accurate renderer's single
// variant (the configuration as it is, for the EFB layout and its
// single-sample form) is all they give.
#include <cstdint>
#include <functional>

#include "prism/command_processor/pipeline_config.h"
#include "prism/gfx/render_target_layout.h"

namespace prism::draw::enhanced {

// Layout bits of a variant.
enum : uint32_t {
    kLayoutEfb = 1,        // the main EFB layout
    kLayoutEfbSingle = 2,  // its single-sample, single-colour form
    kLayoutAdditive = 4,   // the fixed additive colour-only layout
    kLayoutDepthOnly = 8,  // the fixed depth-only layout
    kLayoutTwoStage = 16,  // the two-attachment layout of the enhanced passes
};

// The enhanced features that change pipelines (lighting, beam, shadows, soft
// shadows, ambient occlusion) as a set of bits; none while the renderer is
// not built.
uint32_t variant_mask();
using VariantCallback = std::function<void(const command_processor::PipelineConfig& config, uint32_t layout_bits)>;
// Calls back once for each variant of the configuration under the mask.
void apply_variant(const command_processor::PipelineConfig& config, uint32_t mask, const VariantCallback& callback);
// True when the configuration belongs to a fixed layout of the enhanced
// passes; fills that layout.
bool substitute_config(const command_processor::PipelineConfig& config, gfx::RenderTargetLayout& layout, bool& flag);
void make_two_stage_config(gfx::RenderTargetLayout& layout);
// Starts building the enhanced passes' own pipelines; `done` runs when they
// are built. False when nothing was started.
bool start_prewarm(std::function<void()> done);
void join_prewarm();

}  // namespace prism::draw::enhanced
