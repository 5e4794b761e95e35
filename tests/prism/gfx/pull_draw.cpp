/*
 * Builds a pipeline whose vertex stage reads its corners straight from a storage buffer, and
 * records quads drawn with it. record_quad pushes six vertices to the frame's staging and packs
 * the pipeline handle, first vertex and count into a draw payload; pull_draw unpacks that payload
 * when it is called with a pass encoder and issues the draw. The payload holds just the handle, so
 * the pipeline has to outlive the recorded frame.
 */
#include "tests/prism/gfx/pull_draw.h"

#include <cstring>

#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/pass_replay.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/staging.h"
#include "prism/webgpu/names.h"
#include "tests/prism/gfx/gpu_test_util.h"

namespace prism::test {

namespace {
// The fourth float of a vertex is no coordinate: its bits are read back as a u32 and split into
// four colour channels, lowest byte first.
const char* const kPullShader = R"(
@group(0) @binding(0) var<storage, read> verts: array<vec4f>;
struct Out { @builtin(position) pos: vec4f, @location(0) color: vec4f };
@vertex fn vs(@builtin(vertex_index) i: u32) -> Out {
  let v = verts[i];
  var o: Out;
  o.pos = vec4f(v.xyz, 1.0);
  o.color = unpack4x8unorm(bitcast<u32>(v.w));
  return o;
}
@fragment fn fs(i: Out) -> @location(0) vec4f { return i.color; }
)";

}  // namespace

WGPURenderPipeline make_pull_pipeline() {
    WGPUShaderModule m = wgsl_module(kPullShader);
    WGPUBindGroupLayout groups[1] = {gfx::shared_resources().static_layout};
    WGPUPipelineLayoutDescriptor ld{};
    ld.bindGroupLayoutCount = 1;
    ld.bindGroupLayouts = groups;
    WGPUPipelineLayout layout = wgpuDeviceCreatePipelineLayout(gfx::gpu::device(), &ld);
    WGPUColorTargetState target{};
    target.format = gfx::gpu::color_target().format;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fs{};
    fs.module = m;
    fs.entryPoint = webgpu::sv("fs");
    fs.targetCount = 1;
    fs.targets = &target;
    WGPUDepthStencilState ds{};
    ds.format = gfx::gpu::depth_target().format;
    ds.depthWriteEnabled = WGPUOptionalBool_True;
    ds.depthCompare = WGPUCompareFunction_Always;
    ds.stencilFront = ds.stencilBack = WGPUStencilFaceState{WGPUCompareFunction_Always, 1, 1, 1};
    ds.stencilReadMask = ds.stencilWriteMask = 0xFFFFFFFFu;
    WGPURenderPipelineDescriptor pd{};
    pd.layout = layout;
    pd.vertex.module = m;
    pd.vertex.entryPoint = webgpu::sv("vs");
    pd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    pd.primitive.frontFace = WGPUFrontFace_CCW;
    pd.primitive.cullMode = WGPUCullMode_None;
    pd.depthStencil = &ds;
    pd.multisample.count = 1;
    pd.multisample.mask = 0xFFFFFFFFu;
    pd.fragment = &fs;
    WGPURenderPipeline p = wgpuDeviceCreateRenderPipeline(gfx::gpu::device(), &pd);
    // The pipeline holds what it needs of both objects, so the local references can go; the caller
    // owns the returned pipeline.
    wgpuPipelineLayoutRelease(layout);
    wgpuShaderModuleRelease(m);
    return p;
}

namespace {
struct PullDraw {
    WGPURenderPipeline pipeline;
    uint32_t first, count;
};

void pull_draw(const void* data, WGPURenderPassEncoder encoder, const gfx::RenderPass&) {
    PullDraw d;
    // Copied out rather than cast, so the payload bytes need no particular alignment.
    std::memcpy(&d, data, sizeof d);
    gfx::set_pipeline(encoder, d.pipeline);
    wgpuRenderPassEncoderDraw(encoder, d.count, 1, d.first, 0);
}

}  // namespace

bool record_quad(WGPURenderPipeline pipeline, float x0, float y0, float x1, float y1, float z, uint32_t color) {
    float c;
    std::memcpy(&c, &color, 4);
    const float v[6][4] = {{x0, y0, z, c}, {x1, y0, z, c}, {x1, y1, z, c},
                           {x0, y0, z, c}, {x1, y1, z, c}, {x0, y1, z, c}};
    // Aligning to 16, the size of one vertex, makes the division below exact: offset 96 gives
    // first vertex 6.
    const gfx::Range r = gfx::push_verts(v, sizeof v, 16);
    if (r.size != sizeof v) return false;
    gfx::DrawPayload d{};
    d.callback = &pull_draw;
    const PullDraw pd{pipeline, r.offset / 16, 6};
    std::memcpy(d.data, &pd, sizeof pd);
    return gfx::push_draw(d) != nullptr;
}

// Only the alpha is widened first: 128 << 24 would not fit a signed int. rgba8(255, 0, 0, 255)
// gives 0xFF0000FF.
uint32_t rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return r | g << 8 | b << 16 | uint32_t(a) << 24; }

}  // namespace prism::test
