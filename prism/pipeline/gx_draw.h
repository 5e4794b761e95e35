#pragma once
// Execution of recorded GX draws on the render worker: the draw's pipeline
// is looked up (waiting for it when waiting is on), its state bound and the
// draw issued. The filtered form skips bindings already in place in the
// same render pass.
#include <cstddef>
#include <cstdint>

#include "prism/pipeline/pipeline_cache.h"
#include "prism/webgpu/webgpu.h"

namespace prism::pipeline {

// Index data starts on this boundary in the shared index buffer (queue
// writes need 4-byte multiples, and WebGPU needs offsets that are a multiple
// of the 2-byte index size).
inline constexpr uint32_t kIndexAlignment = 4;
constexpr uint32_t align_index_offset(uint32_t offset) {
    return (offset + kIndexAlignment - 1) & ~(kIndexAlignment - 1);
}

// One GX draw as recorded into a pass. Index data in the shared index
// buffer starts on a 4-byte boundary, so index_offset is always even.
struct GxDraw {
    gfx::PipelineId pipeline = 0;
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
// The encoder calls and shared objects a draw uses; tests install their own.
struct GxDrawEncoder {
    // The draw's 64 words (on the device: a slot bound as group 3).
    void (*set_immediates)(WGPURenderPassEncoder, const void* data, size_t size);
    void (*set_bind_group)(WGPURenderPassEncoder, uint32_t group, WGPUBindGroup, size_t offsets,
                           const uint32_t* offset);
    void (*set_index_buffer)(WGPURenderPassEncoder, WGPUBuffer, uint64_t offset, uint64_t size);
    void (*set_blend_constant)(WGPURenderPassEncoder, const WGPUColor*);
    void (*set_pipeline)(WGPURenderPassEncoder, WGPURenderPipeline);
    void (*draw)(WGPURenderPassEncoder, uint32_t vertices, uint32_t instances, uint32_t first_vertex,
                 uint32_t first_instance);
    void (*draw_indexed)(WGPURenderPassEncoder, uint32_t indices, uint32_t instances, uint32_t first_index,
                         int32_t base_vertex, uint32_t first_instance);
    WGPUBindGroup (*find_bind_group)(uint64_t key);  // one reference for the caller
    void (*release_bind_group)(WGPUBindGroup);
    WGPUBuffer (*index_buffer)();
    WGPUBindGroup (*uniform_group)();
};
// Null restores the WebGPU calls.
void set_gx_draw_encoder(const GxDrawEncoder* encoder);

// The replay uses the filtered form unless PRISM_GX_SEQ is "0".
bool gx_draw_filtering_enabled();

}  // namespace prism::pipeline
