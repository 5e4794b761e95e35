/*
 * Builds, caches and hands out the pipelines, layouts, samplers, placeholder textures and named
 * targets that full-screen effect passes draw with, all held in one process-wide record behind a
 * recursive mutex. build_fx_pipelines has to run first: it compiles the shader module the
 * pipelines are made from, and before that the pipeline getters return null. The less common
 * pipelines are made on first request, each with its own rule for retrying after a failure. A pass
 * with one colour target then combines a pipeline, a bind group and a target view in
 * run_fullscreen_pass. Pipelines returned as raw handles are borrowed from the record, so
 * release_fx_resources ends their use and the next build starts from nothing.
 */
#include "prism/enhanced/fx_resources.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "prism/base/log.h"
#include "prism/enhanced/fx_source.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/webgpu/names.h"

namespace prism::enhanced {
namespace {

using webgpu::sv;

const LogModule kLog{"prism::enhanced"};

// The order matters: is_beam and beam_pipelines_built find the two beam passes by position, at
// indices 6 and 7. An entry inserted before them shifts those positions, and one appended at the
// end is counted as a beam pass.
constexpr const char* kCoreEntries[] = {"fs_bright", "fs_down",   "fs_up",   "fs_vol",
                                        "fs_ao",     "fs_aoblur", "fs_beam", "fs_beamblur"};
constexpr size_t kCoreCount = sizeof(kCoreEntries) / sizeof(kCoreEntries[0]);

struct Resources {
    // Recursive because locked functions call each other: build_fx_pipelines reaches ensure_target
    // and make_fx_pipeline, and create_target_if_missing calls named_target, each of which locks
    // again on the same thread.
    std::recursive_mutex mutex;
    // Says that a build was attempted, not that it succeeded; the outcome is in `failed`.
    bool built = false;
    // Covers the non-beam core pipelines and what they depend on. Once set, the lazy, shadow,
    // tile-flag, glow and composite getters return null until release_fx_resources clears it.
    bool failed = false;
    webgpu::Ref<WGPUShaderModule> module;
    webgpu::Ref<WGPUBindGroupLayout> layout;
    webgpu::Ref<WGPUPipelineLayout> pipeline_layout;
    webgpu::Ref<WGPUSampler> sampler;
    EnhancedTarget dummy, dummy_depth;
    // Parallel to kCoreEntries: core[i] is built from the entry point kCoreEntries[i], and is null
    // when that one failed.
    webgpu::Ref<WGPURenderPipeline> core[kCoreCount];
    webgpu::Ref<WGPURenderPipeline> composite;
    // Together with composite_samples, the key `composite` was last built for. The starting sample
    // count of 0 never matches a request, because composite_pipeline raises 0 to 1, so the first
    // call builds.
    WGPUTextureFormat composite_format = WGPUTextureFormat_Undefined;
    uint32_t composite_samples = 0;
    // Each record is its own heap object, so references from named_target survive the adding of
    // other names; they end when release_fx_resources clears the map.
    std::map<std::string, std::unique_ptr<EnhancedTarget>> targets;
    struct Lazy {
        // Tells a failed build from one not yet attempted, as both leave `pipeline` null.
        bool tried = false;
        webgpu::Ref<WGPURenderPipeline> pipeline;
    };
    std::map<std::pair<std::string, WGPUTextureFormat>, Lazy> lazy;
    bool shadow_tried = false;
    webgpu::Ref<WGPUBindGroupLayout> shadow_layout;
    webgpu::Ref<WGPUSampler> compare_sampler;
    webgpu::Ref<WGPURenderPipeline> shadow_pipeline;
    webgpu::Ref<WGPUBindGroupLayout> tile_layout;
    webgpu::Ref<WGPUSampler> point_sampler;
    webgpu::Ref<WGPURenderPipeline> tile_pipeline;
    webgpu::Ref<WGPURenderPipeline> glow_depth;
    WGPUTextureFormat glow_depth_format = WGPUTextureFormat_Undefined;
};

Resources& res() {
    // Never deleted, so no destructor drops the GPU references at exit; release_fx_resources has
    // to do that while the device still exists.
    static Resources* r = new Resources;  // outlives the workers at exit
    return *r;
}

std::atomic<bool> g_started{false};

// A layout entry must describe exactly one kind of resource. The zeroed buffer, sampler and
// storage parts stay unset, which leaves this a sampled 2D texture seen by the fragment stage.
WGPUBindGroupLayoutEntry texture_entry(uint32_t binding, WGPUTextureSampleType type) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = WGPUShaderStage_Fragment;
    e.texture.sampleType = type;
    e.texture.viewDimension = WGPUTextureViewDimension_2D;
    return e;
}

// A full-screen triangle of the FX module: vs_main, then `entry` into
// `targets`, no culling.
webgpu::Ref<WGPURenderPipeline> fullscreen_pipeline(const Resources& r, WGPUPipelineLayout layout, const char* label,
                                                    const char* entry, const WGPUColorTargetState* targets,
                                                    uint32_t count, uint32_t samples = 1) {
    // The descriptors can live on the stack because WebGPU reads them during the create call.
    // Callers hold the mutex and have checked that r.module exists.
    WGPUFragmentState fs{};
    fs.module = r.module;
    fs.entryPoint = sv(entry);
    fs.targetCount = count;
    fs.targets = targets;
    WGPURenderPipelineDescriptor rd{};
    rd.label = sv(label);
    rd.layout = layout;
    rd.vertex.module = r.module;
    rd.vertex.entryPoint = sv("vs_main");
    rd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    rd.primitive.frontFace = WGPUFrontFace_CCW;
    rd.primitive.cullMode = WGPUCullMode_None;
    rd.multisample.count = samples ? samples : 1;
    rd.multisample.mask = 0xFFFFFFFFu;
    rd.fragment = &fs;
    return webgpu::adopt(wgpuDeviceCreateRenderPipeline(gfx::gpu::device(), &rd));
}

// Runs inside the validation scope opened by build_fx_pipelines. The result covers null handles
// only; an object that is invalid but not null shows up in that scope's answer instead.
bool make_layouts(Resources& r) {
    WGPUBindGroupLayoutEntry e[6]{};
    e[0].binding = 0;
    e[0].visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    e[0].buffer.type = WGPUBufferBindingType_Uniform;
    // With a minimum size declared, a smaller uniform range is rejected when the bind group is
    // created rather than at draw time.
    e[0].buffer.minBindingSize = kFxBlockBytes;
    e[1].binding = 1;
    e[1].visibility = WGPUShaderStage_Fragment;
    e[1].sampler.type = WGPUSamplerBindingType_Filtering;
    e[2] = texture_entry(2, WGPUTextureSampleType_Float);
    e[3] = texture_entry(3, WGPUTextureSampleType_Float);
    e[4] = texture_entry(4, WGPUTextureSampleType_Float);
    // Unfilterable because this slot takes R32Float views such as dummy_depth, a format that is
    // not filterable without an optional device feature. The shader therefore cannot sample it
    // through the linear sampler at binding 1.
    e[5] = texture_entry(5, WGPUTextureSampleType_UnfilterableFloat);
    WGPUBindGroupLayoutDescriptor bd{};
    bd.label = sv("Enhanced FX");
    bd.entryCount = 6;
    bd.entries = e;
    WGPUDevice dev = gfx::gpu::device();
    r.layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(dev, &bd));
    // The descriptor wants a pointer to an array of raw handles, so the handle is copied out of
    // its Ref into a local whose address can be taken.
    WGPUBindGroupLayout bgl = r.layout;
    WGPUPipelineLayoutDescriptor pd{};
    pd.label = sv("Enhanced FX");
    pd.bindGroupLayoutCount = 1;
    pd.bindGroupLayouts = &bgl;
    r.pipeline_layout = webgpu::adopt(wgpuDeviceCreatePipelineLayout(dev, &pd));
    WGPUSamplerDescriptor sd{};
    sd.label = sv("Enhanced FX linear");
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMinClamp = 0.0f;
    sd.lodMaxClamp = 32.0f;
    sd.maxAnisotropy = 1;
    r.sampler = webgpu::adopt(wgpuDeviceCreateSampler(dev, &sd));
    // The placeholders are cleared to zero at creation (WebGPU's lazy clear).
    ensure_target(r.dummy, 1, 1, WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_TextureBinding, "Enhanced dummy");
    ensure_target(r.dummy_depth, 1, 1, WGPUTextureFormat_R32Float, WGPUTextureUsage_TextureBinding,
                  "Enhanced dummy depth");
    return r.layout && r.pipeline_layout && r.sampler && r.dummy.view && r.dummy_depth.view;
}

// Creates one pipeline inside its own validation scope: an invalid object
// counts as missing.
webgpu::Ref<WGPURenderPipeline> checked_pipeline(const char* entry, WGPUTextureFormat format, uint32_t samples,
                                                 const WGPUBlendState* blend, WGPUColorWriteMask mask) {
    // Scopes form a stack on the device, so each push needs its pop on every path; the pop comes
    // before the early return for that reason. make_fx_pipeline opens no scope itself, so its
    // direct callers get no such check.
    wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
    auto p = make_fx_pipeline(entry, format, samples, blend, mask);
    const gfx::gpu::ScopeAnswer answer = gfx::gpu::pop_error_scope();
    if (answer.error) {
        // Returning an empty Ref drops `p`, which may be a non-null handle to an invalid pipeline.
        // Callers can then treat a plain null test as the whole check.
        log_report(kLog, kLogError, "{}: {}", entry, answer.message);
        return {};
    }
    return p;
}

bool is_beam(size_t i) { return i >= 6; }

}  // namespace

// Later calls return the stored outcome without touching the device. A failure of the beam passes
// alone still gives true, so callers needing those ask beam_pipelines_built as well.
bool build_fx_pipelines() {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    if (r.built) return !r.failed;
    // Set before any work, so a missing device or a failed compile is also remembered and not
    // retried on the next call.
    r.built = true;
    if (!gfx::gpu::device()) {
        r.failed = true;
        return false;
    }
    // WebGPU reports invalid shaders and layouts through the error scope and may still return
    // non-null objects, so null tests alone would miss them. One scope covers the module and the
    // layouts together.
    wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
    const std::string code = fx_source();
    r.module = gfx::gpu::make_module("Enhanced lighting effects", code.c_str());
    const bool layouts = make_layouts(r);
    const gfx::gpu::ScopeAnswer answer = gfx::gpu::pop_error_scope();
    if (answer.error || !layouts) {
        log_report(kLog, kLogError, "Enhanced lighting effects: {}", answer.message);
        // Dropping the module is what stops the rest: the loop below skips each pipeline, both
        // flags turn false and the build ends as failed.
        r.module.reset();
    }
    WGPUBlendState add{};
    // Source and destination are both weighted by one, so fs_up adds to what the target holds: 0.2
    // drawn over 0.3 gives 0.5. This has an effect only when the pass loads its target instead of
    // clearing it.
    add.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One};
    add.alpha = add.color;
    for (size_t i = 0; i < kCoreCount; ++i) {
        r.core[i].reset();
        if (!r.module) continue;
        const bool up = std::string(kCoreEntries[i]) == "fs_up";
        r.core[i] = checked_pipeline(kCoreEntries[i], WGPUTextureFormat_RGBA16Float, 1, up ? &add : nullptr,
                                     WGPUColorWriteMask_All);
    }
    bool beam_ok = true, core_ok = true;
    // The conditional picks which flag to update, so each pipeline counts towards one group. If
    // fs_beam at index 6 is null, beam_ok turns false while core_ok stays true, and the function
    // still returns true.
    for (size_t i = 0; i < kCoreCount; ++i) (is_beam(i) ? beam_ok : core_ok) &= static_cast<bool>(r.core[i]);
    if (!beam_ok) log_report(kLog, kLogError, "Realistic flashlight pass failed to build");
    if (!core_ok) {
        log_report(kLog, kLogError, "Enhanced lighting effects failed to build; screen-space effects disabled");
        r.failed = true;
    }
    return !r.failed;
}

// Starts no build: the answer is false until build_fx_pipelines has run.
bool beam_pipelines_built() {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    return r.core[6] && r.core[7];
}

// Compares text, not pointers, so any string with the right characters matches. `failed` is not
// consulted: a core pipeline that was built is returned even if another one failed.
WGPURenderPipeline fx_pipeline(const char* entry) {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    for (size_t i = 0; i < kCoreCount; ++i)
        if (std::string(kCoreEntries[i]) == entry) return r.core[i].get();
    return nullptr;
}

WGPURenderPipeline lazy_fx_pipeline(const char* entry, WGPUTextureFormat format) {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    // Tested before the map is touched, so a call made before the core build does not use up the
    // single attempt for this key.
    if (!r.module || r.failed) return nullptr;
    // The key includes the format because a pipeline is tied to its target format; the same entry
    // point for two formats gives two pipelines, each with its own attempt. Indexing inserts an
    // untried record for a new key.
    Resources::Lazy& l = r.lazy[{entry, format}];
    if (!l.tried) {
        l.tried = true;
        l.pipeline = checked_pipeline(entry, format, 1, nullptr, WGPUColorWriteMask_All);
        if (!l.pipeline) log_report(kLog, kLogError, "{} failed to build", entry);
    }
    return l.pipeline.get();
}

namespace {
// Called once per build, under the lock, by shadow_map_pipeline. The layout it stores stays in
// place even if the pipeline fails, so make_shadow_map_bind_group tests the layout and not the
// pipeline.
bool make_shadow_map_pipeline(Resources& r) {
    WGPUDevice dev = gfx::gpu::device();
    WGPUBindGroupLayoutEntry e[6]{};
    e[0].binding = 0;
    e[0].visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    e[0].buffer.type = WGPUBufferBindingType_Uniform;
    e[0].buffer.minBindingSize = kFxBlockBytes;
    // Array positions and binding numbers differ here: the slots are 0, 3, 5, 6, 7 and 8. Those
    // numbers have to agree with the shader and with make_shadow_map_bind_group.
    e[1] = texture_entry(3, WGPUTextureSampleType_Float);
    e[2] = texture_entry(5, WGPUTextureSampleType_UnfilterableFloat);
    e[3] = texture_entry(6, WGPUTextureSampleType_Depth);
    e[4].binding = 7;
    e[4].visibility = WGPUShaderStage_Fragment;
    e[4].sampler.type = WGPUSamplerBindingType_Comparison;
    e[5].binding = 8;
    e[5].visibility = WGPUShaderStage_Fragment;
    e[5].buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
    WGPUBindGroupLayoutDescriptor bd{};
    bd.label = sv("Enhanced shadow maps");
    bd.entryCount = 6;
    bd.entries = e;
    r.shadow_layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(dev, &bd));
    WGPUBindGroupLayout bgl = r.shadow_layout;
    WGPUPipelineLayoutDescriptor pd{};
    pd.label = sv("Enhanced shadow maps");
    pd.bindGroupLayoutCount = 1;
    pd.bindGroupLayouts = &bgl;
    auto layout = webgpu::adopt(wgpuDeviceCreatePipelineLayout(dev, &pd));
    WGPUSamplerDescriptor sd{};
    sd.label = sv("Enhanced shadow map compare");
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMaxClamp = 32.0f;
    // The sampler returns 1 where the reference is at least the stored depth: reference 0.6
    // against a stored 0.5 passes, 0.4 does not. Linear filtering lets neighbouring results blend
    // into values between 0 and 1.
    sd.compare = WGPUCompareFunction_GreaterEqual;
    sd.maxAnisotropy = 1;
    r.compare_sampler = webgpu::adopt(wgpuDeviceCreateSampler(dev, &sd));
    // One state for each colour output of the pass; a render pass using this pipeline must have
    // four attachments of this same format.
    WGPUColorTargetState targets[4]{};
    for (auto& t : targets) {
        t.format = WGPUTextureFormat_RGBA8Unorm;
        t.writeMask = WGPUColorWriteMask_All;
    }
    wgpuDevicePushErrorScope(dev, WGPUErrorFilter_Validation);
    gfx::gpu::CreateTimer timer = gfx::gpu::begin_create_timer("pipeline Enhanced shadow-map mask");
    r.shadow_pipeline = fullscreen_pipeline(r, layout, "Enhanced shadow-map mask", "fs_xlcube", targets, 4);
    gfx::gpu::end_create_timer(timer);
    const gfx::gpu::ScopeAnswer answer = gfx::gpu::pop_error_scope();
    if (answer.error) {
        log_report(kLog, kLogError, "Shadow-map mask pipeline failed to build: {}", answer.message);
        r.shadow_pipeline.reset();
    }
    return static_cast<bool>(r.shadow_pipeline);
}

// May run many times, since tile_flag_pipeline calls it again while the pipeline is null. The
// layout and sampler from the first attempt are kept, and the pipeline layout and pipeline are
// made afresh.
bool make_tile_flag_pipeline(Resources& r) {
    WGPUDevice dev = gfx::gpu::device();
    if (!r.tile_layout) {
        WGPUBindGroupLayoutEntry e[3]{};
        e[0] = texture_entry(5, WGPUTextureSampleType_UnfilterableFloat);
        e[1] = texture_entry(9, WGPUTextureSampleType_UnfilterableFloat);
        e[2].binding = 10;
        e[2].visibility = WGPUShaderStage_Fragment;
        // Both textures are declared unfilterable, and WebGPU accepts only a non-filtering sampler
        // with those, hence the nearest filters below.
        e[2].sampler.type = WGPUSamplerBindingType_NonFiltering;
        WGPUBindGroupLayoutDescriptor bd{};
        bd.label = sv("Enhanced mask tile flags");
        bd.entryCount = 3;
        bd.entries = e;
        r.tile_layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(dev, &bd));
        WGPUSamplerDescriptor sd{};
        sd.label = sv("Enhanced mask tile flags");
        sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
        sd.magFilter = sd.minFilter = WGPUFilterMode_Nearest;
        sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
        sd.lodMaxClamp = 32.0f;
        sd.maxAnisotropy = 1;
        r.point_sampler = webgpu::adopt(wgpuDeviceCreateSampler(dev, &sd));
    }
    WGPUBindGroupLayout bgl = r.tile_layout;
    WGPUPipelineLayoutDescriptor pd{};
    pd.label = sv("Enhanced mask tile flags");
    pd.bindGroupLayoutCount = 1;
    pd.bindGroupLayouts = &bgl;
    auto layout = webgpu::adopt(wgpuDeviceCreatePipelineLayout(dev, &pd));
    WGPUColorTargetState target{};
    target.format = WGPUTextureFormat_R8Unorm;
    target.writeMask = WGPUColorWriteMask_All;
    wgpuDevicePushErrorScope(dev, WGPUErrorFilter_Validation);
    gfx::gpu::CreateTimer timer = gfx::gpu::begin_create_timer("pipeline Enhanced mask tile flags");
    r.tile_pipeline = fullscreen_pipeline(r, layout, "Enhanced mask tile flags", "fs_dirty", &target, 1);
    gfx::gpu::end_create_timer(timer);
    const gfx::gpu::ScopeAnswer answer = gfx::gpu::pop_error_scope();
    if (answer.error || !r.tile_pipeline) {
        log_report(kLog, kLogError, "Enhanced mask tile-flag pass failed to build: {}", answer.message);
        r.tile_pipeline.reset();
    }
    return static_cast<bool>(r.tile_pipeline);
}
}  // namespace

WGPURenderPipeline glow_depth_pipeline(WGPUTextureFormat depth_format) {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    if (!r.module || r.failed || !r.pipeline_layout) return nullptr;
    // The cache holds one format at a time, so alternating between two formats rebuilds on each
    // change. After a failure the handle is null, so this test falls through and the build is
    // tried again even for the same format.
    if (r.glow_depth && r.glow_depth_format == depth_format) return r.glow_depth.get();
    r.glow_depth.reset();
    r.glow_depth_format = depth_format;
    WGPUDepthStencilState ds{};
    ds.format = depth_format;
    ds.depthWriteEnabled = WGPUOptionalBool_True;
    // Always lets each fragment replace the stored depth whatever it was; the depth test still has
    // to be configured this way for the write to happen.
    ds.depthCompare = WGPUCompareFunction_Always;
    constexpr uint32_t kStencilKeep = 1;
    // Keep for every outcome leaves stencil contents alone. These are also the default values,
    // which WebGPU requires when the depth format has no stencil part.
    ds.stencilFront = ds.stencilBack = {WGPUCompareFunction_Always, kStencilKeep, kStencilKeep, kStencilKeep};
    ds.stencilReadMask = ds.stencilWriteMask = 0xFFFFFFFFu;
    // No colour targets are set: the pass has depth as its sole output, so it needs a render pass
    // with a depth attachment and cannot go through run_fullscreen_pass.
    WGPUFragmentState fs{};
    fs.module = r.module;
    fs.entryPoint = sv("fs_glowdepth");
    WGPURenderPipelineDescriptor rd{};
    rd.label = sv("Enhanced glow depth");
    rd.layout = r.pipeline_layout;
    rd.vertex.module = r.module;
    rd.vertex.entryPoint = sv("vs_main");
    rd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    rd.primitive.frontFace = WGPUFrontFace_CCW;
    rd.primitive.cullMode = WGPUCullMode_None;
    rd.depthStencil = &ds;
    rd.multisample.count = 1;
    rd.multisample.mask = 0xFFFFFFFFu;
    rd.fragment = &fs;
    WGPUDevice dev = gfx::gpu::device();
    wgpuDevicePushErrorScope(dev, WGPUErrorFilter_Validation);
    gfx::gpu::CreateTimer timer = gfx::gpu::begin_create_timer("pipeline Enhanced glow depth");
    r.glow_depth = webgpu::adopt(wgpuDeviceCreateRenderPipeline(dev, &rd));
    gfx::gpu::end_create_timer(timer);
    const gfx::gpu::ScopeAnswer answer = gfx::gpu::pop_error_scope();
    if (answer.error || !r.glow_depth) {
        log_report(kLog, kLogError, "Enhanced glow depth pass failed to build: {}", answer.message);
        r.glow_depth.reset();
    }
    return r.glow_depth.get();
}

WGPURenderPipeline tile_flag_pipeline() {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    if (!r.module || r.failed) return nullptr;
    // There is no "tried" flag here, so a persistent failure costs one build attempt and one log
    // line per call.
    if (!r.tile_pipeline) make_tile_flag_pipeline(r);
    return r.tile_pipeline.get();
}

// tile_flag_pipeline must have run first, as it creates the layout and point sampler used here.
// Neither view has a placeholder: if one is missing, for instance when there is no previous depth
// yet, the result is empty.
webgpu::Ref<WGPUBindGroup> make_tile_flag_bind_group(WGPUTextureView depth, WGPUTextureView previous) {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    if (!r.tile_layout || !depth || !previous) return {};
    WGPUBindGroupEntry e[3]{};
    e[0].binding = 5;
    e[0].textureView = depth;
    e[1].binding = 9;
    e[1].textureView = previous;
    e[2].binding = 10;
    e[2].sampler = r.point_sampler;
    WGPUBindGroupDescriptor d{};
    d.label = sv("Enhanced mask tile flags");
    d.layout = r.tile_layout;
    d.entryCount = 3;
    d.entries = e;
    return webgpu::adopt(wgpuDeviceCreateBindGroup(gfx::gpu::device(), &d));
}

WGPURenderPipeline shadow_map_pipeline() {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    if (!r.module || r.failed) return nullptr;
    // One attempt per build: after a failure the null pipeline is returned without another try
    // until release_fx_resources resets the flag.
    if (!r.shadow_tried) {
        r.shadow_tried = true;
        make_shadow_map_pipeline(r);
    }
    return r.shadow_pipeline.get();
}

webgpu::Ref<WGPUBindGroup> make_shadow_map_bind_group(uint64_t offset, WGPUTextureView depth, WGPUTextureView atlas,
                                                      uint64_t records_offset, uint64_t records_size,
                                                      WGPUTextureView tile_flags) {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    const gfx::SharedResources& shared = gfx::shared_resources();
    // The layout exists only after shadow_map_pipeline has run. A zero-sized buffer binding is
    // invalid in WebGPU, so having no records gives an empty result, as does a missing atlas;
    // depth and tile flags fall back to placeholders instead.
    if (!r.shadow_layout || !shared.uniform || !shared.storage || !atlas || !records_size) return {};
    WGPUBindGroupEntry e[6]{};
    e[0].binding = 0;
    e[0].buffer = shared.uniform;
    // The layout uses no dynamic offsets, so the offset is fixed in the group and each block needs
    // a group of its own. It must meet the device's uniform alignment: at the default 256, a block
    // after one at 0 starts at 1280, not 1088.
    e[0].offset = offset;
    e[0].size = kFxBlockBytes;
    e[1].binding = 3;
    e[1].textureView = tile_flags ? tile_flags : r.dummy.view.get();
    e[2].binding = 5;
    e[2].textureView = depth ? depth : r.dummy_depth.view.get();
    e[3].binding = 6;
    e[3].textureView = atlas;
    e[4].binding = 7;
    e[4].sampler = r.compare_sampler;
    e[5].binding = 8;
    e[5].buffer = shared.storage;
    e[5].offset = records_offset;
    e[5].size = records_size;
    WGPUBindGroupDescriptor d{};
    d.label = sv("Enhanced shadow maps");
    d.layout = r.shadow_layout;
    d.entryCount = 6;
    d.entries = e;
    return webgpu::adopt(wgpuDeviceCreateBindGroup(gfx::gpu::device(), &d));
}

WGPURenderPipeline composite_pipeline(WGPUTextureFormat format, uint32_t samples) {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    if (!r.module || r.failed) return nullptr;
    samples = samples ? samples : 1;
    if (r.composite_format != format || r.composite_samples != samples) {
        WGPUBlendState blend{};
        // Result = source + destination * source alpha, so alpha says how much of the scene
        // remains. Source 0.2 with alpha 0.5 over a scene value of 0.6 gives 0.2 + 0.3 = 0.5.
        blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_SrcAlpha};
        // Keeps the destination alpha; the write mask below leaves alpha out as well.
        blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_One};
        r.composite = checked_pipeline("fs_composite", format, samples, &blend,
                                       WGPUColorWriteMask_Red | WGPUColorWriteMask_Green | WGPUColorWriteMask_Blue);
        // Stored after a failure too, so the same format and sample count then return null without
        // a rebuild; a different pair triggers a new attempt.
        r.composite_format = format;
        r.composite_samples = samples;
    }
    return r.composite.get();
}

EnhancedTarget& named_target(const std::string& name) {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    auto& slot = r.targets[name];
    if (!slot) slot = std::make_unique<EnhancedTarget>();
    return *slot;
}

bool create_target_if_missing(const std::string& name, uint32_t width, uint32_t height, WGPUTextureFormat format,
                              WGPUTextureUsage usage) {
    // Held across both the lookup and the creation, so another thread cannot fill the record in
    // between. An existing texture is left alone whatever its size, which keeps a guess at the
    // size from replacing one already in use.
    std::lock_guard lock(res().mutex);
    EnhancedTarget& t = named_target(name);
    if (t.texture) return false;
    return ensure_target(t, width, height, format, usage, name.c_str());
}

bool ensure_target(EnhancedTarget& t, uint32_t width, uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage,
                   const char* label) {
    width = width ? width : 1;
    height = height ? height : 1;
    std::lock_guard lock(res().mutex);
    // Usage is not part of the match: a record keeps the usage it was created with until its size
    // or format changes.
    if (t.texture && t.width == width && t.height == height && t.format == format) return false;
    WGPUTextureDescriptor d{};
    d.label = sv(label ? label : "");
    d.usage = usage;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {width, height, 1};
    d.format = format;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    // Replaces the old texture and view. Bind groups made earlier still refer to the old view, so
    // a caller that gets true has to make its groups again.
    t.texture = webgpu::adopt(wgpuDeviceCreateTexture(gfx::gpu::device(), &d));
    t.view = t.texture ? webgpu::adopt(wgpuTextureCreateView(t.texture, nullptr)) : nullptr;
    t.width = width;
    t.height = height;
    t.format = format;
    return true;
}

webgpu::Ref<WGPUBindGroup> make_fx_bind_group_on(WGPUBuffer uniforms, uint64_t offset, WGPUTextureView t0,
                                                 WGPUTextureView t1, WGPUTextureView t2, WGPUTextureView tdepth) {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    // Empty until build_fx_pipelines has created the layout, or when no uniform buffer is given.
    if (!r.layout || !uniforms) return {};
    WGPUBindGroupEntry e[6]{};
    e[0].binding = 0;
    e[0].buffer = uniforms;
    e[0].offset = offset;
    e[0].size = kFxBlockBytes;
    e[1].binding = 1;
    e[1].sampler = r.sampler;
    WGPUTextureView views[4] = {t0, t1, t2, tdepth};
    for (uint32_t i = 0; i < 4; ++i) {
        e[2 + i].binding = 2 + i;
        // Slot i goes to binding 2 + i, so t0 to t2 land on 2 to 4 and tdepth on 5. The last needs
        // its own placeholder, the R32Float one, to match the declared sample type.
        e[2 + i].textureView = views[i] ? views[i] : (i == 3 ? r.dummy_depth.view.get() : r.dummy.view.get());
    }
    WGPUBindGroupDescriptor d{};
    d.label = sv("Enhanced FX");
    d.layout = r.layout;
    d.entryCount = 6;
    d.entries = e;
    return webgpu::adopt(wgpuDeviceCreateBindGroup(gfx::gpu::device(), &d));
}

webgpu::Ref<WGPUBindGroup> make_fx_bind_group(uint64_t offset, WGPUTextureView t0, WGPUTextureView t1,
                                              WGPUTextureView t2, WGPUTextureView tdepth) {
    return make_fx_bind_group_on(gfx::shared_resources().uniform, offset, t0, t1, t2, tdepth);
}

webgpu::Ref<WGPURenderPipeline> make_fx_pipeline(const char* entry, WGPUTextureFormat format, uint32_t samples,
                                                 const WGPUBlendState* blend, WGPUColorWriteMask mask) {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    if (!r.module || !r.pipeline_layout) return {};
    gfx::gpu::CreateTimer timer = gfx::gpu::begin_create_timer(entry);
    WGPUColorTargetState target{};
    target.format = format;
    target.blend = blend;
    target.writeMask = mask;
    auto p = fullscreen_pipeline(r, r.pipeline_layout, entry, entry, &target, 1, samples);
    gfx::gpu::end_create_timer(timer);
    return p;
}

// Pipeline and group are used without a null test, so callers check the results of the getters
// first. The pipeline must match the target's format and sample count.
void run_fullscreen_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView target,
                         WGPURenderPipeline pipeline, WGPUBindGroup group, bool load_existing,
                         const WGPUPassTimestampWrites* timestamps) {
    WGPURenderPassColorAttachment ca{};
    ca.view = target;
    // A 2D view requires the "undefined" value here; the zero left by initialisation would name a
    // slice and fail validation.
    ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    ca.loadOp = load_existing ? WGPULoadOp_Load : WGPULoadOp_Clear;
    ca.storeOp = WGPUStoreOp_Store;
    ca.clearValue = {0, 0, 0, 0};
    WGPURenderPassDescriptor rp{};
    rp.label = sv(label);
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &ca;
    rp.timestampWrites = timestamps ? timestamps : gfx::gpu_prof::pass_timestamps(label);
    auto pass = webgpu::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &rp));
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    // Three vertices and no vertex buffer: vs_main gets nothing but built-in inputs to place the
    // triangle.
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    // The pass must be ended before the encoder can record anything else or be finished.
    wgpuRenderPassEncoderEnd(pass);
}

// The exchange reads and sets in one atomic step, so of several callers exactly one sees false.
// The flag is independent of the resource mutex.
bool mark_passes_started() { return g_started.exchange(true); }
bool passes_started() { return g_started.load(); }

// Target references and borrowed pipeline handles must not be used after this call.
void release_fx_resources() {
    Resources& r = res();
    std::lock_guard lock(r.mutex);
    r.built = r.failed = false;
    r.module.reset();
    r.layout.reset();
    r.pipeline_layout.reset();
    r.sampler.reset();
    r.dummy = {};
    r.dummy_depth = {};
    for (auto& p : r.core) p.reset();
    r.composite.reset();
    // Drops the "tried" marks along with the pipelines, so entries that failed on the old device
    // get a new attempt.
    r.lazy.clear();
    r.shadow_tried = false;
    r.shadow_layout.reset();
    r.compare_sampler.reset();
    r.shadow_pipeline.reset();
    r.tile_layout.reset();
    r.point_sampler.reset();
    r.tile_pipeline.reset();
    r.glow_depth.reset();
    r.glow_depth_format = WGPUTextureFormat_Undefined;
    // The key has to go with the pipeline: if the old format and count stayed, composite_pipeline
    // would see a match and return null without building.
    r.composite_format = WGPUTextureFormat_Undefined;
    r.composite_samples = 0;
    r.targets.clear();
    g_started = false;
}

}  // namespace prism::enhanced
