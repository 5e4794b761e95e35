#pragma once
// Clears of part of the EFB, or of colour and alpha apart, that the load
// operations of a pass cannot do: a fullscreen triangle cut by the scissor,
// its colour from the blend constant, its depth from the viewport's depth
// range. One pipeline per clear key and render-target layout.
#include <cstdint>
#include <string>

#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/render_target_layout.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx::clear {

// 7 (red, green, blue) for colour, 8 for alpha, 15 for both, 0 for none.
uint32_t color_write_mask(bool color, bool alpha);
std::string build_shader_source(const ClearPipelineConfig& key, const RenderTargetLayout& layout);
// The clear pipeline for the key against the layout (null when the device
// refuses it). The pipeline cache's clear builder calls it on a miss.
WGPURenderPipeline create_pipeline(const ClearPipelineConfig& key, const RenderTargetLayout& layout);

// Encodes one clear on a pass whose colour attachment 0 is W x H.
void draw(const EfbClearRecord& record, WGPURenderPassEncoder encoder, uint32_t width, uint32_t height);
// The Draw callback of clear draws (installed by install_op_execution).
void execute(const void* data, WGPURenderPassEncoder encoder, const RenderPass& pass);

}  // namespace prism::gfx::clear
