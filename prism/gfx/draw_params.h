#pragma once
// The record of one GX draw as a Draw command carries it: everything the
// replay needs to encode the draw without the GX state.
#include <cstdint>

#include "prism/gfx/render_pass.h"

namespace prism::gfx {

inline constexpr uint32_t kImmediateArrays = 12;  // attributes 9-20

struct DrawImmediates {
    uint32_t vertex_offset = 0;  // the vertex range's offset
    // Bits 0-7 position-matrix index, 8-15 the GX state byte, 0x10000 and
    // 0x20000 for the accuracy choices.
    uint32_t flags = 0;
    uint32_t fog_table_base = 0;  // storage offset / 4
    uint32_t reserved = 0;
    uint32_t array_offsets[kImmediateArrays] = {};  // 0 for direct attributes
};
static_assert(sizeof(DrawImmediates) == 64);

struct DrawParams {
    gfx::PipelineId pipeline = 0;
    uint64_t bind_group = 0;
    gfx::Range vertex_range;
    gfx::Range index_range;  // size 0: not indexed
    gfx::Range uniform_range;
    DrawImmediates immediates;
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;
    uint32_t instance_count = 1;
    // The destination alpha the executor sets as blend constant; 0xFFFFFFFF
    // off (always so for an early-depth prepass).
    uint32_t dst_alpha = 0xFFFFFFFF;
};
static_assert(sizeof(DrawParams) == 120);

}  // namespace prism::gfx
