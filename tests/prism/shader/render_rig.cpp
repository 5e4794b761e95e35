/*
 * Turns one render job into pixels: WGSL text is generated from the job's config, compiled, laid
 * out, drawn once into an off-screen target and copied back to the CPU. The text itself decides
 * part of the setup, since the optional storage buffer and the texture maps are bound only where
 * their declarations are found in it. Everything from the shader module to the submit runs inside
 * one validation error scope, and readback is tried only when that scope comes back clean. The
 * graphics device, queue and instance are shared, while every other GPU object is made for a
 * single call and released at its end.
 */
#include "tests/prism/shader/render_rig.h"

#include <fmt/core.h>

#include "prism/gfx/gpu.h"
#include "prism/shader/generator.h"
#include "prism/webgpu/names.h"
#include "tests/prism/gfx/gpu_test_util.h"

namespace prism::test {

// Writes only the ones on the diagonals and relies on the block starting zeroed, so earlier values
// in the matrices are not cleared. Row i starts 16 bytes after the one before and column i is 4
// bytes further, which puts the projection ones at 32, 52, 72 and 92 when shift is 0. The two
// viewport sizes stay at 0 and 4 whatever the shift.
void UniformBlock::identity_transforms(float width, float height, uint32_t shift) {
    f32(0, width), f32(4, height);
    for (uint32_t i = 0; i < 4; ++i) f32(shift + kUniformProj + i * 16 + i * 4, 1.0f);
    for (uint32_t i = 0; i < 3; ++i) f32(shift + kUniformPostex + i * 16 + i * 4, 1.0f);
    for (uint32_t i = 0; i < 3; ++i) f32(shift + kUniformNrm + i * 16 + i * 4, 1.0f);
}

namespace {

// Blocks without a practical time limit. The map callbacks here are registered as WaitAnyOnly, so
// they run inside this call and their results can be read as soon as it returns.
void wait(WGPUFuture f) {
    WGPUFutureWaitInfo wi{f, 0};
    wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wi, UINT64_MAX);
}

// Creates a buffer and queues its contents. The size is rounded up to 16 bytes with a minimum of
// 16, so 20 bytes become 32 and empty data still gives a buffer that can be bound. The tail is
// zero filled. CopyDst is added to the usage because the queue write needs it. The caller owns the
// result.
WGPUBuffer buffer(WGPUDevice dev, const void* data, size_t size, WGPUBufferUsage usage) {
    const size_t padded = std::max<size_t>(16, (size + 15) / 16 * 16);
    WGPUBufferDescriptor d{};
    d.usage = usage | WGPUBufferUsage_CopyDst;
    d.size = padded;
    WGPUBuffer b = wgpuDeviceCreateBuffer(dev, &d);
    std::vector<uint8_t> bytes(padded, 0);
    if (size) std::memcpy(bytes.data(), data, size);
    wgpuQueueWriteBuffer(gfx::gpu::queue(), b, 0, bytes.data(), padded);
    return b;
}

// Shows the buffer to both stages, so one layout serves whichever stage of the generated module
// reads it.
WGPUBindGroupLayoutEntry buffer_entry(uint32_t binding, WGPUBufferBindingType type) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    e.buffer.type = type;
    return e;
}

}  // namespace

// Returns width * height * 4 bytes, or an empty vector on failure. There is no early return, which
// keeps the error scope balanced and lets the releases at the end cover failed renders too.
std::vector<uint8_t> render(const RenderJob& job, std::string* error, std::vector<float>* depth_out) {
    WGPUDevice dev = gfx::gpu::device();
    shader::GenerateOptions o;
    o.use_env_dump_dir = false;
    std::string text = shader::generate_wgsl(job.config, 0, -1, o);

    // Pushed before the module is compiled so that shader, layout, pipeline, bind group and
    // command errors all land in the one scope popped after the submit.
    wgpuDevicePushErrorScope(dev, WGPUErrorFilter_Validation);
    WGPUShaderModule module = wgsl_module(text);

    // The declaration in the text decides whether group 0 has two or three bindings. The same flag
    // sets the count in the layout and in the bind group, which must agree.
    const bool with_mask = text.find("var<storage, read> mbuf") != std::string::npos;
    const WGPUBindGroupLayoutEntry g0[] = {buffer_entry(0, WGPUBufferBindingType_ReadOnlyStorage),
                                           buffer_entry(1, WGPUBufferBindingType_ReadOnlyStorage),
                                           buffer_entry(2, WGPUBufferBindingType_ReadOnlyStorage)};
    const WGPUBindGroupLayoutEntry g1[] = {buffer_entry(0, WGPUBufferBindingType_Uniform)};
    std::vector<WGPUBindGroupLayoutEntry> g2;
    // Collects layout entries for the maps the module declares and skips the rest. The loop that
    // later fills the bind group repeats this test, and both must select the same maps or the
    // group will not match its layout.
    for (const RenderJob::TextureMap& t : job.textures) {
        if (text.find(fmt::format("var tex{}: texture_2d<f32>;", t.map)) == std::string::npos) continue;
        WGPUBindGroupLayoutEntry e[2] = {};
        // Each map takes a pair of bindings, texture first and sampler after it: map 3 uses 6 and
        // 7.
        e[0].binding = 2 * t.map;
        e[0].visibility = WGPUShaderStage_Fragment;
        e[0].texture.sampleType = WGPUTextureSampleType_Float;
        e[0].texture.viewDimension = WGPUTextureViewDimension_2D;
        e[1].binding = 2 * t.map + 1;
        e[1].visibility = WGPUShaderStage_Fragment;
        e[1].sampler.type = WGPUSamplerBindingType_Filtering;
        g2.push_back(e[0]), g2.push_back(e[1]);
    }
    WGPUBindGroupLayoutDescriptor ld0{nullptr, {}, with_mask ? 3u : 2u, g0}, ld1{nullptr, {}, 1, g1},
        ld2{nullptr, {}, g2.size(), g2.data()};
    // Groups 1 and 3 each hold a single uniform buffer at binding 0, so both are made from ld1.
    // Group 2 may have no entries but still needs a layout to keep group 3 at its index.
    WGPUBindGroupLayout layouts[4] = {
        wgpuDeviceCreateBindGroupLayout(dev, &ld0), wgpuDeviceCreateBindGroupLayout(dev, &ld1),
        wgpuDeviceCreateBindGroupLayout(dev, &ld2), wgpuDeviceCreateBindGroupLayout(dev, &ld1)};
    WGPUPipelineLayoutDescriptor pld{};
    pld.bindGroupLayoutCount = 4;
    pld.bindGroupLayouts = layouts;
    WGPUPipelineLayout pl = wgpuDeviceCreatePipelineLayout(dev, &pld);

    // No blend state is set, so the fragment output replaces the clear colour and reaches the
    // bytes unmixed.
    WGPUColorTargetState target{};
    target.format = WGPUTextureFormat_RGBA8Unorm;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fs{};
    fs.module = module;
    fs.entryPoint = webgpu::sv("fs_main");
    fs.targetCount = 1;
    fs.targets = &target;
    WGPURenderPipelineDescriptor pd{};
    pd.layout = pl;
    pd.vertex.module = module;
    pd.vertex.entryPoint = webgpu::sv("vs_main");
    pd.primitive.topology = job.strip ? WGPUPrimitiveTopology_TriangleStrip : WGPUPrimitiveTopology_TriangleList;
    pd.primitive.frontFace = WGPUFrontFace_CCW;
    pd.primitive.cullMode = WGPUCullMode_None;
    pd.multisample.count = 1;
    pd.multisample.mask = 0xFFFFFFFFu;
    pd.fragment = &fs;
    WGPUDepthStencilState ds{};
    ds.format = WGPUTextureFormat_Depth32Float;
    ds.depthWriteEnabled = WGPUOptionalBool_True;
    // With Always, each fragment stores its depth whatever is there already, so a later draw over
    // the same pixel wins even when it is farther away.
    ds.depthCompare = WGPUCompareFunction_Always;
    ds.stencilFront.compare = ds.stencilBack.compare = WGPUCompareFunction_Always;
    ds.stencilReadMask = ds.stencilWriteMask = 0;
    // The pipeline and the render pass must agree on having a depth attachment, so both are
    // switched by job.depth.
    if (job.depth) pd.depthStencil = &ds;
    WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(dev, &pd);

    WGPUBuffer vbuf = buffer(dev, job.vbuf.data(), job.vbuf.size(), WGPUBufferUsage_Storage);
    WGPUBuffer abuf = buffer(dev, job.abuf.data(), job.abuf.size(), WGPUBufferUsage_Storage);
    WGPUBuffer ubuf = buffer(dev, job.uniforms.bytes.data(), job.uniforms.bytes.size(), WGPUBufferUsage_Uniform);
    WGPUBuffer ibuf = buffer(dev, job.imm, sizeof job.imm, WGPUBufferUsage_Uniform);
    // Made even when the module has no such binding, which keeps the third entry of e0 valid; the
    // entry count then leaves it out.
    WGPUBuffer mbuf = buffer(dev, job.mbuf.data(), job.mbuf.size(), WGPUBufferUsage_Storage);
    const WGPUBindGroupEntry e0[] = {{nullptr, 0, vbuf, 0, WGPU_WHOLE_SIZE, nullptr, nullptr},
                                     {nullptr, 1, abuf, 0, WGPU_WHOLE_SIZE, nullptr, nullptr},
                                     {nullptr, 2, mbuf, 0, WGPU_WHOLE_SIZE, nullptr, nullptr}};
    const WGPUBindGroupEntry e1[] = {{nullptr, 0, ubuf, 0, WGPU_WHOLE_SIZE, nullptr, nullptr}};
    const WGPUBindGroupEntry e3[] = {{nullptr, 0, ibuf, 0, WGPU_WHOLE_SIZE, nullptr, nullptr}};
    // Remembers which job map belongs to which texture for the upload further down. The pointer
    // refers into job.textures, which stays unchanged during the call.
    struct Sampled {
        WGPUTexture texture;
        WGPUTextureView view;
        const RenderJob::TextureMap* source;
    };
    std::vector<Sampled> sampled;
    std::vector<WGPUBindGroupEntry> e2;
    WGPUSampler sampler = nullptr;
    {
        WGPUSamplerDescriptor sd{};
        // Clamping and nearest filtering return stored texels without mixing neighbours. One
        // sampler serves all maps.
        sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
        sd.magFilter = sd.minFilter = WGPUFilterMode_Nearest;
        sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
        sd.lodMaxClamp = 32.0f;
        sd.maxAnisotropy = 1;
        sampler = wgpuDeviceCreateSampler(dev, &sd);
    }
    for (const RenderJob::TextureMap& t : job.textures) {
        if (text.find(fmt::format("var tex{}: texture_2d<f32>;", t.map)) == std::string::npos) continue;
        WGPUTextureDescriptor d{};
        d.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
        d.dimension = WGPUTextureDimension_2D;
        d.size = {t.width, t.height, 1};
        d.format = WGPUTextureFormat_RGBA8Unorm;
        d.mipLevelCount = 1;
        d.sampleCount = 1;
        WGPUTexture tex = wgpuDeviceCreateTexture(dev, &d);
        WGPUTextureView view = wgpuTextureCreateView(tex, nullptr);
        sampled.push_back({tex, view, &t});
        e2.push_back({nullptr, 2 * t.map, nullptr, 0, 0, nullptr, view});
        e2.push_back({nullptr, 2 * t.map + 1, nullptr, 0, 0, sampler, nullptr});
    }
    WGPUBindGroupDescriptor bd0{nullptr, {}, layouts[0], with_mask ? 3u : 2u, e0}, bd1{nullptr, {}, layouts[1], 1, e1},
        bd2{nullptr, {}, layouts[2], e2.size(), e2.data()}, bd3{nullptr, {}, layouts[3], 1, e3};
    WGPUBindGroup groups[4] = {wgpuDeviceCreateBindGroup(dev, &bd0), wgpuDeviceCreateBindGroup(dev, &bd1),
                               wgpuDeviceCreateBindGroup(dev, &bd2), wgpuDeviceCreateBindGroup(dev, &bd3)};

    WGPUTextureDescriptor td{};
    td.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {job.width, job.height, 1};
    td.format = WGPUTextureFormat_RGBA8Unorm;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    WGPUTexture tex = wgpuDeviceCreateTexture(dev, &td);
    WGPUTextureView view = wgpuTextureCreateView(tex, nullptr);
    // Texture to buffer copies need rows that are a multiple of 256 bytes: a width of 64 gives
    // 256, a width of 65 needs 260 and gives 512. The padding is removed after mapping.
    const uint32_t row = (job.width * 4 + 255) / 256 * 256;
    WGPUBufferDescriptor rd{};
    rd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    rd.size = static_cast<uint64_t>(row) * job.height;
    WGPUBuffer readback = wgpuDeviceCreateBuffer(dev, &rd);

    WGPUTexture depth_tex = nullptr;
    WGPUTextureView depth_view = nullptr;
    WGPUBuffer depth_readback = nullptr;
    if (job.depth) {
        // Only the format differs from the colour target. A Depth32Float texel also takes 4 bytes,
        // so the row pitch and readback size computed for RGBA8 hold for depth as well.
        WGPUTextureDescriptor dd = td;
        dd.format = WGPUTextureFormat_Depth32Float;
        depth_tex = wgpuDeviceCreateTexture(dev, &dd);
        depth_view = wgpuTextureCreateView(depth_tex, nullptr);
        WGPUBufferDescriptor db = rd;
        depth_readback = wgpuDeviceCreateBuffer(dev, &db);
    }
    WGPUCommandEncoder enc = wgpuDeviceCreateCommandEncoder(dev, nullptr);
    std::vector<WGPUBuffer> staging;
    // The uploads are recorded ahead of the render pass in the same encoder, so the textures are
    // filled before the draw samples them.
    for (const Sampled& t : sampled) {
        // Rows padded to the copy alignment.
        const RenderJob::TextureMap& m = *t.source;
        const uint32_t pitch = (m.width * 4 + 255) / 256 * 256;
        std::vector<uint8_t> rows(static_cast<size_t>(pitch) * m.height, 0);
        // The job's texels are tightly packed, so source rows advance by width * 4 and destination
        // rows by the pitch. The map must supply width * height * 4 bytes. A map 3 pixels wide
        // copies 12 bytes into each 256-byte row.
        for (uint32_t y = 0; y < m.height; ++y)
            std::memcpy(&rows[y * pitch], &m.texels[static_cast<size_t>(y) * m.width * 4], m.width * 4);
        staging.push_back(buffer(dev, rows.data(), rows.size(), WGPUBufferUsage_CopySrc));
        WGPUTexelCopyBufferInfo src_info{{0, pitch, m.height}, staging.back()};
        WGPUTexelCopyTextureInfo dst{t.texture, 0, {0, 0, 0}, WGPUTextureAspect_All};
        const WGPUExtent3D extent{m.width, m.height, 1};
        wgpuCommandEncoderCopyBufferToTexture(enc, &src_info, &dst, &extent);
    }
    WGPURenderPassColorAttachment ca{};
    ca.view = view;
    // A 2D target must carry the undefined marker here; a zero would name slice 0 of a 3D texture.
    ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    ca.loadOp = WGPULoadOp_Clear;
    ca.storeOp = WGPUStoreOp_Store;
    // Dividing by 255 lets the unorm target turn the clear value back into the same byte.
    ca.clearValue = {job.clear[0] / 255.0, job.clear[1] / 255.0, job.clear[2] / 255.0, job.clear[3] / 255.0};
    WGPURenderPassDescriptor rp{};
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &ca;
    WGPURenderPassDepthStencilAttachment da{};
    da.view = depth_view;
    da.depthLoadOp = WGPULoadOp_Clear;
    da.depthStoreOp = WGPUStoreOp_Store;
    // Since the depth test passes everywhere, this value remains only in pixels the draw did not
    // touch.
    da.depthClearValue = 0.0f;
    if (job.depth) rp.depthStencilAttachment = &da;
    WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(enc, &rp);
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    for (uint32_t g = 0; g < 4; ++g) wgpuRenderPassEncoderSetBindGroup(pass, g, groups[g], 0, nullptr);
    // No vertex buffer is set, because the module fetches vertex data from the storage buffers in
    // group 0.
    wgpuRenderPassEncoderDraw(pass, job.vertex_count, job.instance_count, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
    wgpuRenderPassEncoderRelease(pass);
    WGPUTexelCopyTextureInfo from{tex, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUTexelCopyBufferInfo to{{0, row, job.height}, readback};
    const WGPUExtent3D size{job.width, job.height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(enc, &from, &to, &size);
    if (job.depth) {
        WGPUTexelCopyTextureInfo dfrom{depth_tex, 0, {0, 0, 0}, WGPUTextureAspect_DepthOnly};
        WGPUTexelCopyBufferInfo dto{{0, row, job.height}, depth_readback};
        wgpuCommandEncoderCopyTextureToBuffer(enc, &dfrom, &dto, &size);
    }
    WGPUCommandBuffer cmd = wgpuCommandEncoderFinish(enc, nullptr);
    wgpuQueueSubmit(gfx::gpu::queue(), 1, &cmd);
    wgpuCommandBufferRelease(cmd);
    wgpuCommandEncoderRelease(enc);
    // Popped after the submit so that errors raised while recording, finishing or submitting are
    // included.
    const ScopeAnswer scope = pop_error_scope();

    std::vector<uint8_t> pixels;
    bool mapped = false;
    if (!scope.error) {
        // The callback cannot capture, so it reports through the user data pointer. That pointer
        // refers to a local, which is fine because the wait ends before the local goes out of
        // scope.
        wait(wgpuBufferMapAsync(readback, WGPUMapMode_Read, 0, rd.size,
                                {nullptr, WGPUCallbackMode_WaitAnyOnly,
                                 [](WGPUMapAsyncStatus st, WGPUStringView, void* ud, void*) {
                                     *static_cast<bool*>(ud) = st == WGPUMapAsyncStatus_Success;
                                 },
                                 &mapped, nullptr}));
        if (mapped) {
            const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(readback, 0, rd.size));
            // Keeps the first width * 4 bytes of each row and drops the alignment padding.
            for (uint32_t y = 0; y < job.height; ++y)
                pixels.insert(pixels.end(), p + y * row, p + y * row + job.width * 4);
            wgpuBufferUnmap(readback);
        }
        // Depth is read only after the colour readback worked. Otherwise depth_out keeps what the
        // caller had in it.
        if (mapped && job.depth && depth_out) {
            bool depth_mapped = false;
            wait(wgpuBufferMapAsync(depth_readback, WGPUMapMode_Read, 0, rd.size,
                                    {nullptr, WGPUCallbackMode_WaitAnyOnly,
                                     [](WGPUMapAsyncStatus st, WGPUStringView, void* ud, void*) {
                                         *static_cast<bool*>(ud) = st == WGPUMapAsyncStatus_Success;
                                     },
                                     &depth_mapped, nullptr}));
            if (depth_mapped) {
                const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(depth_readback, 0, rd.size));
                depth_out->assign(static_cast<size_t>(job.width) * job.height, 0.0f);
                // Each row holds width floats at the start of a padded row, so source and
                // destination advance at different rates.
                for (uint32_t y = 0; y < job.height; ++y)
                    std::memcpy(&(*depth_out)[y * job.width], p + y * row, job.width * 4);
                wgpuBufferUnmap(depth_readback);
            }
        }
    }
    // A validation message takes precedence over a failed mapping, and success clears whatever
    // string the caller passed.
    if (error) *error = scope.error ? scope.message : mapped ? "" : "readback failed";
    // Success and failure both come through here. Only the depth objects can be null by design,
    // when the job asks for no depth, so only they are tested.
    wgpuBufferRelease(readback);
    if (depth_readback) wgpuBufferRelease(depth_readback);
    if (depth_view) wgpuTextureViewRelease(depth_view);
    if (depth_tex) wgpuTextureRelease(depth_tex);
    wgpuTextureViewRelease(view);
    wgpuTextureRelease(tex);
    for (WGPUBindGroup g : groups) wgpuBindGroupRelease(g);
    for (WGPUBuffer b : staging) wgpuBufferRelease(b);
    for (const Sampled& t : sampled) wgpuTextureViewRelease(t.view), wgpuTextureRelease(t.texture);
    wgpuSamplerRelease(sampler);
    for (WGPUBuffer b : {vbuf, abuf, mbuf, ubuf, ibuf}) wgpuBufferRelease(b);
    wgpuRenderPipelineRelease(pipeline);
    wgpuPipelineLayoutRelease(pl);
    for (WGPUBindGroupLayout l : layouts) wgpuBindGroupLayoutRelease(l);
    wgpuShaderModuleRelease(module);
    return pixels;
}

}  // namespace prism::test
