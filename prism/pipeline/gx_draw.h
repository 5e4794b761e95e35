#pragma once
// Execution of recorded GX draws on the render worker: the draw's pipeline
// is looked up (waiting for it when waiting is on), its state bound and the
// draw issued. The filtered form skips bindings already in place in the
// same render pass.
#include <cstdint>

#include "prism/pipeline/pipeline_cache.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx {

// One GX draw as recorded into a pass. Index data in the shared index
// buffer starts on a 4-byte boundary, so index_offset is always even.
struct GxDraw {
  PipelineId pipeline = 0;
  uint64_t bind_group_key = 0;  // texture bind group (0: none sampled)
  uint32_t index_offset = 0;    // bytes into the shared index buffer
  uint32_t index_size = 0;
  uint32_t uniform_offset = 0;
  uint8_t immediates[64] = {};
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;  // 0: not indexed
  uint32_t instance_count = 1;
  uint32_t dst_alpha = 0xFFFFFFFF;  // 0xFFFFFFFF: off
};

// What a replay of one render pass has bound so far.
struct GxDrawState {
  uint8_t valid = 0;
  uint8_t immediates[64] = {};
  uint32_t uniform_offset = 0xFFFFFFFF;
  uint64_t bind_group_key = 0;
  WGPUBuffer index_buffer = nullptr;
  uint32_t dst_alpha = 0xFFFFFFFF;
  // Anything else that touched the encoder may have changed any binding.
  void invalidate() { valid = 0; }
};

void execute_gx_draw(const GxDraw& draw, WGPURenderPassEncoder pass);
void execute_gx_draw_filtered(const GxDraw& draw, WGPURenderPassEncoder pass, GxDrawState& state);
inline void execute_gx_draw_seq(const GxDraw& draw, WGPURenderPassEncoder pass, GxDrawState& state) {
  execute_gx_draw_filtered(draw, pass, state);
}
// The replay uses the filtered form unless PRISM_GX_SEQ is "0".
bool gx_draw_filtering_enabled();

}  // namespace prism::gfx
