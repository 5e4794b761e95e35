#pragma once
// Where the recording's EFB clears ask the pipeline runtime for pipeline ids.
// The runtime installs its resolver at start-up; without one every id is 0
// (the replay then skips the draw), which keeps recording testable on its
// own. GX draws ask the pipeline cache themselves (they sit above it).
#include <cstdint>

#include "prism/gfx/render_pass.h"
#include "prism/gfx/render_target_layout.h"

namespace prism::gfx {

// The EFB clear pipeline's configuration: {5, clear colour by draw, clear
// alpha by draw, clear depth by draw, 0}. The pipeline cache keeps and
// hashes these 8 bytes.
struct ClearPipelineConfig {
    uint32_t kind = 5;
    uint8_t color = 0, alpha = 0, depth = 0, pad = 0;
};
static_assert(sizeof(ClearPipelineConfig) == 8);

class PipelineResolver {
public:
    virtual ~PipelineResolver() = default;
    // Notes the config as used this frame and returns its id (the pipeline
    // may still be building).
    virtual PipelineId resolve_clear_pipeline(const ClearPipelineConfig& config, const RenderTargetLayout& layout) = 0;
};

// Installs the resolver (null: none); returns the previous one.
PipelineResolver* set_pipeline_resolver(PipelineResolver* resolver);
PipelineResolver* pipeline_resolver();

}  // namespace prism::gfx
