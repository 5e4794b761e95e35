/*
 * Brings the WebGPU device up and down and owns what lives with it: the surface, the render
 * targets and the fullscreen pipelines that copy or resample the frame. All of it sits in one
 * State object, g. initialize fills g in a fixed order, since the surface guides the adapter
 * choice, the device's features decide the sample count, and the pipelines need the surface
 * format. Later window changes pass through reconfigure_surface to resize_render_targets, which
 * remakes the targets and the bind group that reads them. Most of g has no lock, so
 * reconfigure_surface, release_surface and shutdown wait for the render worker to be idle before
 * they replace anything.
 */
#include "prism/gfx/gpu.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/gx_frame.h"
#include "prism/store/blob_cache.h"
#include "prism/webgpu/instance.h"
#include "prism/webgpu/names.h"
#include "support/environment.h"

namespace prism::gfx::gpu {

namespace {

constexpr LogModule kLog{"prism::gpu"};
// Five seconds, the limit for the adapter and device requests. Popping an error scope does not use
// it and waits without limit.
constexpr uint64_t kWaitTimeoutNs = 5'000'000'000ull;
using webgpu::sv;

// The one set of graphics state. The handles are counted references, but their release order
// matters, so shutdown drops them explicitly instead of leaving it to the member order.
struct State {
    webgpu::Ref<WGPUInstance> instance;
    webgpu::Ref<WGPUAdapter> adapter;
    webgpu::Ref<WGPUDevice> device;
    webgpu::Ref<WGPUQueue> queue;
    webgpu::Ref<WGPUSurface> surface;
    WGPUBackendType backend = WGPUBackendType_Undefined;
    std::string adapter_name;
    Features features;
    GraphicsConfig config;
    WGPULimits limits{};
    // A bit mask of sample counts, not a count: the bit with value n stands for n samples. 5 is 1
    // and 4, 15 is 1, 2, 4 and 8.
    uint32_t supported_samples = 1;
    uint32_t requested_samples = 1;
    // color carries the MSAA sample count. resolve is filled only when that count is above 1,
    // normals only after enable_scene_normals, and resample on the first present_resample.
    RenderTexture color, resolve, depth, normals, resample;
    // The surface size last applied by resize_render_targets. It also serves as the window size
    // when the link has no sizes function; zero means that none has been applied yet.
    uint32_t surface_width = 0, surface_height = 0;
    webgpu::Ref<WGPUBindGroupLayout> xfb_layout;
    webgpu::Ref<WGPURenderPipeline> xfb_opaque;
    webgpu::Ref<WGPURenderPipeline> xfb_premultiplied;
    // Holds the view of the current frame buffer, so it has to be rebuilt after the targets are
    // replaced; otherwise the copy would go on reading the old texture.
    webgpu::Ref<WGPUBindGroup> xfb_group;
    webgpu::Ref<WGPUBindGroupLayout> resample_layout;
    webgpu::Ref<WGPURenderPipeline> resample_pipeline;
    webgpu::Ref<WGPUBuffer> resample_uniforms;
    // Atomic because the setting can change on one thread while the render worker reads it for a
    // present.
    std::atomic<uint32_t> resample_mode{0};
    bool scene_normals = false;
    // Set as the last step of bring-up and cleared as the first step of shutdown. The device
    // callbacks read it to tell a running renderer, where an error is fatal, from one that is
    // starting or stopping.
    std::atomic<bool> initialized{false};
    WindowLink link;
    Options options;
    // The thread that ran take_device. process_events compares against it for the OpenGL back
    // ends.
    std::thread::id device_thread;
};

State g;

bool env_set(const char* name) { return support::envFlag(name); }

void dawn_message(WGPULoggingType type, WGPUStringView message, void*, void*) {
    const int level = type == WGPULoggingType_Verbose   ? kLogDebug
                      : type == WGPULoggingType_Info    ? kLogInfo
                      : type == WGPULoggingType_Warning ? kLogWarning
                                                        : kLogError;
    log_report(kLog, level, "WebGPU message: {}", webgpu::to_string(message));
}

// Receives the errors that no error scope caught. While the renderer runs they are fatal; during
// bring-up and shutdown they are logged as warnings, so a back end that fails to start can be
// given up and another one tried.
void on_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void*, void*) {
    if (g.initialized.load())
        log_fatal(kLog, "WebGPU error {}: {}", static_cast<uint32_t>(type), webgpu::to_string(message));
    log_report(kLog, kLogWarning, "WebGPU error {}: {}", static_cast<uint32_t>(type), webgpu::to_string(message));
}

void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message, void*, void*) {
    // Our own release at shutdown ends the device too; that is no loss.
    if (reason == WGPUDeviceLostReason_CallbackCancelled) return;
    // shutdown clears initialized before it destroys the device, so a loss with this reason and a
    // cleared flag is the expected end and gets a debug line.
    if (reason == WGPUDeviceLostReason_Destroyed && !g.initialized.load()) {
        log_report(kLog, kLogDebug, "Device destroyed: {}", webgpu::to_string(message));
        return;
    }
    if (g.initialized.load()) log_fatal(kLog, "Device lost: {}", webgpu::to_string(message));
    log_report(kLog, kLogWarning, "Device lost: {}", webgpu::to_string(message));
}

// Filled by on_adapter through the user data pointer. ran tells a request that was answered with a
// failure from one whose callback did not run, and request_adapter words its error by that.
struct AdapterResult {
    bool ran = false;
    WGPURequestAdapterStatus status{};
    std::string message;
    webgpu::Ref<WGPUAdapter> adapter;
};

void on_adapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* ud, void*) {
    auto* r = static_cast<AdapterResult*>(ud);
    // Adopted before the status is looked at, so that on the failure path the local reference
    // releases whatever handle came with the answer.
    webgpu::Ref<WGPUAdapter> handed = webgpu::adopt(adapter);  // ours also when the request failed
    r->ran = true;
    r->status = status;
    r->message = webgpu::to_string(message);
    if (status == WGPURequestAdapterStatus_Success) {
        r->adapter = std::move(handed);
    } else {
        log_report(kLog, kLogWarning, "Adapter request failed: {}: {}", webgpu::request_adapter_status_name(status),
                   r->message);
    }
}

struct DeviceResult {
    bool ran = false;
    webgpu::Ref<WGPUDevice> device;
};

void on_device(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* ud, void*) {
    auto* r = static_cast<DeviceResult*>(ud);
    webgpu::Ref<WGPUDevice> handed = webgpu::adopt(device);  // ours also when the request failed
    r->ran = true;
    if (status == WGPURequestDeviceStatus_Success) {
        r->device = std::move(handed);
    } else {
        log_report(kLog, kLogWarning, "Device request failed: {}", webgpu::to_string(message));
    }
}

// Waits for a single future. The callbacks used with it have the mode WaitAnyOnly, so they run
// inside this call on the waiting thread, and their results can be read without a lock once it
// returns. A timeout other than zero needs timedWaitAnyEnable, which create_instance turns on.
WGPUWaitStatus wait_future(WGPUFuture future, uint64_t timeout_ns) {
    WGPUFutureWaitInfo info{future, 0};
    return wgpuInstanceWaitAny(g.instance, 1, &info, timeout_ns);
}

// Linear filtering in all three filters, which is why sampler_entry declares its binding as
// Filtering. The undefined compare function makes it an ordinary sampler, not a comparison one. A
// null label leaves the sampler unnamed.
webgpu::Ref<WGPUSampler> make_sampler(const char* label) {
    WGPUSamplerDescriptor d{};
    d.label = label ? sv(label) : webgpu::kNullView;
    d.addressModeU = d.addressModeV = d.addressModeW = WGPUAddressMode_ClampToEdge;
    d.magFilter = d.minFilter = WGPUFilterMode_Linear;
    d.mipmapFilter = WGPUMipmapFilterMode_Linear;
    d.lodMinClamp = 0.0f;
    d.lodMaxClamp = 1000.0f;
    d.compare = WGPUCompareFunction_Undefined;
    d.maxAnisotropy = 1;
    return webgpu::adopt(wgpuDeviceCreateSampler(g.device, &d));
}

// One oversized triangle covers the target, so the draw needs three vertices and no vertex buffer.
// Clip space -1 to 1 is the part that stays visible, and there uv runs from 0 to 1: the corner (1,
// -1) gets uv (1, 1), while the vertices themselves reach uv 2 outside the target. uv (0, 0) is
// the top left.
const char* const kFullScreenTriangle = R"(
struct VsOut {
  @builtin(position) pos : vec4f,
  @location(0) uv : vec2f,
};
@vertex fn vs_main(@builtin(vertex_index) i : u32) -> VsOut {
  var p = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var t = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var o : VsOut;
  o.pos = vec4f(p[i], 0.0, 1.0);
  o.uv = t[i];
  return o;
}
)";

// Has no VsOut of its own and compiles only when appended to kFullScreenTriangle. The opaque entry
// forces alpha to 1; the other one passes the frame's alpha on for the blend state to use.
const char* const kXfbFragment = R"(
@group(0) @binding(0) var efb_sampler : sampler;
@group(0) @binding(1) var efb_texture : texture_2d<f32>;
@fragment fn fs_opaque(in : VsOut) -> @location(0) vec4f {
  return vec4f(textureSample(efb_texture, efb_sampler, in.uv).rgb, 1.0);
}
@fragment fn fs_premultiplied_alpha(in : VsOut) -> @location(0) vec4f {
  return textureSample(efb_texture, efb_sampler, in.uv);
}
)";

// Also appended to kFullScreenTriangle. Mode 1 averages the source texels under an output pixel,
// each weighted by the area covered. Going from 1920 to 1280 wide, the first pixel covers texels 0
// to 1.5, so texel 0 weighs 1 and texel 1 weighs 0.5 along x. The loop visits 16 by 16 texels,
// which covers reductions of up to 15 to 1 per axis at any alignment. The uniform struct has to
// match the one written in present_bind_group.
const char* const kResampleFragment = R"(
struct Uniforms {
  sampler_mode : u32,
  frame_width : f32,
  frame_height : f32,
};
@group(0) @binding(0) var<uniform> uniforms : Uniforms;
@group(0) @binding(1) var frame_sampler : sampler;
@group(0) @binding(2) var frame_texture : texture_2d<f32>;

fn area_average(pos : vec2f) -> vec3f {
  let src = vec2f(textureDimensions(frame_texture));
  let target_size = max(vec2f(uniforms.frame_width, uniforms.frame_height), vec2f(1.0));
  let lo = clamp((pos - 0.5) / target_size, vec2f(0.0), vec2f(1.0)) * src;
  let hi = clamp((pos + 0.5) / target_size, vec2f(0.0), vec2f(1.0)) * src;
  let first = vec2i(floor(lo));
  let last = vec2i(src) - vec2i(1);
  var sum = vec3f(0.0);
  var weight = 0.0;
  for (var y = 0; y < 16; y++) {
    for (var x = 0; x < 16; x++) {
      let texel = first + vec2i(x, y);
      let tmin = vec2f(texel);
      let overlap = max(min(hi, tmin + vec2f(1.0)) - max(lo, tmin), vec2f(0.0));
      let w = overlap.x * overlap.y;
      if (w > 0.0) {
        sum += textureLoad(frame_texture, clamp(texel, vec2i(0), last), 0).rgb * w;
        weight += w;
      }
    }
  }
  return sum / max(weight, 0.000001);
}

@fragment fn fs_main(in : VsOut) -> @location(0) vec4f {
  let bilinear = textureSample(frame_texture, frame_sampler, in.uv).rgb;
  if (uniforms.sampler_mode == 1u) {
    return vec4f(area_average(in.pos.xy), 1.0);
  }
  return vec4f(bilinear, 1.0);
}
)";

// Layout entries start out zeroed, which leaves the other binding kinds unused; WebGPU wants
// exactly one kind set in an entry. The visibility covers the fragment stage alone, so a vertex
// shader can't use these bindings.
WGPUBindGroupLayoutEntry sampler_entry(uint32_t binding) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = WGPUShaderStage_Fragment;
    e.sampler.type = WGPUSamplerBindingType_Filtering;
    return e;
}

WGPUBindGroupLayoutEntry texture_entry(uint32_t binding) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = WGPUShaderStage_Fragment;
    e.texture.sampleType = WGPUTextureSampleType_Float;
    e.texture.viewDimension = WGPUTextureViewDimension_2D;
    return e;
}

// Needs g.config.surface.format, so it runs after configure_graphics. The pipelines are tied to
// that format and are not remade on a resize, which leaves the format alone.
void build_pipelines() {
    std::string xfb_code = std::string(kFullScreenTriangle) + kXfbFragment;
    const auto xfb = make_module("XFB Copy Module", xfb_code.c_str());
    WGPUBindGroupLayoutEntry xfb_entries[2] = {sampler_entry(0), texture_entry(1)};
    WGPUBindGroupLayoutDescriptor xld{};
    xld.entryCount = 2;
    xld.entries = xfb_entries;
    g.xfb_layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(g.device, &xld));
    g.xfb_opaque = make_fullscreen_pipeline("XFB Copy Pipeline", "XFB Copy Pipeline", xfb, "fs_opaque", g.xfb_layout,
                                            g.config.surface.format);
    // Colour is taken as already multiplied by alpha: the result is source plus destination times
    // one minus source alpha. A source of 0.3 with alpha 0.5 over 0.4 gives 0.3 + 0.4 * 0.5 = 0.5.
    WGPUBlendState premul{};
    premul.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    premul.alpha = premul.color;
    g.xfb_premultiplied =
        make_fullscreen_pipeline("XFB Premultiplied Alpha Copy Pipeline", "XFB Premultiplied Alpha Copy Pipeline", xfb,
                                 "fs_premultiplied_alpha", g.xfb_layout, g.config.surface.format, &premul);

    std::string rs_code = std::string(kFullScreenTriangle) + kResampleFragment;
    const auto rs = make_module("Present Resample Module", rs_code.c_str());
    // Entry 0 is the uniform buffer and is filled in below. The binding numbers follow
    // kResampleFragment and the entries in present_bind_group; the three have to change together.
    WGPUBindGroupLayoutEntry rs_entries[3] = {{}, sampler_entry(1), texture_entry(2)};
    rs_entries[0].binding = 0;
    rs_entries[0].visibility = WGPUShaderStage_Fragment;
    rs_entries[0].buffer.type = WGPUBufferBindingType_Uniform;
    WGPUBindGroupLayoutDescriptor rld{};
    rld.entryCount = 3;
    rld.entries = rs_entries;
    g.resample_layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(g.device, &rld));
    g.resample_pipeline = make_fullscreen_pipeline("Present Resample Pipeline", "Present Resample Pipeline", rs,
                                                   "fs_main", g.resample_layout, g.config.surface.format);
    WGPUBufferDescriptor ub{};
    ub.label = sv("Present Resample Uniform Buffer");
    ub.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    // The shader's struct takes 12 bytes; the buffer and its binding are rounded up to 16, and the
    // last four bytes are not written.
    ub.size = 16;
    g.resample_uniforms = webgpu::adopt(wgpuDeviceCreateBuffer(g.device, &ub));
}

void make_xfb_group() {
    // Dropped first, so that the early return below leaves no group that still points at an old
    // view.
    g.xfb_group.reset();
    const RenderTexture fb = current_frame_buffer();
    // Without a frame buffer or the layout there is nothing to bind. initialize builds the
    // pipelines, and with them the layout, before the targets, because otherwise the first resize
    // would leave this group null.
    if (!fb.view || !fb.sampler || !g.xfb_layout) return;
    WGPUBindGroupEntry entries[2]{};
    entries[0].binding = 0;
    entries[0].sampler = fb.sampler;
    entries[1].binding = 1;
    entries[1].textureView = fb.view;
    WGPUBindGroupDescriptor d{};
    d.label = sv("XFB Copy Bind Group");
    d.layout = g.xfb_layout;
    d.entryCount = 2;
    d.entries = entries;
    g.xfb_group = webgpu::adopt(wgpuDeviceCreateBindGroup(g.device, &d));
}

// One answer from an error scope. ran stays false when the callback did not run, which
// pop_error_scope treats as an error of its own.
struct ScopeError {
    bool ran = false;
    WGPUErrorType type = WGPUErrorType_NoError;
    std::string message;
};

void on_pop(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* ud, void*) {
    auto* e = static_cast<ScopeError*>(ud);
    e->ran = true;
    if (status == WGPUPopErrorScopeStatus_Success) {
        e->type = type;
        e->message = webgpu::to_string(message);
    }
}

// Pops one error scope and waits for its answer without a time limit.
ScopeError pop_scope() {
    ScopeError e;
    WGPUPopErrorScopeCallbackInfo cb{nullptr, WGPUCallbackMode_WaitAnyOnly, on_pop, &e, nullptr};
    // on_pop writes into e, a local of this function, so the wait must last until the callback has
    // finished before e is returned.
    wait_future(wgpuDevicePopErrorScope(g.device, cb), UINT64_MAX);
    return e;
}

// Gives the render target size (fb) and the surface size in pixels (px). The link's answer comes
// first, then the size last applied, then the offscreen options. Without a sizes function both
// pairs are equal. A link may report zero; reconfigure_surface and resize_render_targets then
// leave the targets as they are.
void current_window_sizes(uint32_t& fb_w, uint32_t& fb_h, uint32_t& px_w, uint32_t& px_h) {
    if (g.link.sizes) {
        g.link.sizes(fb_w, fb_h, px_w, px_h);
        return;
    }
    if (g.surface_width && g.surface_height) {
        fb_w = px_w = g.surface_width;
        fb_h = px_h = g.surface_height;
    } else {
        fb_w = px_w = g.options.offscreen_width;
        fb_h = px_h = g.options.offscreen_height;
    }
}

// Drops this struct's references only. The copy bind group has its own hold on the frame buffer
// view, so shutdown resets that separately.
void release_targets() {
    g.color = {};
    g.resolve = {};
    g.depth = {};
    g.normals = {};
    g.resample = {};
}

}  // namespace

// WebGPU reports WGSL errors through an error scope or the uncaptured error callback, not through
// the return value, so a non-null module is no proof that the code compiled. The source descriptor
// is chained by address and has to live until the create call returns.
webgpu::Ref<WGPUShaderModule> make_module(const char* label, const char* code) {
    WGPUShaderSourceWGSL src{};
    src.chain.sType = WGPUSType_ShaderSourceWGSL;
    src.code = sv(code);
    WGPUShaderModuleDescriptor desc{};
    desc.nextInChain = &src.chain;
    desc.label = sv(label);
    return webgpu::adopt(wgpuDeviceCreateShaderModule(g.device, &desc));
}

// Pops the innermost scope, so the caller must have pushed one beforehand. No answer at all counts
// as an error, with a fixed message in place of the device's.
ScopeAnswer pop_error_scope() {
    ScopeError e = pop_scope();
    ScopeAnswer a;
    a.error = !e.ran || e.type != WGPUErrorType_NoError;
    a.message = e.ran ? std::move(e.message) : std::string("no answer from the device");
    return a;
}

// For pipelines that draw kFullScreenTriangle or something like it: no vertex buffers, no depth
// state, one bind group and one colour target. A null blend overwrites the target, a sample count
// of 0 means 1, and a null vertex entry means vs_main. The format and sample count must equal
// those of the attachment the pipeline is used with.
webgpu::Ref<WGPURenderPipeline> make_fullscreen_pipeline(const char* label, const char* timer_label,
                                                         WGPUShaderModule module, const char* fs_entry,
                                                         WGPUBindGroupLayout layout, WGPUTextureFormat format,
                                                         const WGPUBlendState* blend, uint32_t sample_count,
                                                         const char* vs_entry) {
    CreateTimer timer = begin_create_timer(timer_label);
    WGPUPipelineLayoutDescriptor pld{};
    pld.bindGroupLayoutCount = 1;
    pld.bindGroupLayouts = &layout;
    // A local reference is enough: the pipeline keeps its layout alive itself.
    const auto pl = webgpu::adopt(wgpuDeviceCreatePipelineLayout(g.device, &pld));
    WGPUColorTargetState target{};
    target.format = format;
    target.blend = blend;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fs{};
    fs.module = module;
    fs.entryPoint = sv(fs_entry);
    fs.targetCount = 1;
    fs.targets = &target;
    WGPURenderPipelineDescriptor pd{};
    pd.label = sv(label);
    pd.layout = pl;
    pd.vertex.module = module;
    pd.vertex.entryPoint = sv(vs_entry ? vs_entry : "vs_main");
    pd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    pd.primitive.frontFace = WGPUFrontFace_CCW;
    pd.primitive.cullMode = WGPUCullMode_None;
    pd.multisample.count = sample_count ? sample_count : 1;
    pd.multisample.mask = 0xFFFFFFFFu;
    pd.fragment = &fs;
    auto p = webgpu::adopt(wgpuDeviceCreateRenderPipeline(g.device, &pd));
    end_create_timer(timer);
    return p;
}

// ---------------------------------------------------------------------------

WGPUBackendType map_backend(uint32_t backend) {
    switch (backend) {
        case kBackendD3D11:
            return WGPUBackendType_D3D11;
        case kBackendD3D12:
            return WGPUBackendType_D3D12;
        case kBackendMetal:
            return WGPUBackendType_Metal;
        case kBackendVulkan:
            return WGPUBackendType_Vulkan;
        case kBackendOpenGL:
            return WGPUBackendType_OpenGL;
        case kBackendOpenGLES:
            return WGPUBackendType_OpenGLES;
        case kBackendWebGPU:
            return WGPUBackendType_WebGPU;
        // kBackendAuto has no case of its own. The Null back end matters further on:
        // accept_adapter takes a CPU adapter when Null was asked for, and choose_msaa turns
        // multisampling off for it.
        default:
            return WGPUBackendType_Null;
    }
}

// The match is exact and case-sensitive, so "vulkan" selects Vulkan while "Vulkan", an unknown
// name or null gives kBackendAuto.
uint32_t backend_from_name(const char* name) {
    if (!name) return kBackendAuto;
    std::string_view n(name);
    if (n == "d3d11") return kBackendD3D11;
    if (n == "d3d12") return kBackendD3D12;
    if (n == "vulkan") return kBackendVulkan;
    if (n == "opengl") return kBackendOpenGL;
    if (n == "gles") return kBackendOpenGLES;
    return kBackendAuto;
}

// Belongs before initialize: a surface source in the link is what makes the renderer windowed, and
// initialize then creates the surface before it asks for an adapter.
void set_window_link(WindowLink link) { g.link = std::move(link); }
// Stores the options without applying them. The sample count and anisotropy are read in
// configure_graphics, so a change to them shows at the next initialize; vsync on a live surface
// goes through set_vsync.
void set_options(const Options& options) { g.options = options; }

// The first 8-bit RGBA or BGRA entry in the surface's order wins, and an sRGB entry is answered
// with its plain form, so shader output is stored without an sRGB conversion. A list of
// BGRA8UnormSrgb, RGBA8Unorm gives BGRA8Unorm. Without such an entry the first format is taken,
// and an empty list gives Undefined.
WGPUTextureFormat choose_surface_format(const std::vector<WGPUTextureFormat>& formats) {
    for (WGPUTextureFormat f : formats) {
        if (f == WGPUTextureFormat_RGBA8Unorm || f == WGPUTextureFormat_RGBA8UnormSrgb)
            return WGPUTextureFormat_RGBA8Unorm;
        if (f == WGPUTextureFormat_BGRA8Unorm || f == WGPUTextureFormat_BGRA8UnormSrgb)
            return WGPUTextureFormat_BGRA8Unorm;
    }
    return formats.empty() ? WGPUTextureFormat_Undefined : formats.front();
}

// Fifo is the fallback because WebGPU surfaces have to support it. With vsync off, a list of Fifo,
// Immediate and Mailbox gives Mailbox on Vulkan but Immediate on Metal, where Mailbox is passed
// over.
WGPUPresentMode choose_present_mode(const std::vector<WGPUPresentMode>& modes, bool vsync, WGPUBackendType backend) {
    auto has = [&](WGPUPresentMode m) {
        for (WGPUPresentMode x : modes)
            if (x == m) return true;
        return false;
    };
    if (vsync) return has(WGPUPresentMode_FifoRelaxed) ? WGPUPresentMode_FifoRelaxed : WGPUPresentMode_Fifo;
    if (has(WGPUPresentMode_Mailbox) && backend != WGPUBackendType_Metal) return WGPUPresentMode_Mailbox;
    if (has(WGPUPresentMode_Immediate)) return WGPUPresentMode_Immediate;
    return WGPUPresentMode_Fifo;
}

// Rounds the request down to a count the back end is taken to support, and returns the mask of
// those counts with it. D3D12 gets 1, 2, 4 or 8, so 6 becomes 4; other back ends get 1 or 4, so 8
// becomes 4 and 2 becomes 1. Compatibility mode and the Null back end get no multisampling.
MsaaChoice choose_msaa(uint32_t requested, bool core, WGPUBackendType backend) {
    if (requested < 1) requested = 1;
    if (!core || backend == WGPUBackendType_Null) return {1, 1};
    const bool d3d12 = backend == WGPUBackendType_D3D12;
    uint32_t count = 1;
    if (d3d12 && requested >= 8) count = 8;
    else if (requested >= 4) count = 4;
    else if (d3d12 && requested >= 2) count = 2;
    return {count, d3d12 ? 15u : 5u};
}

// Fits content of cw by ch into a target of tw by th, keeping its shape and centring it. 640x480
// in 1920x1080 would need a height of 1440, so the height is held at 1080, the width becomes 1440
// and x is 240. In 1080x1920 the full width fits with a height of 810, and y is 555.
Viewport fit_aspect_viewport(uint32_t tw, uint32_t th, uint32_t cw, uint32_t ch) {
    Viewport v;
    // A zero size would divide by zero below; the caller gets a default viewport with just the
    // depth range's far end set.
    if (!tw || !th || !cw || !ch) {
        v.zfar = 1.0f;
        return v;
    }
    uint32_t width, height;
    const double h = std::round(static_cast<double>(tw) * ch / cw);
    uint32_t hh = h < 1 ? 1 : static_cast<uint32_t>(h);
    if (hh < th) {
        width = tw;
        height = hh;
    } else {
        height = th;
        double w = std::round(static_cast<double>(cw) * th / ch);
        width = w < 1 ? 1 : static_cast<uint32_t>(w);
        // Rounding the height can send a slightly too wide shape into this branch. 2500x249 in
        // 1000x100 needs a height of 99.6, which rounds to 100, and the width then comes out as
        // 1004, past the target.
        if (width > tw) width = tw;
    }
    // Integer division, so an odd margin puts the extra pixel on the right or at the bottom and
    // the offsets stay whole.
    v.x = static_cast<float>((tw - width) / 2);
    v.y = static_cast<float>((th - height) / 2);
    v.width = static_cast<float>(width);
    v.height = static_cast<float>(height);
    v.znear = 0.0f;
    v.zfar = 1.0f;
    return v;
}

// A link that has a surface source but no presentable function counts as not presentable, and
// reconfigure_surface then releases its surface.
bool window_presentable() {
    if (!g.link.presentable) return !g.link.surface_source;  // no window: always "presentable" offscreen
    return g.link.presentable();
}

// Lets the old surface go, then has the link fill in the platform part of the descriptor; the link
// can decline by returning false. The new surface is not configured yet: resize_render_targets
// does that once the sizes are known.
bool create_surface() {
    g.surface.reset();
    if (!g.link.surface_source || !g.instance) return false;
    WGPUSurfaceDescriptor desc{};
    desc.label = sv("Surface");
    if (!g.link.surface_source(desc)) return false;
    g.surface = webgpu::adopt(wgpuInstanceCreateSurface(g.instance, &desc));
    return g.surface != nullptr;
}

void release_surface() {
    // Queued frame work may still use the surface, so the worker has to finish before it goes.
    gfx::render_worker::wait_idle();
    g.surface.reset();
}

bool has_surface() { return g.surface != nullptr; }

// Returns false when there is no device or nothing to present to, as with a window that is not
// presentable, whose surface is released here. The next call with a presentable window makes a new
// one. With force an existing surface is replaced too. A window size of zero still returns true
// but leaves the targets untouched.
bool reconfigure_surface(bool force) {
    gfx::render_worker::wait_idle();
    if (!g.instance || !g.device) return false;
    if (g.link.surface_source) {
        if (!window_presentable()) {
            release_surface();
            return false;
        }
        if ((force || !g.surface) && !create_surface()) return false;
    }
    uint32_t fw = 0, fh = 0, pw = 0, ph = 0;
    current_window_sizes(fw, fh, pw, ph);
    // Forced, since a new surface needs configuring even when no size has changed.
    if (fw && fh) resize_render_targets(fw, fh, pw, ph, true);
    return true;
}

// Takes the render size first and the surface size second; either can change alone. The worker
// must be idle, as the textures it draws to are replaced here, and both callers in this file wait
// for that beforehand. On the first call the colour target's size is zero, so it counts as
// changed.
void resize_render_targets(uint32_t width, uint32_t height, uint32_t sw, uint32_t sh, bool force) {
    const bool windowed = static_cast<bool>(g.link.surface_source);
    if (!g.device || (windowed && !g.surface) || !width || !height || !sw || !sh) return;
    const bool target_changed = width != g.color.size.width || height != g.color.size.height;
    const bool surface_changed = sw != g.surface_width || sh != g.surface_height;
    if (!target_changed && !surface_changed && !force) return;
    if (target_changed || surface_changed) {
        gx::clear_texture_bindings();
        gfx::reset_target_caches();
    }
    g.surface_width = sw;
    g.surface_height = sh;
    g.config.surface.width = sw;
    g.config.surface.height = sh;
    if (g.surface) wgpuSurfaceConfigure(g.surface, &g.config.surface);
    // The new colour and depth targets are made before the old ones go.
    g.color = create_render_texture(width, height, true);
    g.resolve = {};
    // Without MSAA resolve stays empty, and current_frame_buffer hands out the colour target
    // instead.
    if (g.config.msaa_samples > 1) g.resolve = create_render_texture(width, height, false);
    g.depth = create_depth_texture(width, height);
    // enable_scene_normals returns at once while the flag is set, so the flag is cleared to make
    // it build the texture again at the new colour size. If its conditions no longer hold, the
    // normals stay off.
    if (g.scene_normals) {
        g.normals = {};
        g.scene_normals = false;
        enable_scene_normals();
    }
    // Comes after all targets are in place, as the group takes its view from current_frame_buffer.
    make_xfb_group();
}

// Uses the surface's format, so pipelines built for that format can draw to the texture as well. A
// zero size is fatal here, so callers filter it out: resize_render_targets returns early and
// present_resample rounds up to 1.
RenderTexture create_render_texture(uint32_t width, uint32_t height, bool multisampled) {
    const WGPUTextureFormat format = g.config.surface.format;
    const uint32_t samples = multisampled ? g.config.msaa_samples : 1;
    if (!width || !height)
        log_fatal(kLog, "Invalid render texture size! {}x{}, multisampled {}, format {}", width, height, multisampled,
                  webgpu::texture_format_name(format));
    RenderTexture t;
    WGPUTextureDescriptor d{};
    d.label = sv("Render texture");
    d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
              WGPUTextureUsage_RenderAttachment;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {width, height, 1};
    d.format = format;
    d.mipLevelCount = 1;
    d.sampleCount = samples;
    t.texture = webgpu::adopt(wgpuDeviceCreateTexture(g.device, &d));
    t.view = webgpu::adopt(wgpuTextureCreateView(t.texture, nullptr));
    t.size = d.size;
    t.format = format;
    t.sampler = make_sampler(nullptr);
    return t;
}

// Takes the same sample count as the colour target, because the attachments of one render pass
// have to agree on it. After a fallback from MSAA both must therefore be created anew.
RenderTexture create_depth_texture(uint32_t width, uint32_t height) {
    RenderTexture t;
    WGPUTextureDescriptor d{};
    d.label = sv("Depth texture");
    d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {width, height, 1};
    d.format = g.config.depth_format;
    d.mipLevelCount = 1;
    d.sampleCount = g.config.msaa_samples;
    t.texture = webgpu::adopt(wgpuDeviceCreateTexture(g.device, &d));
    WGPUTextureViewDescriptor vd{};
    vd.label = sv("Depth texture view");
    vd.dimension = WGPUTextureViewDimension_2D;
    vd.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
    vd.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
    vd.aspect = WGPUTextureAspect_All;
    t.view = webgpu::adopt(wgpuTextureCreateView(t.texture, &vd));
    t.size = d.size;
    t.format = d.format;
    t.sampler = make_sampler("Depth sampler");
    return t;
}

// Can be called repeatedly; true means the target exists. It is refused in compatibility mode,
// with MSAA, and before the colour target exists, since it copies that target's size in order to
// be attached beside it. The usage has no texture binding, so a pass that wants to sample the
// normals has to copy them to another texture first.
bool enable_scene_normals() {
    if (g.scene_normals) return true;
    if (!g.features.core || g.config.msaa_samples != 1 || !g.device || !g.color.size.width) return false;
    WGPUTextureDescriptor d{};
    d.label = sv("Scene normals");
    d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment;
    d.dimension = WGPUTextureDimension_2D;
    d.size = g.color.size;
    d.format = WGPUTextureFormat_RGB10A2Unorm;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    g.normals.texture = webgpu::adopt(wgpuDeviceCreateTexture(g.device, &d));
    g.normals.view = webgpu::adopt(wgpuTextureCreateView(g.normals.texture, nullptr));
    g.normals.size = d.size;
    g.normals.format = d.format;
    g.scene_normals = true;
    return true;
}

// The single-sampled image of the frame. It is returned by value, so a caller's copy keeps its
// texture and view alive across a resize, while the references returned by the functions below see
// the replaced target.
RenderTexture current_frame_buffer() { return g.config.msaa_samples > 1 ? g.resolve : g.color; }
const RenderTexture& color_target() { return g.color; }
const RenderTexture& resolve_target() { return g.resolve; }
const RenderTexture& depth_target() { return g.depth; }
const RenderTexture& scene_normals_target() { return g.normals; }

// Only picks and stores the present mode; it takes effect at the next wgpuSurfaceConfigure, which
// the reconfigure request at the end leads to. Without a surface the option is just kept, and
// choose_surface_settings reads it at the next bring-up.
void set_vsync(bool on) {
    g.options.vsync = on;
    if (g.surface && g.adapter) {
        WGPUSurfaceCapabilities caps{};
        if (wgpuSurfaceGetCapabilities(g.surface, g.adapter, &caps) == WGPUStatus_Success) {
            // Copied out because the capability arrays are freed two lines below.
            std::vector<WGPUPresentMode> modes(caps.presentModes, caps.presentModes + caps.presentModeCount);
            g.config.surface.presentMode = choose_present_mode(modes, on, g.backend);
            wgpuSurfaceCapabilitiesFreeMembers(caps);
        }
    }
    if (g.link.request_reconfigure) g.link.request_reconfigure();
}

// Values other than 1 are stored as 0, so the shader sees just two modes: 1 is the area average, 0
// is bilinear.
void set_resample_mode(uint32_t mode) { g.resample_mode.store(mode == 1 ? 1 : 0); }
uint32_t resample_mode() { return g.resample_mode.load(); }

webgpu::Ref<WGPURenderPassEncoder> begin_single_target_pass(WGPUCommandEncoder encoder, WGPUTextureView view,
                                                            const char* label, const char* profile_name, bool clear) {
    WGPURenderPassColorAttachment ca{};
    ca.view = view;
    // The view is two-dimensional, and WebGPU wants the slice undefined there; the zero left by
    // the initialiser would name a slice of a 3D texture.
    ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    // A clear uses the zeroed clear value, transparent black. Without it the pass starts from what
    // the target already holds.
    ca.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    ca.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor rp{};
    rp.label = sv(label);
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &ca;
    rp.timestampWrites = gfx::gpu_prof::pass_timestamps(profile_name);
    return webgpu::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &rp));
}

// Draws the frame buffer into an intermediate target of the wanted size and returns that target.
// present_bind_group writes to the queue on the way, hence the thread check; before the worker has
// started, any thread may call this.
RenderTexture present_resample(WGPUCommandEncoder encoder, float fw, float fh) {
    if (!gfx::render_worker::is_render_worker_thread() && gfx::render_worker::started())
        log_fatal(kLog, "Present resample queue write must run on the render worker");
    // Rounds to whole pixels and at least 1: 1279.6 becomes 1280 and 0.2 becomes 1, so the texture
    // size is never zero.
    const uint32_t w = static_cast<uint32_t>(std::max(1.0f, std::round(fw)));
    const uint32_t h = static_cast<uint32_t>(std::max(1.0f, std::round(fh)));
    const RenderTexture fb = current_frame_buffer();
    // The target is kept from frame to frame and remade when the size or format differs.
    if (!g.resample.texture || g.resample.size.width != w || g.resample.size.height != h ||
        g.resample.format != fb.format) {
        g.resample = {};  // the old target goes before the new one is made
        g.resample = create_render_texture(w, h, false);
    }
    const auto group = present_bind_group(static_cast<float>(w), static_cast<float>(h));
    if (!group) return g.resample;
    const auto pass =
        begin_single_target_pass(encoder, g.resample.view, "Present resample render pass", "Present resample");
    wgpuRenderPassEncoderSetPipeline(pass, g.resample_pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    wgpuRenderPassEncoderSetViewport(pass, 0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
    return g.resample;
}

// This accessor and the ones below that return a raw handle lend it without passing on a
// reference. The caller must not release it and should fetch it again after a reconfigure or
// shutdown.
WGPUInstance instance() { return g.instance; }
WGPUAdapter adapter() { return g.adapter; }
WGPUDevice device() { return g.device; }
WGPUQueue queue() { return g.queue; }
WGPUSurface surface() { return g.surface; }
WGPUBackendType backend_type() { return g.backend; }
const std::string& adapter_name() { return g.adapter_name; }
const Features& features() { return g.features; }
const GraphicsConfig& graphics_config() { return g.config; }
const WGPULimits& device_limits() { return g.limits; }
uint32_t supported_sample_counts() { return g.supported_samples; }
bool initialized() { return g.initialized.load(); }
WGPURenderPipeline xfb_copy_pipeline() { return g.xfb_opaque; }
WGPURenderPipeline xfb_premultiplied_pipeline() { return g.xfb_premultiplied; }
WGPUBindGroup xfb_copy_bind_group() { return g.xfb_group; }
WGPURenderPipeline present_resample_pipeline() { return g.resample_pipeline; }
WGPUBindGroupLayout xfb_copy_layout() { return g.xfb_layout; }

// Writes the sampling mode and target size, then binds them with the current frame buffer. There
// is a single uniform buffer, and queue writes land before the commands submitted after them. Two
// groups made for one submission would therefore both read the sizes written last.
webgpu::Ref<WGPUBindGroup> present_bind_group(float width, float height) {
    const RenderTexture fb = current_frame_buffer();
    if (!fb.view || !g.resample_layout) return nullptr;
    struct {
        uint32_t mode;
        float width, height;
        uint32_t pad;
    } u{resample_mode() == 1 ? 1u : 0u, std::max(1.0f, width), std::max(1.0f, height), 0};
    // The 12 bytes are the mode, width and height, in the order of the shader's Uniforms struct;
    // the pad field is left out.
    wgpuQueueWriteBuffer(g.queue, g.resample_uniforms, 0, &u, 12);
    WGPUBindGroupEntry entries[3]{};
    entries[0].binding = 0;
    entries[0].buffer = g.resample_uniforms;
    entries[0].size = 16;
    entries[1].binding = 1;
    entries[1].sampler = fb.sampler;
    entries[2].binding = 2;
    entries[2].textureView = fb.view;
    WGPUBindGroupDescriptor bd{};
    bd.layout = g.resample_layout;
    bd.entryCount = 3;
    bd.entries = entries;
    return webgpu::adopt(wgpuDeviceCreateBindGroup(g.device, &bd));
}

void request_surface_reconfigure() {
    if (g.link.request_reconfigure) g.link.request_reconfigure();
}

bool has_window() { return static_cast<bool>(g.link.surface_source); }

void process_events() {
    if (!g.instance) return;
    // Dawn's GL back ends tick only on the thread that made the device: on
    // any other one it loses the device (no EGL context is current there).
    const bool gl = g.backend == WGPUBackendType_OpenGL || g.backend == WGPUBackendType_OpenGLES;
    if (gl && g.device && std::this_thread::get_id() != g.device_thread) return;
    wgpuInstanceProcessEvents(g.instance);
}

// The environment is read once, at the first call. When logging is off, start_ns is 0, and
// end_create_timer takes that as the sign to do nothing.
CreateTimer begin_create_timer(const char* label) {
    static const bool on = env_set("PRISM_CREATE_LOG");
    return CreateTimer{label, on ? monotonic_ns() : 0};
}

void end_create_timer(const CreateTimer& t) {
    if (!t.start_ns) return;
    const double ms = static_cast<double>(monotonic_ns() - t.start_ns) / 1e6;
    // Creations quicker than half a millisecond are left out, so the log shows the ones that can
    // cost frame time.
    if (ms < 0.5) return;
    const auto id = std::hash<std::thread::id>{}(std::this_thread::get_id());
    // The thread id's hash is folded to 16 bits to keep the line short. It tells threads apart in
    // a log but is not unique.
    log_report(kLog, kLogInfo, "create: {} took {:.2f} ms (thread {:x})", t.label, ms,
               static_cast<uint32_t>((id ^ (id >> 16) ^ (id >> 32)) & 0xFFFF));
}

// ---- bringing the device up, one step at a time -----------------------------

namespace {

// The instance outlives a failed bring-up, so initialize calls this only when there is none yet.
// The toggle names and the descriptor chain are locals that need to last just for the call.
bool create_instance() {
    log_report(kLog, kLogInfo, "Creating WebGPU instance");
    const char* enabled[] = {"allow_unsafe_apis"};
    WGPUDawnTogglesDescriptor toggles{};
    toggles.chain.sType = WGPUSType_DawnTogglesDescriptor;
    toggles.enabledToggleCount = 1;
    toggles.enabledToggles = enabled;
    WGPUInstanceDescriptor id{};
    id.nextInChain = &toggles.chain;
    // wait_future passes timeouts above zero, and WebGPU rejects those on an instance without this
    // capability.
    id.capabilities.timedWaitAnyEnable = 1;
    g.instance = webgpu::adopt(webgpu::create_instance(&id));
    if (!g.instance) {
        log_report(kLog, kLogError, "Failed to create WebGPU instance");
        return false;
    }
    return true;
}

// An adapter of the wanted back end that can present to the surface, if
// there is one; null (with the reason logged) when none comes.
webgpu::Ref<WGPUAdapter> request_adapter(WGPUBackendType wanted) {
    WGPURequestAdapterOptions opts{};
    // Asking for the compatibility level also admits adapters without the core feature set.
    // wanted_features later checks whether core is there, and features.core steers MSAA and the
    // scene normals.
    opts.featureLevel = WGPUFeatureLevel_Compatibility;
    opts.powerPreference = WGPUPowerPreference_HighPerformance;
    opts.backendType = wanted;
    // Null when rendering offscreen, which puts no surface condition on the adapter. With a
    // window, the surface has to exist before this request.
    opts.compatibleSurface = g.surface;
    log_report(
        kLog, kLogInfo,
        "Requesting adapter\n  Feature level: {}\n  Power preference: {}\n  Backend: {}\n  Compatible surface: {}",
        webgpu::feature_level_name(opts.featureLevel), webgpu::power_preference_name(opts.powerPreference),
        webgpu::backend_name(wanted), g.surface != nullptr);
    AdapterResult ar;
    WGPURequestAdapterCallbackInfo acb{nullptr, WGPUCallbackMode_WaitAnyOnly, on_adapter, &ar, nullptr};
    const WGPUWaitStatus aw = wait_future(wgpuInstanceRequestAdapter(g.instance, &opts, acb), kWaitTimeoutNs);
    if (aw != WGPUWaitStatus_Success) {
        if (ar.ran)
            log_report(kLog, kLogError, "Failed to create adapter: wait status {}, request status {}, message: {}",
                       webgpu::wait_status_name(aw), webgpu::request_adapter_status_name(ar.status), ar.message);
        else
            log_report(kLog, kLogError, "Failed to create adapter: wait status {}, request callback did not complete",
                       webgpu::wait_status_name(aw));
        return nullptr;
    }
    if (!ar.adapter) {
        if (ar.ran)
            log_report(kLog, kLogError, "Failed to create adapter: request status {}, message: {}",
                       webgpu::request_adapter_status_name(ar.status), ar.message);
        else log_report(kLog, kLogError, "Failed to create adapter: request callback did not complete");
        return nullptr;
    }
    // The adapter is a member of a local, which a plain return would copy, so it is moved out
    // explicitly.
    return std::move(ar.adapter);
}

// Takes the adapter's name and back end; false for a CPU adapter that is
// not allowed.
bool accept_adapter(WGPUBackendType wanted, bool allow_cpu) {
    // When the adapter gives no information, the names stay "Unknown" and the type is not CPU, so
    // the adapter is accepted and g.backend keeps its earlier value.
    WGPUAdapterInfo info{};
    std::string device_name = "Unknown", description = "Unknown";
    WGPUAdapterType adapter_type = WGPUAdapterType_Unknown;
    if (wgpuAdapterGetInfo(g.adapter, &info) == WGPUStatus_Success) {
        // The strings point into memory owned by info, so they are copied before its members are
        // freed.
        if (info.device.data && info.device.length) device_name = webgpu::to_string(info.device);
        if (info.description.data && info.description.length) description = webgpu::to_string(info.description);
        adapter_type = info.adapterType;
        g.backend = info.backendType;
        wgpuAdapterInfoFreeMembers(info);
    }
    // A software adapter passes only if the caller allows it or asked for the Null back end;
    // otherwise initialize fails and the caller can try something else.
    if (adapter_type == WGPUAdapterType_CPU && wanted != WGPUBackendType_Null && !allow_cpu) {
        log_report(kLog, kLogWarning, "Ignoring CPU adapter: {}", device_name);
        return false;
    }
    g.adapter_name = device_name;
    log_report(kLog, kLogInfo, "Graphics adapter information\n  API: {}\n  Device: {} ({})\n  Driver: {}",
               webgpu::backend_name(g.backend), device_name, webgpu::adapter_type_name(adapter_type), description);
    return true;
}

// Every limit undefined except what the renderer relies on; `req` comes
// with `compat` chained in.
void required_limits(WGPULimits& req, WGPUCompatibilityModeLimits& compat) {
    WGPULimits have{};
    wgpuAdapterGetLimits(g.adapter, &have);
    // All bits set is WebGPU's "undefined" for both the 32-bit and 64-bit limits, so a field not
    // assigned below asks for the default. The chain pointer is overwritten by this too and has to
    // be cleared right after.
    std::memset(&req, 0xFF, sizeof req);
    req.nextInChain = nullptr;
    // A limit of zero would be a useless request, so a value the adapter did not report becomes
    // undefined instead.
    auto defined = [](uint32_t v) { return v ? v : WGPU_LIMIT_U32_UNDEFINED; };
    req.maxTextureDimension1D = defined(have.maxTextureDimension1D);
    req.maxTextureDimension2D = defined(have.maxTextureDimension2D);
    req.maxTextureDimension3D = defined(have.maxTextureDimension3D);
    req.maxTextureArrayLayers = defined(have.maxTextureArrayLayers);
    req.maxStorageBuffersPerShaderStage = 2;
    // For alignments the smaller value is the stricter demand, and a device request fails when it
    // asks for less than the adapter can do. Hence the larger of the two: an adapter with 256 is
    // asked for 256, one with 32 is asked for 64.
    req.minUniformBufferOffsetAlignment = std::max<uint32_t>(have.minUniformBufferOffsetAlignment, 64);
    req.minStorageBufferOffsetAlignment = std::max<uint32_t>(have.minStorageBufferOffsetAlignment, 16);
    // This Dawn build offers no immediate data; ask for no more than it has.
    req.maxImmediateSize = std::min<uint32_t>(64, have.maxImmediateSize);
    compat = WGPUCompatibilityModeLimits{};
    compat.chain.sType = WGPUSType_CompatibilityModeLimits;
    compat.maxStorageBuffersInVertexStage = 2;
    compat.maxStorageTexturesInVertexStage = WGPU_LIMIT_U32_UNDEFINED;
    compat.maxStorageBuffersInFragmentStage = 2;
    compat.maxStorageTexturesInFragmentStage = WGPU_LIMIT_U32_UNDEFINED;
    // req now points at compat, so the caller must keep both alive until the device has been
    // requested. initialize holds them as locals for that reason.
    req.nextInChain = &compat.chain;
    log_report(
        kLog, kLogInfo,
        "Using limits:\n  maxTextureDimension1D: {}\n  maxTextureDimension2D: {}\n  maxTextureDimension3D: {}\n  "
        "maxTextureArrayLayers: {}\n  maxStorageBuffersPerShaderStage: {}\n  minUniformBufferOffsetAlignment: {}\n  "
        "minStorageBufferOffsetAlignment: {}\n  maxImmediateSize: {}",
        req.maxTextureDimension1D, req.maxTextureDimension2D, req.maxTextureDimension3D, req.maxTextureArrayLayers,
        req.maxStorageBuffersPerShaderStage, req.minUniformBufferOffsetAlignment, req.minStorageBufferOffsetAlignment,
        req.maxImmediateSize);
}

// The adapter's features that the renderer uses (noted in g.features).
std::vector<WGPUFeatureName> wanted_features() {
    g.features = Features{};
    std::vector<WGPUFeatureName> wanted;
    WGPUSupportedFeatures sf{};
    wgpuAdapterGetFeatures(g.adapter, &sf);
    // Timestamp queries are asked for only when one of the timing settings is present; otherwise
    // features.timestamp_query stays false even on an adapter that has them, and gpu_prof is told
    // so.
    const bool want_timestamps = env_set("PRISM_ENH_GPU_TIMING") || env_set("PRISM_EFB_BLEND6_TIMING") ||
                                 support::envNumber("PRISM_GPU_PROFILE").has_value();
    for (size_t i = 0; i < sf.featureCount; ++i) {
        const WGPUFeatureName f = sf.features[i];
        switch (f) {
            // A flag in g.features is set together with the request, so a true flag means that the
            // feature was asked for and not merely that the adapter offers it.
            case WGPUFeatureName_CoreFeaturesAndLimits:
                g.features.core = true;
                wanted.push_back(f);
                break;
            case WGPUFeatureName_TextureCompressionBC:
                g.features.bc = true;
                wanted.push_back(f);
                break;
            case WGPUFeatureName_TextureCompressionASTC:
                g.features.astc = true;
                wanted.push_back(f);
                break;
            case WGPUFeatureName_DualSourceBlending:
                g.features.dual_source_blending = true;
                wanted.push_back(f);
                break;
            case WGPUFeatureName_ClipDistances:
                if (!env_set("PRISM_NO_CLIP_DISTANCES")) {
                    g.features.clip_distances = true;
                    wanted.push_back(f);
                }
                break;
            case WGPUFeatureName_TimestampQuery:
                if (want_timestamps) {
                    g.features.timestamp_query = true;
                    wanted.push_back(f);
                }
                break;
            default:
                break;
        }
    }
    wgpuSupportedFeaturesFreeMembers(sf);
    // This Dawn feature makes the device lock around its own calls, which matters because the host
    // thread and the render worker both use it. It has no flag in g.features, just the log line.
    if (wgpuAdapterHasFeature(g.adapter, WGPUFeatureName_ImplicitDeviceSynchronization) &&
        !env_set("PRISM_NO_DEVICE_SYNC")) {
        wanted.push_back(WGPUFeatureName_ImplicitDeviceSynchronization);
        log_report(kLog, kLogInfo, "Implicit device synchronization on");
    }
    std::string feature_list;
    for (WGPUFeatureName f : wanted) {
        feature_list += "\n  ";
        feature_list += webgpu::feature_name(f);
    }
    log_report(kLog, kLogInfo, "Enabling features: {}", feature_list);
    return wanted;
}

// Dawn uses this pair to look up and keep compiled shaders and pipelines. The device may store
// until it is gone, so shutdown closes the cache after destroying the device.
size_t load_blob(const void* key, size_t key_size, void* value, size_t value_size, void*) {
    return store::blob_cache::load_data(key, key_size, value, value_size);
}
void store_blob(const void* key, size_t key_size, const void* value, size_t value_size, void*) {
    store::blob_cache::store_data(key, key_size, value, value_size);
}

// The device with our toggles, limits and features; null (logged) when the
// adapter gives none. Its compiled shaders and pipelines persist through the
// blob cache.
webgpu::Ref<WGPUDevice> request_device(const WGPULimits& limits, const std::vector<WGPUFeatureName>& features) {
    std::vector<const char*> on_toggles = {"use_dxc",
                                           "disable_robustness",
                                           "use_user_defined_labels_in_backend",
                                           "disable_symbol_renaming",
                                           "enable_immediate_error_handling",
                                           "gl_allow_context_on_multi_threads"};
    if (support::envNumber("PRISM_GPU_PROFILE")) on_toggles.push_back("allow_unsafe_apis");
    // Dawn's validation is off unless PRISM_DAWN_VALIDATION is switched on. Turn it on when
    // changing descriptors or passes, since mistakes in them may otherwise go unreported.
    if (!support::envSwitch("PRISM_DAWN_VALIDATION").value_or(false)) on_toggles.push_back("skip_validation");
    // Quantisation rounds GPU timestamps coarsely, which would blur short passes in the timing
    // results.
    const char* off_toggles[] = {"timestamp_quantization", "use_spirv_reconvergence_mode"};
    WGPUDawnTogglesDescriptor dt{};
    dt.chain.sType = WGPUSType_DawnTogglesDescriptor;
    dt.enabledToggleCount = on_toggles.size();
    // Points into the vector, so no toggle may be added after this line.
    dt.enabledToggles = on_toggles.data();
    dt.disabledToggleCount = 2;
    dt.disabledToggles = off_toggles;
    WGPUDawnCacheDeviceDescriptor blobs{};
    blobs.chain.sType = WGPUSType_DawnCacheDeviceDescriptor;
    blobs.isolationKey = webgpu::kNullView;
    blobs.loadDataFunction = load_blob;
    blobs.storeDataFunction = store_blob;
    dt.chain.next = &blobs.chain;

    WGPUDeviceDescriptor dd{};
    dd.nextInChain = &dt.chain;
    dd.label = sv("Prism device");
    dd.requiredFeatureCount = features.size();
    dd.requiredFeatures = features.data();
    dd.requiredLimits = &limits;
    dd.defaultQueue.label = webgpu::kNullView;
    // The callback can come at any time and from any thread, so it reads nothing of g but the
    // atomic initialized flag.
    dd.deviceLostCallbackInfo = {nullptr, WGPUCallbackMode_AllowSpontaneous, on_device_lost, nullptr, nullptr};
    dd.uncapturedErrorCallbackInfo = {nullptr, on_uncaptured_error, nullptr, nullptr};
    DeviceResult dr;
    WGPURequestDeviceCallbackInfo dcb{nullptr, WGPUCallbackMode_WaitAnyOnly, on_device, &dr, nullptr};
    const WGPUWaitStatus dw = wait_future(wgpuAdapterRequestDevice(g.adapter, &dd, dcb), kWaitTimeoutNs);
    if (dw != WGPUWaitStatus_Success) {
        log_report(kLog, kLogError, "Failed to create device: {}", webgpu::wait_status_name(dw));
        return nullptr;
    }
    // Null when the wait succeeded but the request itself was refused; on_device has logged the
    // reason, and initialize tests for it.
    return std::move(dr.device);
}

void take_device(webgpu::Ref<WGPUDevice> device) {
    g.device = std::move(device);
    // For the OpenGL back ends this fixes which thread may tick the device, so bring-up has to run
    // on the thread that will call process_events.
    g.device_thread = std::this_thread::get_id();
    wgpuDeviceSetLoggingCallback(g.device, WGPULoggingCallbackInfo{nullptr, dawn_message, nullptr, nullptr});
    g.queue = webgpu::adopt(wgpuDeviceGetQueue(g.device));
    wgpuDeviceGetLimits(g.device, &g.limits);
}

// The surface's format and present mode (BGRA8 and FIFO without a surface);
// false when the surface offers none.
bool choose_surface_settings(WGPUTextureFormat& format, WGPUPresentMode& present) {
    format = WGPUTextureFormat_BGRA8Unorm;
    present = WGPUPresentMode_Fifo;
    if (g.surface) {
        WGPUSurfaceCapabilities caps{};
        const WGPUStatus cs = wgpuSurfaceGetCapabilities(g.surface, g.adapter, &caps);
        if (cs != WGPUStatus_Success) {
            log_report(kLog, kLogError, "Failed to get surface capabilities: {}", webgpu::status_name(cs));
            return false;
        }
        std::vector<WGPUTextureFormat> formats(caps.formats, caps.formats + caps.formatCount);
        std::vector<WGPUPresentMode> modes(caps.presentModes, caps.presentModes + caps.presentModeCount);
        // The vectors above hold copies, so the capability arrays can go before the checks that
        // return early.
        wgpuSurfaceCapabilitiesFreeMembers(caps);
        if (formats.empty()) {
            log_report(kLog, kLogError, "Surface has no formats");
            return false;
        }
        if (modes.empty()) {
            log_report(kLog, kLogError, "Surface has no present modes");
            return false;
        }
        format = choose_surface_format(formats);
        present = choose_present_mode(modes, g.options.vsync, g.backend);
    }
    log_report(kLog, kLogInfo, "Using surface format {}, present mode {}", webgpu::texture_format_name(format),
               webgpu::present_mode_name(present));
    return true;
}

struct WindowSizes {
    uint32_t fb_w = 0, fb_h = 0, px_w = 0, px_h = 0;
};

// The MSAA count the device allows and the graphics configuration, the
// surface at the window's size in pixels; returns the sizes it took.
WindowSizes configure_graphics(WGPUTextureFormat format, WGPUPresentMode present) {
    // Zero is raised to 1 so that leaving the option unset does not trigger the warning about an
    // unsupported count.
    g.requested_samples = std::max<uint32_t>(1, g.options.msaa_samples);
    const MsaaChoice msaa = choose_msaa(g.requested_samples, g.features.core, g.backend);
    g.supported_samples = msaa.supported_mask;
    if (msaa.count != g.requested_samples) {
        log_report(kLog, kLogWarning, "MSAA {}x is not supported on this device ({}{}); using {}", g.requested_samples,
                   webgpu::backend_name(g.backend), g.features.core ? "" : ", compatibility mode",
                   msaa.count == 1 ? std::string("no MSAA") : prism::format("{}x", msaa.count));
    } else if (g.requested_samples > 1) {
        log_report(kLog, kLogInfo, "MSAA {}x", g.requested_samples);
    }

    // Starts from defaults, so nothing of an earlier bring-up stays behind; the depth format keeps
    // its default from GraphicsConfig.
    g.config = GraphicsConfig{};
    g.config.surface.device = g.device;
    g.config.surface.format = format;
    // Surface textures can be drawn to but not copied or sampled, so reading a frame back has to
    // use the render targets.
    g.config.surface.usage = WGPUTextureUsage_RenderAttachment;
    g.config.surface.alphaMode = WGPUCompositeAlphaMode_Auto;
    g.config.surface.presentMode = present;
    WindowSizes s;
    current_window_sizes(s.fb_w, s.fb_h, s.px_w, s.px_h);
    g.config.surface.width = s.px_w;
    g.config.surface.height = s.px_h;
    g.config.msaa_samples = msaa.count;
    // An anisotropy option of 0 means unset and gives 16.
    g.config.texture_anisotropy = g.options.anisotropy ? g.options.anisotropy : 16;
    return s;
}

// The render targets, watched by error scopes: when the MSAA ones fail the
// device goes on without MSAA.
void create_render_targets(const WindowSizes& s) {
    for (;;) {
        // Scopes form a stack, so the pops below answer in reverse: validation, internal, out of
        // memory. There must be as many pops as pushes, or later errors would land in a leftover
        // scope.
        wgpuDevicePushErrorScope(g.device, WGPUErrorFilter_OutOfMemory);
        wgpuDevicePushErrorScope(g.device, WGPUErrorFilter_Internal);
        wgpuDevicePushErrorScope(g.device, WGPUErrorFilter_Validation);
        gfx::render_worker::wait_idle();
        // Forced, because on the second round the sizes are the same as before and the call would
        // otherwise return without making single-sampled targets.
        resize_render_targets(s.fb_w, s.fb_h, s.px_w, s.px_h, true);
        std::string first;
        for (int i = 0; i < 3; ++i) {
            ScopeError e = pop_scope();
            // Keeps the first message found but goes on popping, as all three scopes have to come
            // off the stack.
            if (first.empty() && e.type != WGPUErrorType_NoError && !e.message.empty()) first = e.message;
            else if (first.empty() && e.type != WGPUErrorType_NoError) first = "unknown error";
        }
        if (first.empty()) return;
        if (g.config.msaa_samples > 1) {
            log_report(kLog, kLogError, "Creating the {}x MSAA render targets failed ({}); continuing without MSAA",
                       g.config.msaa_samples, first);
            // The failed count is a power of two, so this keeps just the bits below it: 5 & 3
            // leaves 1 after a failed 4x, and 15 & 7 leaves 1, 2 and 4 after a failed 8x. With the
            // count now 1, the loop runs at most once more.
            g.supported_samples &= (g.config.msaa_samples - 1);
            g.config.msaa_samples = 1;
            continue;
        }
        log_report(kLog, kLogError, "Creating the render targets failed: {}", first);
        return;
    }
}

// What a failed bring-up made goes again; the instance stays for the next.
bool abandon_bring_up() {
    g.queue.reset();
    g.surface.reset();
    g.device.reset();
    g.adapter.reset();
    return false;
}

}  // namespace

// Can be called again after a failure, for instance with another back end; an existing instance is
// reused. On success the device, pipelines and targets exist and errors from then on are fatal.
bool initialize(uint32_t backend, bool allow_cpu) {
    if (!g.instance && !create_instance()) return false;
    const WGPUBackendType wanted = map_backend(backend);
    log_report(kLog, kLogInfo, "Attempting to initialize {}", webgpu::backend_name(wanted));
    if (g.link.surface_source && !create_surface()) return false;
    g.adapter = request_adapter(wanted);
    if (!g.adapter || !accept_adapter(wanted, allow_cpu)) return abandon_bring_up();
    WGPULimits limits;
    WGPUCompatibilityModeLimits compat;
    required_limits(limits, compat);
    const std::vector<WGPUFeatureName> features = wanted_features();
    webgpu::Ref<WGPUDevice> device = request_device(limits, features);
    if (!device) return abandon_bring_up();
    take_device(std::move(device));
    WGPUTextureFormat format;
    WGPUPresentMode present;
    if (!choose_surface_settings(format, present)) return abandon_bring_up();
    // Uses the back end and features taken above and sets the format that build_pipelines needs.
    // The pipelines in turn provide the layout for the bind group made with the render targets, so
    // these steps can't trade places.
    const WindowSizes sizes = configure_graphics(format, present);
    build_pipelines();
    gfx::gpu_prof::initialize(g.device, g.features.timestamp_query);
    create_render_targets(sizes);
    g.initialized.store(true);
    return true;
}

void shutdown() {
    // Cleared first, so that the device callbacks treat what follows as an expected end and not as
    // a fatal loss.
    g.initialized.store(false);
    // The worker may still be encoding with the objects released below.
    gfx::render_worker::wait_idle();
    gfx::gpu_prof::shutdown();
    g.xfb_layout.reset();
    g.xfb_opaque.reset();
    g.xfb_premultiplied.reset();
    g.xfb_group.reset();
    g.resample_layout.reset();
    g.resample_pipeline.reset();
    g.resample_uniforms.reset();
    release_targets();
    // If the flag stayed set, enable_scene_normals would report success after the next bring-up
    // without a texture behind it.
    g.scene_normals = false;
    g.queue.reset();
    // The surface goes before the device: the other order crashes in the
    // Vulkan swapchain code.
    if (g.surface) {
        wgpuSurfaceUnconfigure(g.surface);
        g.surface.reset();
    }
    if (g.device) {
        // Destroying ends the device even if some other reference to it is still held; dropping
        // ours alone would not.
        wgpuDeviceDestroy(g.device);
        g.device.reset();
    }
    store::blob_cache::close();
    g.adapter.reset();
    if (g.instance) {
        // Gives pending callbacks a last chance to run while the instance still exists.
        wgpuInstanceProcessEvents(g.instance);
        g.instance.reset();
    }
    // With these at zero, the next bring-up without a sizes function falls back to the offscreen
    // options instead of the old window's size.
    g.surface_width = g.surface_height = 0;
    g.features = Features{};
}

}  // namespace prism::gfx::gpu
