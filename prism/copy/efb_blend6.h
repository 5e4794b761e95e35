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

using gfx::AttachmentRole;
using gfx::ColorAttachment;
using gfx::RenderPass;

// Consecutive passes on one target are quantised once: a pass whose copy is
// at most 64 pixels leaves its quantisation to the next pass on its target,
// and a pass whose colour nothing reads right after it waits for the next
// op; a next pass that draws on over the same colour takes it over, anything
// else has it done first. PRISM_EFB_BLEND6_NODEFER: every other marked pass
// is quantised at once.

void initialize();
void shutdown();
// After a pass's draws, before its copy.
void on_pass(WGPUCommandEncoder encoder, const RenderPass& pass);
// Before every op of the frame (`next` is the op's pass, null for others).
void before_op(WGPUCommandEncoder encoder, const RenderPass* next);
// Frame end: what still waits is done.
void flush_deferred(WGPUCommandEncoder encoder);

// What on_pass does with a marked pass.
enum class Decision : uint8_t { now, merge, defer };
Decision decide(const RenderPass& pass);
// Whether `next` draws on over a deferred pass's colour (its colour and
// resolve views): an EFB pass with no work before it that loads them.
bool continues(WGPUTextureView view, WGPUTextureView resolve, const RenderPass& next);

// mode 0 plain copy, 1 quantise, 2 quantise with dither.
std::string shader_text(uint8_t mode, bool multisampled);
// Resolves done, deferred passes taken over by the next, and resolves of
// passes with dithered and undithered draws.
struct Counts {
    uint64_t resolves = 0, merged = 0, mixed = 0;
};
Counts counts();

}  // namespace prism::copy::efb_blend6
