/*
 * Builds the WebGPU objects that copy passes need and records a fullscreen draw with them. The
 * entry helpers fill plain descriptors for make_layout and make_group, and the binding numbers
 * must agree between layout, group and shader. Created objects come back in an owning webgpu::Ref.
 * For a fullscreen pass, the vertex text is combined with a fragment shader whose entry is
 * fs_main, made into a pipeline, and drawn with a single bind group at index 0. A null handle
 * makes the pipeline builders return an empty Ref and the draw do nothing.
 */
#include "prism/copy/copy_gpu.h"

#include <cstring>
#include <vector>

#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/webgpu/names.h"

namespace prism::copy::copy_gpu {

using webgpu::sv;

// A layout entry describes one kind of resource; the zeroed struct leaves the other kinds marked
// as unused. The two helpers below depend on the same thing.
WGPUBindGroupLayoutEntry sampler_entry(uint32_t binding, uint32_t visibility, WGPUSamplerBindingType type) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = visibility;
    e.sampler.type = type;
    return e;
}

// WebGPU rejects a multisampled texture with the filterable Float sample type, so such callers
// must pass UnfilterableFloat or another permitted type.
WGPUBindGroupLayoutEntry texture_entry(uint32_t binding, uint32_t visibility, WGPUTextureSampleType type,
                                       bool multisampled) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = visibility;
    e.texture.sampleType = type;
    e.texture.viewDimension = WGPUTextureViewDimension_2D;
    e.texture.multisampled = multisampled ? 1 : 0;
    return e;
}

WGPUBindGroupLayoutEntry buffer_entry(uint32_t binding, uint32_t visibility, WGPUBufferBindingType type) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = visibility;
    e.buffer.type = type;
    return e;
}

webgpu::Ref<WGPUBindGroupLayout> make_layout(const char* label,
                                             std::initializer_list<WGPUBindGroupLayoutEntry> entries) {
    // The descriptor only points at this list, which has to live until the create call returns.
    const std::vector<WGPUBindGroupLayoutEntry> list(entries);
    WGPUBindGroupLayoutDescriptor d{};
    d.label = sv(label);
    d.entryCount = list.size();
    d.entries = list.data();
    return webgpu::adopt(wgpuDeviceCreateBindGroupLayout(gfx::gpu::device(), &d));
}

// Entries hold raw handles and add no reference, so the caller must keep the resource alive until
// make_group has run.
WGPUBindGroupEntry bind_sampler(uint32_t binding, WGPUSampler sampler) {
    WGPUBindGroupEntry e{};
    e.binding = binding;
    e.sampler = sampler;
    return e;
}

WGPUBindGroupEntry bind_texture(uint32_t binding, WGPUTextureView view) {
    WGPUBindGroupEntry e{};
    e.binding = binding;
    e.textureView = view;
    return e;
}

// `size` counts from `offset`, not from the start of the buffer. For a uniform binding, WebGPU
// requires the offset to be a multiple of the device's alignment limit.
WGPUBindGroupEntry bind_buffer(uint32_t binding, WGPUBuffer buffer, uint64_t size, uint64_t offset) {
    WGPUBindGroupEntry e{};
    e.binding = binding;
    e.buffer = buffer;
    e.offset = offset;
    e.size = size;
    return e;
}

webgpu::Ref<WGPUBindGroup> make_group(const char* label, WGPUBindGroupLayout layout,
                                      std::initializer_list<WGPUBindGroupEntry> entries) {
    WGPUBindGroupDescriptor d{};
    d.label = sv(label);
    d.layout = layout;
    d.entryCount = entries.size();
    d.entries = entries.begin();
    return webgpu::adopt(wgpuDeviceCreateBindGroup(gfx::gpu::device(), &d));
}

namespace {
webgpu::Ref<WGPUPipelineLayout> pipeline_layout(WGPUBindGroupLayout layout) {
    WGPUPipelineLayoutDescriptor d{};
    // A null layout yields a pipeline layout with no groups, and the pointer below is then not
    // read.
    d.bindGroupLayoutCount = layout ? 1 : 0;
    d.bindGroupLayouts = &layout;
    return webgpu::adopt(wgpuDeviceCreatePipelineLayout(gfx::gpu::device(), &d));
}
}  // namespace

webgpu::Ref<WGPURenderPipeline> make_fullscreen_pipeline(const char* label, const char* timer_label,
                                                         WGPUShaderModule module, WGPUBindGroupLayout layout,
                                                         uint32_t target_format, uint32_t sample_count) {
    if (!module || !layout) return {};
    return gfx::gpu::make_fullscreen_pipeline(label, timer_label, module, "fs_main", layout,
                                              static_cast<WGPUTextureFormat>(target_format), nullptr, sample_count);
}

webgpu::Ref<WGPUComputePipeline> make_compute_pipeline(const char* label, const char* timer_label,
                                                       WGPUShaderModule module, WGPUBindGroupLayout layout) {
    // Returns before the timer starts, so each begun timer reaches its matching end. The shader
    // must name its entry point cs_main.
    if (!module || !layout) return {};
    const gfx::gpu::CreateTimer timer = gfx::gpu::begin_create_timer(timer_label);
    const auto pl = pipeline_layout(layout);
    WGPUComputePipelineDescriptor cd{};
    cd.label = sv(label);
    cd.layout = pl;
    cd.compute.module = module;
    cd.compute.entryPoint = sv("cs_main");
    auto pipeline = webgpu::adopt(wgpuDeviceCreateComputePipeline(gfx::gpu::device(), &cd));
    gfx::gpu::end_create_timer(timer);
    return pipeline;
}

webgpu::Ref<WGPUSampler> make_sampler(const char* label, WGPUFilterMode filter) {
    WGPUSamplerDescriptor d{};
    d.label = sv(label);
    // Clamping keeps a filtered sample at the border from mixing in texels of the opposite edge.
    d.addressModeU = d.addressModeV = d.addressModeW = WGPUAddressMode_ClampToEdge;
    d.magFilter = d.minFilter = filter;
    d.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    d.lodMinClamp = 0;
    d.lodMaxClamp = 32;
    // Must stay 1 for nearest filtering: WebGPU allows higher anisotropy only when all the filters
    // are linear.
    d.maxAnisotropy = 1;
    return webgpu::adopt(wgpuDeviceCreateSampler(gfx::gpu::device(), &d));
}

webgpu::Ref<WGPUBuffer> make_buffer(const char* label, uint64_t usage, uint64_t size, const void* data,
                                    uint64_t length) {
    WGPUBufferDescriptor d{};
    d.label = sv(label);
    d.usage = usage;
    // A buffer mapped at creation must have a size that is a multiple of 4, and a size of 0 is
    // raised to 4 so there is something to bind. A request for 10 bytes makes a 12-byte buffer.
    d.size = round_up4(size ? size : 4);
    d.mappedAtCreation = data ? 1 : 0;
    auto buffer = webgpu::adopt(wgpuDeviceCreateBuffer(gfx::gpu::device(), &d));
    if (buffer && data) {
        if (void* p = wgpuBufferGetMappedRange(buffer, 0, d.size)) {
            // Zeroing first gives the padding and any part beyond `length` a defined value: 10
            // bytes of data in 12 leave two zeros. Data longer than the buffer is cut off.
            std::memset(p, 0, d.size);
            std::memcpy(p, data, length < d.size ? length : d.size);
        }
        // Runs even if no mapped range was returned, because a buffer that is still mapped cannot
        // be used in a submission.
        wgpuBufferUnmap(buffer);
    }
    return buffer;
}

void draw_fullscreen(WGPUCommandEncoder encoder, WGPUTextureView target, const char* label, const char* profile_name,
                     WGPURenderPipeline pipeline, WGPUBindGroup group) {
    if (!encoder || !target || !pipeline || !group) return;
    const auto pass = gfx::gpu::begin_single_target_pass(encoder, target, label, profile_name);
    if (!pass) return;
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    // Three vertices and no vertex buffer: the shader picks its positions by vertex index.
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    // The encoder accepts no other pass or copy until this one has ended.
    wgpuRenderPassEncoderEnd(pass);
}

// One oversized triangle covers the whole target, so no diagonal seam runs through it. Its corners
// reach -3 and 3 while uv reaches 2, which makes uv run from 0 to 1 over the visible part: clip
// point (1, -1), the bottom right, gets uv (1, 1). `uv_expr` is pasted in as WGSL and must yield a
// vec2f; `uvs[vi]` gives the plain mapping.
std::string fullscreen_vertex_wgsl(const char* uv_expr) {
    return std::string(R"(
struct VertexOutput {
    @builtin(position) pos: vec4f,
    @location(0) uv: vec2f,
};
var<private> positions: array<vec2f, 3> = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
var<private> uvs: array<vec2f, 3> = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
@vertex
fn vs_main(@builtin(vertex_index) vi: u32) -> VertexOutput {
    var out: VertexOutput;
    out.pos = vec4f(positions[vi], 0.0, 1.0);
    out.uv = )") +
           uv_expr + R"(;
    return out;
}
)";
}

}  // namespace prism::copy::copy_gpu
