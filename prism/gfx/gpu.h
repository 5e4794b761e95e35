#pragma once
// prism::gpu: the run-long WebGPU objects: instance, adapter, device and
// queue, the window surface, the EFB render targets, the XFB copy and
// present-resample pipelines. Created once at start-up, released at shutdown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx::gpu {

// Back-end numbers of the platform configuration.
enum PrismBackend : uint32_t {
    kBackendAuto = 0,
    kBackendD3D11 = 1,
    kBackendD3D12 = 2,
    kBackendMetal = 3,
    kBackendVulkan = 4,
    kBackendOpenGL = 5,
    kBackendOpenGLES = 6,
    kBackendWebGPU = 7,
    kBackendNull = 8,
};
WGPUBackendType map_backend(uint32_t backend);
// "vulkan" 4, "opengl" 5, "gles" 6, "d3d11" 1, "d3d12" 2, anything else 0.
uint32_t backend_from_name(const char* name);

// Copies share the objects; the last one releases them.
struct RenderTexture {
    webgpu::Ref<WGPUTexture> texture;
    webgpu::Ref<WGPUTextureView> view;
    WGPUExtent3D size{0, 0, 1};
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    webgpu::Ref<WGPUSampler> sampler;
};

struct GraphicsConfig {
    WGPUSurfaceConfiguration surface{};
    WGPUTextureFormat depth_format = WGPUTextureFormat_Depth32Float;
    uint32_t msaa_samples = 1;
    uint16_t texture_anisotropy = 16;
    bool always_false = false;
};

struct Features {
    bool core = false;
    bool bc = false;
    bool astc = false;
    bool dual_source_blending = false;
    bool clip_distances = false;
    bool component_swizzle = false;
    bool timestamp_query = false;
};

struct Viewport {
    float x = 0, y = 0, width = 0, height = 0, znear = 0, zfar = 1;
};

// How the window side is reached; left empty for a device without a window
// (offscreen work and tests), which then renders into targets of
// `offscreen_width` x `offscreen_height`.
struct WindowLink {
    // Chains the platform's surface source into the descriptor; false when
    // the window cannot give one.
    std::function<bool(WGPUSurfaceDescriptor& desc)> surface_source;
    std::function<bool()> presentable;
    // Framebuffer size (targets) and size in pixels (surface).
    std::function<void(uint32_t& fb_w, uint32_t& fb_h, uint32_t& px_w, uint32_t& px_h)> sizes;
    // Asks the window for a deferred surface reconfiguration on its next pump.
    std::function<void()> request_reconfigure;
};

struct Options {
    bool vsync = false;
    uint32_t msaa_samples = 1;
    uint16_t anisotropy = 16;
    uint32_t offscreen_width = 640;
    uint32_t offscreen_height = 480;
};

void set_window_link(WindowLink link);
void set_options(const Options& options);

bool initialize(uint32_t backend, bool allow_cpu_adapter);
void shutdown();
bool initialized();

bool create_surface();
void release_surface();
bool has_surface();
bool reconfigure_surface(bool force);
void resize_render_targets(uint32_t width, uint32_t height, uint32_t surface_width, uint32_t surface_height,
                           bool force);
bool window_presentable();

WGPUInstance instance();
WGPUAdapter adapter();
WGPUDevice device();
WGPUQueue queue();
WGPUSurface surface();
WGPUBackendType backend_type();
const std::string& adapter_name();
const Features& features();
const GraphicsConfig& graphics_config();
const WGPULimits& device_limits();
uint32_t supported_sample_counts();
// Processes Dawn events; safe from any thread.
void process_events();

RenderTexture current_frame_buffer();
const RenderTexture& color_target();
// The single-sampled target a multisampled EFB resolves into (empty without
// MSAA).
const RenderTexture& resolve_target();
const RenderTexture& depth_target();
const RenderTexture& scene_normals_target();
bool enable_scene_normals();
RenderTexture create_render_texture(uint32_t width, uint32_t height, bool multisampled);
RenderTexture create_depth_texture(uint32_t width, uint32_t height);

void set_vsync(bool on);
void set_resample_mode(uint32_t mode);
uint32_t resample_mode();
Viewport fit_aspect_viewport(uint32_t target_width, uint32_t target_height, uint32_t content_width,
                             uint32_t content_height);
// Begins a render pass over one colour target, cleared to zero or loaded
// (`clear` false), with the profiler's timestamps for `profile_name`.
webgpu::Ref<WGPURenderPassEncoder> begin_single_target_pass(WGPUCommandEncoder encoder, WGPUTextureView view,
                                                            const char* label, const char* profile_name,
                                                            bool clear = true);
// Draws the frame buffer scaled into the resample target (render worker only).
RenderTexture present_resample(WGPUCommandEncoder encoder, float width, float height);

// Objects presentation draws with.
WGPURenderPipeline xfb_copy_pipeline();
WGPURenderPipeline xfb_premultiplied_pipeline();
WGPUBindGroup xfb_copy_bind_group();
WGPURenderPipeline present_resample_pipeline();
WGPUBindGroupLayout xfb_copy_layout();
// A bind group of the present-resample pipeline over the frame buffer for a
// target of the given size (its uniforms written).
webgpu::Ref<WGPUBindGroup> present_bind_group(float width, float height);
void request_surface_reconfigure();
// True when the device was set up for a window (not offscreen).
bool has_window();

// The choices of initialisation, open for tests.
WGPUTextureFormat choose_surface_format(const std::vector<WGPUTextureFormat>& formats);
WGPUPresentMode choose_present_mode(const std::vector<WGPUPresentMode>& modes, bool vsync, WGPUBackendType backend);
struct MsaaChoice {
    uint32_t count;
    uint32_t supported_mask;
};
MsaaChoice choose_msaa(uint32_t requested, bool core, WGPUBackendType backend);

struct CreateTimer {
    const char* label;
    uint64_t start_ns;
};
CreateTimer begin_create_timer(const char* label);
void end_create_timer(const CreateTimer& timer);

// A shader module of WGSL `code` on the device.
webgpu::Ref<WGPUShaderModule> make_module(const char* label, const char* code);

// The answer of the device's innermost error scope (pushed by the caller),
// waited for without a time limit.
struct ScopeAnswer {
    bool error = false;
    std::string message;
};
ScopeAnswer pop_error_scope();

// A render pipeline over one bind group layout that draws a full-screen
// triangle list: `vs_entry` and `fs_entry` of `module`, one colour target of
// `format` blended by `blend` (null: no blending), `sample_count` samples.
webgpu::Ref<WGPURenderPipeline> make_fullscreen_pipeline(const char* label, const char* timer_label,
                                                         WGPUShaderModule module, const char* fs_entry,
                                                         WGPUBindGroupLayout layout, WGPUTextureFormat format,
                                                         const WGPUBlendState* blend = nullptr,
                                                         uint32_t sample_count = 1, const char* vs_entry = "vs_main");

}  // namespace prism::gfx::gpu
