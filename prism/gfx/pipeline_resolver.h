#pragma once
// Where the recording asks the pipeline runtime for pipeline ids. The
// runtime installs its resolver at start-up; without one every id is 0 (the
// replay then skips the draw), which keeps recording testable on its own.
#include <cstdint>

#include "prism/command_processor/pipeline_config.h"
#include "prism/gfx/render_pass.h"

namespace prism::gfx {

// The EFB clear pipeline key: {5, clear colour by draw, clear alpha by draw,
// clear depth by draw, 0}.
// The pipeline cache keeps and hashes these 8 bytes as the clear's config.
struct ClearPipelineKey {
    uint32_t kind = 5;
    uint8_t color = 0, alpha = 0, depth = 0, pad = 0;
};
static_assert(sizeof(ClearPipelineKey) == 8);

class PipelineResolver {
public:
    virtual ~PipelineResolver() = default;
    // Canonicalises a copy of the config, notes it as used this frame and
    // returns its id (the pipeline may still be building).
    virtual PipelineId resolve_gx_pipeline(const gx::PipelineConfig& config, const RenderTargetLayout& layout) = 0;
    virtual PipelineId resolve_clear_pipeline(const ClearPipelineKey& key, const RenderTargetLayout& layout) = 0;
};

// Installs the resolver (null: none); returns the previous one.
PipelineResolver* set_pipeline_resolver(PipelineResolver* resolver);
PipelineResolver* pipeline_resolver();

PipelineId resolve_pipeline_for_current_pass(const gx::PipelineConfig& config);

}  // namespace prism::gfx
