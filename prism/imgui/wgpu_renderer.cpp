/*
 * Turns ImGui's draw lists into WebGPU draw calls inside a render pass that the caller has begun.
 * init only records the device and formats; new_frame later builds the pipeline, uniforms, sampler
 * and font texture, and render_draw_data draws nothing until they exist. The pipeline handle marks
 * the whole set as ready, so a failed build clears everything again. For a frame, the lists are
 * packed into one vertex and one index buffer taken from a ring, then drawn command by command
 * with a scissor and a texture bind group. Bind groups are cached by texture view until the device
 * objects are invalidated.
 */
#include "prism/imgui/wgpu_renderer.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/imgui/integration.h"

namespace prism::imgui {

namespace {

const LogModule kLog{"prism::imgui"};

// Measures the string up front; a null pointer gives length zero instead of reaching strlen. The
// view only points at the characters, so they must outlive the call that reads the descriptor.
WGPUStringView sv(const char* s) { return WGPUStringView{s, s ? strlen(s) : 0}; }

// The locations and bindings here must agree with the vertex attributes and bind group layouts in
// create_device_objects. Group 0 holds what stays the same for a whole frame and group 1 the
// texture, so a texture change rebinds group 1 alone.
const char kShader[] = R"(
struct Uniforms { mvp: mat4x4<f32> };
@group(0) @binding(0) var<uniform> u: Uniforms;
@group(0) @binding(1) var samp: sampler;
@group(1) @binding(0) var tex: texture_2d<f32>;

struct VOut {
  @builtin(position) pos: vec4<f32>,
  @location(0) col: vec4<f32>,
  @location(1) uv: vec2<f32>,
};

@vertex fn vs_main(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>, @location(2) col: vec4<f32>) -> VOut {
  var out: VOut;
  out.pos = u.mvp * vec4<f32>(pos, 0.0, 1.0);
  out.col = col;
  out.uv = uv;
  return out;
}

@fragment fn fs_main(in: VOut) -> @location(0) vec4<f32> {
  return in.col * textureSample(tex, samp, in.uv);
}
)";

// Rounds up to a multiple of four, the granularity WebGPU demands of queue writes: 6 becomes 8,
// and 8 stays 8.
uint64_t align4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

}  // namespace

bool WgpuRenderer::init(WGPUDevice device, int frames_in_flight, WGPUTextureFormat color_format,
                        WGPUTextureFormat depth_format) {
    device_ = device;
    // At least one slot must exist, because render_draw_data takes the frame index modulo the
    // number of slots.
    frames_in_flight_ = std::max(1, frames_in_flight);
    color_format_ = color_format;
    depth_format_ = depth_format;
    frames_.assign(size_t(frames_in_flight_), FrameBuffers{});
    return device_ != nullptr && color_format_ != WGPUTextureFormat_Undefined;
}

void WgpuRenderer::shutdown() {
    // Has to run before the slots are cleared and the device is forgotten; it also takes the
    // font's texture id back from ImGui.
    invalidate_device_objects();
    frames_.clear();
    device_ = nullptr;
}

bool WgpuRenderer::create_device_objects() {
    if (!device_) return false;
    // Starting from an empty state lets this also serve as a rebuild, and leaves
    // has_device_objects false if a later step fails.
    invalidate_device_objects();
    ++builds_;

    WGPUShaderSourceWGSL wgsl{};
    wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
    // The length leaves out the literal's terminating zero, which is not part of the WGSL source.
    wgsl.code = WGPUStringView{kShader, sizeof(kShader) - 1};
    WGPUShaderModuleDescriptor smd{};
    smd.nextInChain = &wgsl.chain;
    smd.label = sv("imgui shader");
    const auto module = webgpu::adopt(wgpuDeviceCreateShaderModule(device_, &smd));
    if (!module) return false;

    WGPUBindGroupLayoutEntry common[2]{};
    common[0].binding = 0;
    common[0].visibility = WGPUShaderStage_Vertex;
    common[0].buffer.type = WGPUBufferBindingType_Uniform;
    // One mat4x4 of 32-bit floats is 16 * 4 = 64 bytes. The uniform buffer, its bind group entry
    // and the matrix written per frame must keep this size.
    common[0].buffer.minBindingSize = 64;
    common[1].binding = 1;
    common[1].visibility = WGPUShaderStage_Fragment;
    common[1].sampler.type = WGPUSamplerBindingType_Filtering;
    WGPUBindGroupLayoutDescriptor cld{};
    cld.label = sv("imgui common layout");
    cld.entryCount = 2;
    cld.entries = common;
    common_layout_ = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(device_, &cld));

    WGPUBindGroupLayoutEntry texture{};
    texture.binding = 0;
    texture.visibility = WGPUShaderStage_Fragment;
    texture.texture.sampleType = WGPUTextureSampleType_Float;
    texture.texture.viewDimension = WGPUTextureViewDimension_2D;
    WGPUBindGroupLayoutDescriptor tld{};
    tld.label = sv("imgui texture layout");
    tld.entryCount = 1;
    tld.entries = &texture;
    texture_layout_ = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(device_, &tld));

    // The position in this array is the group number: index 0 is @group(0) in the shader and index
    // 1 is @group(1).
    WGPUBindGroupLayout layouts[2] = {common_layout_, texture_layout_};
    WGPUPipelineLayoutDescriptor pld{};
    pld.label = sv("imgui pipeline layout");
    pld.bindGroupLayoutCount = 2;
    pld.bindGroupLayouts = layouts;
    const auto layout = webgpu::adopt(wgpuDeviceCreatePipelineLayout(device_, &pld));

    WGPUVertexAttribute attrs[3]{};
    attrs[0] = {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, pos), 0};
    attrs[1] = {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, uv), 1};
    // The packed 8-bit colour channels reach the shader as floats from 0 to 1, so a byte of 255
    // arrives as 1.0.
    attrs[2] = {nullptr, WGPUVertexFormat_Unorm8x4, offsetof(ImDrawVert, col), 2};
    WGPUVertexBufferLayout vbl{};
    vbl.stepMode = WGPUVertexStepMode_Vertex;
    vbl.arrayStride = sizeof(ImDrawVert);
    vbl.attributeCount = 3;
    vbl.attributes = attrs;

    WGPUBlendState blend{};
    blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
    // Alpha uses a source factor of One, so coverage accumulates in the target. Drawing alpha 0.5
    // over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where SrcAlpha would give 0.5.
    blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    WGPUColorTargetState target{};
    target.format = color_format_;
    target.blend = &blend;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module;
    fragment.entryPoint = sv("fs_main");
    fragment.targetCount = 1;
    fragment.targets = &target;

    WGPUDepthStencilState depth{};
    // A pipeline must match the depth format of the pass it is used in, even if it ignores depth.
    // The test therefore passes regardless of the stored value and nothing is written, so the
    // interface covers the scene and leaves its depth intact.
    if (depth_format_ != WGPUTextureFormat_Undefined) {
        depth.format = depth_format_;
        depth.depthWriteEnabled = WGPUOptionalBool_False;
        depth.depthCompare = WGPUCompareFunction_Always;
        depth.stencilFront.compare = WGPUCompareFunction_Always;
        depth.stencilBack.compare = WGPUCompareFunction_Always;
    }

    WGPURenderPipelineDescriptor rpd{};
    rpd.label = sv("imgui pipeline");
    rpd.layout = layout;
    rpd.vertex.module = module;
    rpd.vertex.entryPoint = sv("vs_main");
    rpd.vertex.bufferCount = 1;
    rpd.vertex.buffers = &vbl;
    rpd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    rpd.primitive.frontFace = WGPUFrontFace_CW;
    // With culling off, triangles are drawn whichever way they wind, so the front face setting
    // discards nothing.
    rpd.primitive.cullMode = WGPUCullMode_None;
    rpd.depthStencil = depth_format_ != WGPUTextureFormat_Undefined ? &depth : nullptr;
    rpd.multisample.count = 1;
    rpd.multisample.mask = 0xFFFFFFFFu;
    rpd.fragment = &fragment;
    pipeline_ = webgpu::adopt(wgpuDeviceCreateRenderPipeline(device_, &rpd));

    WGPUBufferDescriptor ubd{};
    ubd.label = sv("imgui uniforms");
    ubd.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    ubd.size = 64;
    uniforms_ = webgpu::adopt(wgpuDeviceCreateBuffer(device_, &ubd));

    WGPUSamplerDescriptor sd{};
    sd.label = sv("imgui sampler");
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
    sd.mipmapFilter = WGPUMipmapFilterMode_Linear;
    sd.lodMaxClamp = 32.0f;
    sd.maxAnisotropy = 1;
    sampler_ = webgpu::adopt(wgpuDeviceCreateSampler(device_, &sd));

    // The creation calls above are checked together here, before the bind group below uses their
    // results. Dropping the partial set makes the next new_frame try again.
    if (!pipeline_ || !common_layout_ || !texture_layout_ || !uniforms_ || !sampler_) {
        log_report(kLog, kLogError, "Failed to create the ImGui device objects");
        invalidate_device_objects();
        return false;
    }

    WGPUBindGroupEntry entries[2]{};
    entries[0].binding = 0;
    entries[0].buffer = uniforms_;
    entries[0].size = 64;
    entries[1].binding = 1;
    entries[1].sampler = sampler_;
    WGPUBindGroupDescriptor bgd{};
    bgd.label = sv("imgui common bind group");
    bgd.layout = common_layout_;
    bgd.entryCount = 2;
    bgd.entries = entries;
    common_group_ = webgpu::adopt(wgpuDeviceCreateBindGroup(device_, &bgd));

    // The font atlas goes up through the same path as the application's images.
    ImGuiIO& io = ImGui::GetIO();
    // The atlas keeps ownership of the pixels it hands back, so they are not freed here.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    WGPUTextureDescriptor td{};
    td.label = sv("imgui font texture");
    td.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {uint32_t(width), uint32_t(height), 1};
    td.format = WGPUTextureFormat_RGBA8Unorm;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    font_texture_ = webgpu::adopt(wgpuDeviceCreateTexture(device_, &td));
    webgpu::Ref<WGPUBuffer> upload =
        font_texture_ ? create_upload_buffer(uint32_t(width), uint32_t(height), pixels) : nullptr;
    if (!font_texture_ || !upload) {
        log_report(kLog, kLogError, "Failed to create the ImGui font texture");
        invalidate_device_objects();
        return false;
    }
    font_view_ = webgpu::adopt(wgpuTextureCreateView(font_texture_, nullptr));
    enqueue_texture_upload(std::move(upload), font_texture_, uint32_t(width), uint32_t(height));
    // ImGui puts this id into the draw commands that use the font, and render_draw_data casts it
    // back to a texture view. Ids supplied by other code must be views as well.
    io.Fonts->SetTexID(static_cast<ImTextureID>(font_view_.get()));
    return true;
}

void WgpuRenderer::invalidate_device_objects() {
    // The cached groups were made from texture_layout_ and may refer to the font view, so they go
    // along with both.
    groups_.clear();
    for (FrameBuffers& f : frames_) {
        f.vertex.reset();
        f.index.reset();
        // The sizes must fall to zero with the buffers, as ensure_buffer compares them with what
        // is needed. The slots themselves stay, so the ring keeps its length.
        f.vertex_size = f.index_size = 0;
    }
    common_group_.reset();
    pipeline_.reset();
    common_layout_.reset();
    texture_layout_.reset();
    uniforms_.reset();
    sampler_.reset();
    font_view_.reset();
    font_texture_.reset();
    // GetIO needs a current context, and shutdown may come after ImGui's is gone. Clearing the id
    // keeps ImGui from handing out the released font view.
    if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
}

void WgpuRenderer::new_frame() {
    // A build that failed is attempted again on the next call, since the pipeline is then still
    // null.
    if (!pipeline_) create_device_objects();
}

WGPUBindGroup WgpuRenderer::texture_group(WGPUTextureView view) {
    auto it = groups_.find(view);
    // The returned handle is borrowed from the cache, so callers must not release it. A failed
    // creation is not cached and returns null, which makes the caller skip that draw.
    if (it != groups_.end()) return it->second;
    WGPUBindGroupEntry entry{};
    entry.binding = 0;
    entry.textureView = view;
    WGPUBindGroupDescriptor bgd{};
    bgd.label = sv("imgui texture bind group");
    bgd.layout = texture_layout_;
    bgd.entryCount = 1;
    bgd.entries = &entry;
    auto group = webgpu::adopt(wgpuDeviceCreateBindGroup(device_, &bgd));
    if (!group) return nullptr;
    return groups_.emplace(view, std::move(group)).first->second;
}

bool WgpuRenderer::ensure_buffer(webgpu::Ref<WGPUBuffer>& buffer, uint64_t& size, uint64_t needed,
                                 WGPUBufferUsage usage, const char* label) {
    if (buffer && size >= needed) return true;
    buffer.reset();
    // Half as much again is reserved so that a slowly growing interface does not reallocate each
    // frame. A need of 10002 bytes gives 15003, aligned to 15004; a need of 2000 gives the 4096
    // minimum. Old contents are not carried over, as the caller rewrites the buffer.
    uint64_t grown = std::max<uint64_t>(needed + needed / 2, 4096);
    grown = align4(grown);
    WGPUBufferDescriptor bd{};
    bd.label = sv(label);
    bd.usage = usage | WGPUBufferUsage_CopyDst;
    bd.size = grown;
    buffer = webgpu::adopt(wgpuDeviceCreateBuffer(device_, &bd));
    // A size of zero after a failure makes the next call try to create the buffer again.
    size = buffer ? grown : 0;
    return buffer != nullptr;
}

void WgpuRenderer::render_draw_data(const ImDrawData* data, WGPURenderPassEncoder pass) {
    // A pipeline also implies that init has filled frames_, so the modulo below never divides by
    // zero.
    if (!data || !pass || !pipeline_) return;
    const float fb_w = data->DisplaySize.x * data->FramebufferScale.x;
    const float fb_h = data->DisplaySize.y * data->FramebufferScale.y;
    if (fb_w <= 0 || fb_h <= 0 || data->TotalVtxCount <= 0) return;

    // The target may be smaller than the ImGui framebuffer (surface lagging a
    // resize): keep viewport and scissors inside it.
    const WGPUSurfaceConfiguration& surface = gfx::gpu::graphics_config().surface;
    uint32_t target_w = uint32_t(fb_w), target_h = uint32_t(fb_h);
    if (surface.width && surface.height) {
        target_w = std::min(target_w, surface.width);
        target_h = std::min(target_h, surface.height);
    }
    if (target_w == 0 || target_h == 0) return;

    // The slot advances only for frames that get this far. With three slots, successive draws use
    // 0, 1, 2 and then 0 again.
    FrameBuffers& fb = frames_[frame_index_ % frames_.size()];
    ++frame_index_;
    const uint64_t vtx_bytes = uint64_t(data->TotalVtxCount) * sizeof(ImDrawVert);
    const uint64_t idx_bytes = align4(uint64_t(data->TotalIdxCount) * sizeof(ImDrawIdx));
    if (!ensure_buffer(fb.vertex, fb.vertex_size, vtx_bytes, WGPUBufferUsage_Vertex, "imgui vertex buffer") ||
        !ensure_buffer(fb.index, fb.index_size, idx_bytes, WGPUBufferUsage_Index, "imgui index buffer")) {
        log_report(kLog, kLogError, "Failed to create ImGui vertex or index buffers");
        return;
    }
    vertex_scratch_.resize(vtx_bytes);
    // Filling with zeros gives the alignment padding a defined value: three 16-bit indices take 6
    // bytes, but 8 are uploaded.
    index_scratch_.assign(idx_bytes, 0);
    size_t vo = 0, io = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        memcpy(vertex_scratch_.data() + vo, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        memcpy(index_scratch_.data() + io, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        vo += size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert);
        io += size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx);
    }
    WGPUQueue queue = gfx::gpu::queue();
    // Queue writes take effect before command buffers submitted afterwards, so the draws recorded
    // below see this data as long as the pass is submitted later.
    wgpuQueueWriteBuffer(queue, fb.vertex, 0, vertex_scratch_.data(), vtx_bytes);
    wgpuQueueWriteBuffer(queue, fb.index, 0, index_scratch_.data(), idx_bytes);

    const float l = data->DisplayPos.x, r = data->DisplayPos.x + data->DisplaySize.x;
    const float t = data->DisplayPos.y, b = data->DisplayPos.y + data->DisplaySize.y;
    // Stored column by column, this maps ImGui's coordinates to clip space with y flipped. For a
    // display at 0,0 of 800 by 600, x = 0 gives -1 and x = 800 gives 2 - 1 = 1, while y = 0 gives
    // 1 and y = 600 gives -1. Depth comes out as a constant 0.5.
    const float mvp[16] = {
        2.0f / (r - l),    0,    0,    0, 0, 2.0f / (t - b), 0, 0, 0, 0, 0.5f, 0, (r + l) / (l - r),
        (t + b) / (b - t), 0.5f, 1.0f,
    };
    wgpuQueueWriteBuffer(queue, uniforms_, 0, mvp, sizeof(mvp));

    // Kept as a lambda because a draw list can ask for this state again after a callback has
    // changed it. Group 1 and the scissor are left out, as the loop sets them for each draw.
    auto setup_state = [&] {
        wgpuRenderPassEncoderSetViewport(pass, 0, 0, float(target_w), float(target_h), 0, 1);
        wgpuRenderPassEncoderSetPipeline(pass, pipeline_);
        wgpuRenderPassEncoderSetVertexBuffer(pass, 0, fb.vertex, 0, vtx_bytes);
        wgpuRenderPassEncoderSetIndexBuffer(
            pass, fb.index, sizeof(ImDrawIdx) == 2 ? WGPUIndexFormat_Uint16 : WGPUIndexFormat_Uint32, 0, idx_bytes);
        wgpuRenderPassEncoderSetBindGroup(pass, 0, common_group_, 0, nullptr);
    };
    setup_state();

    const ImVec2 off = data->DisplayPos;
    const ImVec2 scale = data->FramebufferScale;
    // Both bases count elements, not bytes. Indices in a list start from that list's own first
    // vertex, so if the first list has 100 vertices, the second draws with a base vertex of 100
    // plus the command's offset.
    uint32_t vtx_base = 0, idx_base = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) setup_state();
                else cmd.UserCallback(list, &cmd);
                continue;
            }
            // Clip rectangles are in ImGui's coordinates: the display origin is subtracted first
            // and the result scaled to pixels. With origin 0 and scale 2, a span of 10 to 110
            // becomes 20 to 220.
            float x0 = std::max(0.0f, (cmd.ClipRect.x - off.x) * scale.x);
            float y0 = std::max(0.0f, (cmd.ClipRect.y - off.y) * scale.y);
            float x1 = std::min(float(target_w), (cmd.ClipRect.z - off.x) * scale.x);
            float y1 = std::min(float(target_h), (cmd.ClipRect.w - off.y) * scale.y);
            // Clamping can leave a rectangle empty or inverted, and a negative extent must not
            // reach the unsigned conversion below.
            if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
            WGPUTextureView view = static_cast<WGPUTextureView>(cmd.TextureId);
            // A command without a texture samples the font atlas.
            if (!view) view = font_view_;
            WGPUBindGroup group = view ? texture_group(view) : nullptr;
            if (!group) continue;
            wgpuRenderPassEncoderSetBindGroup(pass, 1, group, 0, nullptr);
            // Origin and extent are both rounded down, so their sum cannot pass x1 or y1 and the
            // scissor stays inside the target, as WebGPU requires.
            wgpuRenderPassEncoderSetScissorRect(pass, uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0));
            wgpuRenderPassEncoderDrawIndexed(pass, cmd.ElemCount, 1, idx_base + cmd.IdxOffset,
                                             int32_t(vtx_base + cmd.VtxOffset), 0);
        }
        // Advanced after the list's last command, including when its commands were skipped,
        // because its data still occupies room in the shared buffers.
        vtx_base += uint32_t(list->VtxBuffer.Size);
        idx_base += uint32_t(list->IdxBuffer.Size);
    }
    // Opens the scissor again so that later draws in the same pass are not cut to the last
    // command's rectangle.
    wgpuRenderPassEncoderSetScissorRect(pass, 0, 0, target_w, target_h);
}

}  // namespace prism::imgui
