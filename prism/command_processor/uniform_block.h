#pragma once
// The bytes of one draw's uniform block, in the order and sizes of its
// layout; the shader generator declares the same members.
#include <cstdint>
#include <vector>

#include "prism/command_processor/register_state.h"
#include "prism/command_processor/uniform_layout.h"

namespace prism::command_processor {

// Appends the block for `config` (whose layout is `layout`) from the GX
// state, padded with zeros to layout.total_size. `enhanced`: the enhanced
// renderer's 20 words for a block that has them (null: zeros).
void build_uniform_block(const ShaderConfig& config, const UniformLayout& layout, const RegisterState& state,
                         std::vector<uint8_t>& out, const uint32_t* enhanced = nullptr);

// The third projection row as the shader reads it: GX clip depth runs from
// -w (near) to 0 (far); the target's reversed depth wants w to 0.
void adjust_projection_row(const float row[4], const float by[4], float out[4]);

// Width, height (as floats, as the shader divides by them), LOD bias, 0.
void texture_size_params(const RegisterState& state, uint32_t map, float out[4]);

// 1/16, 1/8, 1/4, 1/2, 1 for the offset codes 1-5; 0 otherwise.
float tex_offset_scale(uint32_t code);

}  // namespace prism::command_processor
