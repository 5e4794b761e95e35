/*
 * Encodes partial EFB clears as a draw inside an open pass. create_pipeline turns a clear key and
 * a target layout into WGSL through build_shader_source and fixes the write masks, blending and
 * depth state. At replay, execute unpacks the recorded EfbClearRecord and draw binds the pipeline,
 * then sets the clear colour, depth and rectangle as encoder state. The pipeline thus holds no
 * clear values, and one pipeline serves clears of different colours, depths and areas.
 */
#include "prism/gfx/efb_clear.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/pass_replay.h"
#include "prism/webgpu/names.h"

namespace prism::gfx::clear {

namespace {
using webgpu::sv;

// The standard numbering of the blend-constant factor (our WebGPU
// declarations do not list it yet).
constexpr WGPUBlendFactor kBlendConstant = static_cast<WGPUBlendFactor>(12);

// One triangle covers the whole target: its long edge runs from (-1, -3) to (3, 1) and passes
// through (1, -1), the far corner of clip space. Its z is 0, so the depth written is the
// viewport's minimum depth.
constexpr const char* kVertexStage =
    "\n"
    "struct VertexOutput {\n"
    "    @builtin(position) pos: vec4<f32>,\n"
    "};\n"
    "\n"
    "var<private> pos: array<vec2<f32>, 3> = array<vec2<f32>, 3>(\n"
    "    vec2(-1.0, 1.0),\n"
    "    vec2(-1.0, -3.0),\n"
    "    vec2(3.0, 1.0),\n"
    ");\n"
    "\n"
    "@vertex\n"
    "fn vs_main(@builtin(vertex_index) vtxIdx: u32) -> VertexOutput {\n"
    "    var out: VertexOutput;\n"
    "    out.pos = vec4<f32>(pos[vtxIdx], 0.0, 1.0);\n"
    "    return out;\n"
    "}\n";

const char* yes_no(bool b) { return b ? "true" : "false"; }
}  // namespace

uint32_t color_write_mask(bool color, bool alpha) { return (color ? 7u : 0u) | (alpha ? 8u : 0u); }

// Output 0 exists when colour or alpha is cleared. A depth clear also writes zero to the targets
// of kind 1, at the location equal to their index. With neither, the fragment stage has no outputs
// and the draw can change only depth.
std::string build_shader_source(const ClearPipelineConfig& key, const RenderTargetLayout& layout) {
    std::string outputs, body;
    if (key.color || key.alpha) {
        outputs += "    @location(0) color: vec4f,\n";
        body += "    out.color = vec4f(1.0);\n";
    }
    const uint32_t count = std::min(layout.color_count, kMaxColorTargets);
    for (uint32_t i = 0; i < count; ++i) {
        // Without a depth clear the kind 1 targets get no output here, and create_pipeline gives
        // them a write mask of 0; the two conditions must stay alike.
        if (!key.depth || layout.color_kinds[i] != 1) continue;
        outputs += format("    @location({}) normal{}: vec4f,\n", i, i);
        body += format("    out.normal{} = vec4f(0.0);\n", i);
    }
    std::string text = kVertexStage;
    if (outputs.empty()) {
        text += "\n@fragment\nfn fs_main() {\n}\n";
    } else {
        text += "\nstruct FragmentOutput {\n" + outputs + "};\n@fragment\nfn fs_main() -> FragmentOutput {\n" +
                "    var out: FragmentOutput;\n" + body + "    return out;\n}\n";
    }
    return text;
}

WGPURenderPipeline create_pipeline(const ClearPipelineConfig& key, const RenderTargetLayout& layout) {
    const gfx::gpu::CreateTimer timer = gfx::gpu::begin_create_timer("pipeline clear.cpp:138");
    WGPUDevice device = gfx::gpu::device();
    const std::string source = build_shader_source(key, layout);
    const auto module = gfx::gpu::make_module("EFB Clear Module", source.c_str());
    WGPUPipelineLayoutDescriptor ld{};
    const auto pipeline_layout = webgpu::adopt(wgpuDeviceCreatePipelineLayout(device, &ld));

    const uint32_t count = std::min(layout.color_count, kMaxColorTargets);
    WGPUColorTargetState targets[kMaxColorTargets]{};
    // Each attachment of the pass needs a target state with its format, even one the clear leaves
    // alone; such a target is masked with 0.
    for (uint32_t i = 0; i < count; ++i) {
        targets[i].format = static_cast<WGPUTextureFormat>(layout.color_formats[i]);
        targets[i].writeMask = (key.depth && layout.color_kinds[i] == 1) ? WGPUColorWriteMask_All : 0;
    }
    // The fragment colour is 1.0; the blend constant (the clear colour)
    // times it is what lands.
    const WGPUBlendState blend{{WGPUBlendOperation_Add, kBlendConstant, WGPUBlendFactor_Zero},
                               {WGPUBlendOperation_Add, kBlendConstant, WGPUBlendFactor_Zero}};
    // This replaces the mask the loop gave target 0. For example, an alpha-only key gives 8, so
    // red, green and blue keep their old values.
    if (count > 0) {
        targets[0].blend = &blend;
        targets[0].writeMask = color_write_mask(key.color, key.alpha);
    }
    WGPUFragmentState fs{};
    fs.module = module;
    fs.entryPoint = sv("fs_main");
    fs.targetCount = count;
    fs.targets = targets;

    WGPURenderPipelineDescriptor pd{};
    const std::string label = format("EFB Clear Pipeline (color {}, alpha {}, depth {})", yes_no(key.color),
                                     yes_no(key.alpha), yes_no(key.depth));
    pd.label = sv(label.c_str());
    pd.layout = pipeline_layout;
    pd.vertex.module = module;
    pd.vertex.entryPoint = sv("vs_main");
    pd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    pd.primitive.frontFace = WGPUFrontFace_CCW;
    pd.primitive.cullMode = WGPUCullMode_None;
    WGPUDepthStencilState ds{};
    // The pipeline's depth state has to match the pass, so a layout without a depth format leaves
    // depthStencil null. With one, the compare is Always, so the stored depth can't reject the
    // clear, and the key alone decides whether depth is written.
    if (layout.depth_format) {
        ds.format = static_cast<WGPUTextureFormat>(layout.depth_format);
        ds.depthWriteEnabled = key.depth ? WGPUOptionalBool_True : WGPUOptionalBool_False;
        ds.depthCompare = WGPUCompareFunction_Always;
        ds.stencilFront = ds.stencilBack = WGPUStencilFaceState{WGPUCompareFunction_Always, 1, 1, 1};  // Keep
        ds.stencilReadMask = ds.stencilWriteMask = 0xFFFFFFFFu;
        pd.depthStencil = &ds;
    }
    pd.multisample.count = std::max(1u, layout.sample_count);
    pd.multisample.mask = 0xFFFFFFFFu;
    pd.fragment = &fs;
    WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(device, &pd);
    gfx::gpu::end_create_timer(timer);
    return pipeline;
}

// Returns before touching the encoder when the target is empty or the pipeline can't be bound.
// Otherwise the blend constant, viewport and scissor it sets remain on the encoder, so a later
// draw that depends on them must set its own.
void draw(const EfbClearRecord& r, WGPURenderPassEncoder encoder, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return;
    if (!bind_single_pipeline(r.pipeline, encoder)) return;  // not built yet: dropped this frame
    const WGPUColor c{r.color[0], r.color[1], r.color[2], r.color[3]};
    wgpuRenderPassEncoderSetBlendConstant(encoder, &c);
    // Depth reaches SetViewport as is: a value outside [0, 1] (or NaN) would
    // be a validation error and cost the frame. NaN clears to far.
    const float depth = r.depth >= 0.0f ? std::min(r.depth, 1.0f) : (r.depth < 0.0f ? 0.0f : 1.0f);
    // Minimum and maximum depth are equal, so the triangle lands at exactly that depth. A record
    // with 0.25 writes 0.25, and one with -0.5 writes 0.
    wgpuRenderPassEncoderSetViewport(encoder, 0, 0, static_cast<float>(width), static_cast<float>(height), depth,
                                     depth);
    // Negative fields are raised to 0 before the cast, since -1 as a uint32_t would become
    // 4294967295. clamp_scissor then gets the target size, because WebGPU rejects a scissor that
    // reaches outside the attachment.
    const ScissorPayload s = clamp_scissor(
        ScissorPayload{static_cast<uint32_t>(std::max(0, r.x)), static_cast<uint32_t>(std::max(0, r.y)),
                       static_cast<uint32_t>(std::max(0, r.width)), static_cast<uint32_t>(std::max(0, r.height))},
        width, height);
    wgpuRenderPassEncoderSetScissorRect(encoder, s.x, s.y, s.width, s.height);
    wgpuRenderPassEncoderDraw(encoder, 3, 1, 0, 0);
}

void execute(const void* data, WGPURenderPassEncoder encoder, const RenderPass& pass) {
    EfbClearRecord r;
    // Copying the bytes out means data needs no particular alignment. The command must have been
    // recorded with an EfbClearRecord as its payload.
    std::memcpy(&r, data, sizeof r);
    draw(r, encoder, pass.colors[0].extent[0], pass.colors[0].extent[1]);
}

}  // namespace prism::gfx::clear
