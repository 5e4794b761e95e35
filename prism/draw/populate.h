#pragma once
// Filling a draw's pipeline configuration from the GX state record.
#include <cstdint>

#include "prism/command_processor/pipeline_config.h"
#include "prism/command_processor/register_state.h"

namespace prism::draw {

// GX primitive bytes (opcode with the vertex format bits cleared).
inline constexpr uint8_t kPrimQuads = 0x80;
inline constexpr uint8_t kPrimQuads2 = 0x88;
inline constexpr uint8_t kPrimTriangles = 0x90;
inline constexpr uint8_t kPrimTriangleStrip = 0x98;
inline constexpr uint8_t kPrimTriangleFan = 0xA0;
inline constexpr uint8_t kPrimLines = 0xA8;
inline constexpr uint8_t kPrimLineStrip = 0xB0;
inline constexpr uint8_t kPrimPoints = 0xB8;

// 1 lines, 2 line strip, 3 points, 0 every triangle kind.
uint8_t primitive_class(uint8_t primitive);

// Every byte of `config` is written. The enhanced variant is chosen for the
// draw tag the caller gives (0x0052's value; 0 none).
void populate_pipeline_config(command_processor::PipelineConfig& config, uint8_t primitive, uint32_t vertex_format,
                              const command_processor::RegisterState& state, uint8_t enhanced_tag = 0);

// Set by populate when the pixel engine's 6-bit blending must be done
// after the pass instead of by the pipeline: 0 no, 1 yes, 3 yes with dither.
uint8_t deferred_blend6();

}  // namespace prism::draw
