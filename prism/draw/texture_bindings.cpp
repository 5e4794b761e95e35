/*
 * Keeps the texture and sampler set for each GX map and turns them into bind group 2, next to the
 * pipeline layout that GX pipelines share. initialize_bindings makes the layouts and placeholders,
 * set_texture_binding records what a map holds, and texture_bind_group builds a group for the maps
 * a draw uses. One mutex guards both the objects and the bindings, so calls may come from
 * different threads.
 */
#include "prism/draw/texture_bindings.h"

#include <array>
#include <mutex>

#include "prism/base/log.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/pipeline/draw_immediates.h"
#include "prism/webgpu/names.h"

namespace prism::draw {
namespace {

const LogModule kLog{"prism::gx"};

// The handle keeps the texture alive until the map is set again or the bindings are reset.
struct Binding {
    texture::TextureHandle texture;
    WGPUSamplerDescriptor sampler{};
};

// Each member owns its reference, so assigning an empty Objects releases the whole set at once.
struct Objects {
    webgpu::Ref<WGPUBindGroupLayout> texture_layout;
    webgpu::Ref<WGPUBindGroup> empty_group;
    webgpu::Ref<WGPUTexture> placeholder;
    webgpu::Ref<WGPUTextureView> placeholder_view;
    webgpu::Ref<WGPUSampler> default_sampler;
    webgpu::Ref<WGPUPipelineLayout> pipeline_layout;
};

// Guards g_objects and g_bindings. It is not recursive, so code that holds it must read g_objects
// directly and not call the accessors below.
std::mutex g_mu;
Objects g_objects;
std::array<Binding, kTextureMaps> g_bindings;

WGPUSamplerDescriptor default_sampler_descriptor() {
    WGPUSamplerDescriptor d{};
    d.label = webgpu::sv("GX Default Sampler");
    d.addressModeU = d.addressModeV = d.addressModeW = WGPUAddressMode_ClampToEdge;
    d.magFilter = d.minFilter = WGPUFilterMode_Nearest;
    d.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    d.lodMinClamp = 0.0f;
    d.lodMaxClamp = 32.0f;
    d.maxAnisotropy = 1;
    return d;
}

// The descriptor points into `e`, so the array has to outlive the descriptor's use. The caller
// sets the label.
WGPUBindGroupDescriptor group_descriptor(const Objects& o, std::array<WGPUBindGroupEntry, 2 * kTextureMaps>& e) {
    WGPUBindGroupDescriptor d{};
    d.layout = o.texture_layout;
    d.entryCount = e.size();
    d.entries = e.data();
    return d;
}

}  // namespace

bool initialize_bindings() {
    std::lock_guard lock(g_mu);
    // A repeated call starts from nothing, but leaves the textures already set on the maps in
    // place.
    g_objects = Objects{};
    Objects& o = g_objects;
    WGPUDevice dev = gfx::gpu::device();

    // Two entries per map: map 3, for example, takes binding 6 for its texture and 7 for its
    // sampler. The bind groups below must use the same numbering.
    std::array<WGPUBindGroupLayoutEntry, 2 * kTextureMaps> le{};
    for (uint32_t n = 0; n < kTextureMaps; ++n) {
        WGPUBindGroupLayoutEntry& t = le[2 * n];
        t.binding = 2 * n;
        t.visibility = WGPUShaderStage_Fragment;
        t.texture.sampleType = WGPUTextureSampleType_Float;
        t.texture.viewDimension = WGPUTextureViewDimension_2D;
        WGPUBindGroupLayoutEntry& s = le[2 * n + 1];
        s.binding = 2 * n + 1;
        s.visibility = WGPUShaderStage_Fragment;
        s.sampler.type = WGPUSamplerBindingType_Filtering;
    }
    WGPUBindGroupLayoutDescriptor ld{};
    ld.label = webgpu::sv("GX Texture Bind Group Layout");
    ld.entryCount = le.size();
    ld.entries = le.data();
    o.texture_layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(dev, &ld));

    WGPUTextureDescriptor td{};
    td.label = webgpu::sv("GX Placeholder Texture");
    // CopyDst is needed for the queue write that fills the single texel below.
    td.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {1, 1, 1};
    td.format = WGPUTextureFormat_RGBA8Unorm;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    o.placeholder = webgpu::adopt(wgpuDeviceCreateTexture(dev, &td));
    if (o.placeholder) {
        // Transparent black, so a map without a texture samples as zero in all four channels.
        const uint8_t black[4] = {0, 0, 0, 0};
        WGPUTexelCopyTextureInfo dst{o.placeholder, 0, {0, 0, 0}, WGPUTextureAspect_All};
        WGPUTexelCopyBufferLayout src{0, 4, 1};
        const WGPUExtent3D one{1, 1, 1};
        wgpuQueueWriteTexture(gfx::gpu::queue(), &dst, black, sizeof black, &src, &one);
        o.placeholder_view = webgpu::adopt(wgpuTextureCreateView(o.placeholder, nullptr));
    }
    const WGPUSamplerDescriptor sd = default_sampler_descriptor();
    o.default_sampler = webgpu::adopt(wgpuDeviceCreateSampler(dev, &sd));

    if (o.texture_layout && o.placeholder_view && o.default_sampler) {
        std::array<WGPUBindGroupEntry, 2 * kTextureMaps> e{};
        for (uint32_t n = 0; n < kTextureMaps; ++n) {
            e[2 * n].binding = 2 * n;
            e[2 * n].textureView = o.placeholder_view;
            e[2 * n + 1].binding = 2 * n + 1;
            e[2 * n + 1].sampler = o.default_sampler;
        }
        WGPUBindGroupDescriptor gd = group_descriptor(o, e);
        gd.label = webgpu::sv("GX Empty Texture Bind Group");
        o.empty_group = webgpu::adopt(wgpuDeviceCreateBindGroup(dev, &gd));
    }

    const gfx::SharedResources& shared = gfx::shared_resources();
    // The position in this array is the group index the shaders use, so the order cannot change on
    // its own.
    const WGPUBindGroupLayout groups[4] = {shared.static_layout, shared.uniform_layout, o.texture_layout,
                                           pipeline::draw_immediates_layout()};
    bool all = o.empty_group != nullptr;
    // A single missing layout leaves pipeline_layout null, which the test below turns into a
    // failed initialization.
    for (WGPUBindGroupLayout g : groups) all = all && g != nullptr;
    if (all) {
        WGPUPipelineLayoutDescriptor pd{};
        pd.label = webgpu::sv("GX Pipeline Layout");
        pd.bindGroupLayoutCount = 4;
        pd.bindGroupLayouts = groups;
        o.pipeline_layout = webgpu::adopt(wgpuDeviceCreatePipelineLayout(dev, &pd));
    }
    if (!o.pipeline_layout) {
        log_report(kLog, kLogError, "GX Pipeline Layout could not be created");
        // Drops whatever was made, so no accessor hands out part of a set after a failure.
        o = Objects{};
        return false;
    }
    return true;
}

void shutdown_bindings() {
    std::lock_guard lock(g_mu);
    for (Binding& b : g_bindings) b = Binding{};
    g_objects = Objects{};
}

bool bindings_initialized() {
    std::lock_guard lock(g_mu);
    return g_objects.pipeline_layout != nullptr;
}

// The object keeps its own reference, so the handle returned here should not be used past
// shutdown_bindings or another initialization.
WGPUBindGroupLayout texture_bind_group_layout() {
    std::lock_guard lock(g_mu);
    return g_objects.texture_layout;
}

WGPUBindGroup empty_texture_bind_group() {
    std::lock_guard lock(g_mu);
    return g_objects.empty_group;
}

WGPUPipelineLayout pipeline_layout() {
    std::lock_guard lock(g_mu);
    return g_objects.pipeline_layout;
}

void set_texture_binding(uint32_t map, texture::TextureHandle texture, const WGPUSamplerDescriptor& sampler) {
    if (map >= kTextureMaps) {
        log_report(kLog, kLogError, "texture binding for map {} ignored", map);
        return;
    }
    std::lock_guard lock(g_mu);
    g_bindings[map].texture = std::move(texture);
    g_bindings[map].sampler = sampler;
}

void reset_texture_bindings() {
    std::lock_guard lock(g_mu);
    for (Binding& b : g_bindings) b = Binding{};
}

uint64_t texture_bind_group(const command_processor::UniformLayout& layout) {
    // Direct and indirect lookups share the eight maps: masks 0x01 and 0x04 give 0x05, so maps 0
    // and 2 are filled in.
    const uint32_t used = (layout.tex_maps | layout.ind_tex_maps) & 0xFFu;
    if (used == 0) return 0;
    // Held to the end, so no binding can change between reading its view and making the group from
    // it.
    std::lock_guard lock(g_mu);
    const Objects& o = g_objects;
    if (!o.texture_layout) return 0;
    std::array<WGPUBindGroupEntry, 2 * kTextureMaps> e{};
    // The entries hold plain handles, so the references live outside the loop, until the group has
    // been made.
    webgpu::Ref<WGPUSampler> samplers[kTextureMaps];
    for (uint32_t n = 0; n < kTextureMaps; ++n) {
        const Binding& b = g_bindings[n];
        const bool bound = (used & (1u << n)) && b.texture && b.texture->view;
        e[2 * n].binding = 2 * n;
        e[2 * n + 1].binding = 2 * n + 1;
        if (bound) samplers[n] = gfx::cached_sampler(b.sampler);
        // View and sampler fall back together: if no sampler could be made, the map reads the
        // placeholder and not its texture. Unused maps still need entries, because the layout
        // names all sixteen bindings.
        e[2 * n].textureView = bound && samplers[n] ? b.texture->view : o.placeholder_view;
        e[2 * n + 1].sampler = bound && samplers[n] ? samplers[n] : o.default_sampler;
    }
    WGPUBindGroupDescriptor gd = group_descriptor(o, e);
    gd.label = webgpu::sv("GX Texture Bind Group");
    return gfx::cached_bind_group(gd);
}

}  // namespace prism::draw
