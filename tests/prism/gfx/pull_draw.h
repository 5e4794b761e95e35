#pragma once
// A draw of the tests' own for recorded frames: vertices pulled from the
// shared vertex buffer (group 0, binding 0), four floats each: x, y, z and
// an RGBA8 colour, into the EFB colour and depth formats (depth always
// passes and is written).
#include <cstdint>

#include "prism/webgpu/webgpu.h"

namespace prism::test {

WGPURenderPipeline make_pull_pipeline();
uint32_t rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Records a quad over NDC [x0, x1] x [y0, y1] at depth z as a Draw command
// of the open pass (its vertices pushed to the frame's staging); false when
// the push or the command was refused.
bool record_quad(WGPURenderPipeline pipeline, float x0, float y0, float x1, float y1, float z, uint32_t color);

}  // namespace prism::test
