#pragma once
// Blending into a 6-bit EFB: the console's RGBA6_Z24 EFB keeps six bits a
// channel, so each blended result is truncated before the next draw reads
// it. After a pass whose draws asked for it (RenderPass::blend6) the EFB
// colour is quantised to six bits, with the 2x2 dither when asked. Render
// worker only; inactive unless the EFB is RGBA8Unorm or BGRA8Unorm.
#include <cstdint>
#include <string>

#include "prism/gfx/render_pass.h"
#include "prism/webgpu/webgpu.h"

namespace prism::copy::efb_blend6 {

void initialize();
void shutdown();
void on_pass(WGPUCommandEncoder encoder, const gfx::RenderPass& pass);
// Frame end: nothing is deferred past a pass today, so nothing waits here.
void flush_deferred(WGPUCommandEncoder encoder);

// mode 0 plain copy, 1 quantise, 2 quantise with dither.
std::string shader_text(uint8_t mode, bool multisampled);
uint64_t resolves();

}  // namespace prism::copy::efb_blend6
