/*
 * Runs one Dear ImGui context through its life: settings and backends come up, input events are
 * fed in, each frame is started, and its draw lists are cloned for drawing on another thread. The
 * order is initialize, initialize_backends, then new_frame and snapshot_draw_data in turn, with
 * render taking the snapshot, and shutdown last. One State record ties these steps together; its
 * flags tell whether the SDL or the WebGPU path is live and what shutdown has to undo. Images take
 * a side path: add_texture fills a mapped buffer at once and posts the copy to the render worker.
 */
#include "prism/imgui/integration.h"

#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/render_worker.h"
#include "prism/imgui/compat.h"
#include "prism/imgui/key_taps.h"
#include "prism/imgui/settings_file.h"
#include "prism/imgui/wgpu_renderer.h"

namespace prism::imgui {

namespace {

const LogModule kLog{"prism::imgui"};

// The view borrows the characters, so the string must outlive the call it is passed to. A null
// pointer gives length 0 and never reaches strlen.
WGPUStringView sv(const char* s) { return WGPUStringView{s, s ? strlen(s) : 0}; }

struct State {
    // ImGui keeps pointers to these two for the run.
    std::string ini_path;
    std::string log_path;
    bool platform_backend = false;
    bool sdl_renderer = false;
    bool wgpu_backend = false;
    WgpuRenderer renderer;
    uint64_t layer_id = 0;
    bool layer_added = false;
    RouterLink router;
    NewFrameCallback new_frame_callback;
    // 0 stands for no scale seen yet; new_frame then skips the rebuild meant for a switch of
    // scale.
    float last_scale = 0.0f;
    bool cursor_flag_set_by_us = false;
    // These references keep the images of add_texture alive until shutdown: the id handed out is
    // the bare view pointer, which holds no reference of its own.
    std::vector<webgpu::Ref<WGPUTexture>> wgpu_textures;
    std::vector<webgpu::Ref<WGPUTextureView>> wgpu_views;
    uint64_t draws = 0;
    KeyTaps taps;
};

// Built on first use, so callers need not care about the order in which static objects are set up.
State& state() {
    static State s;
    return s;
}

// Guards State::draws, which render raises on the render worker while stats reads it.
std::mutex g_stats_mutex;

}  // namespace

// The header's list array points into `lists`, so the vector must not grow once that pointer is
// set. Copies of a DrawData share one Impl, and the clones are deleted with the last of them.
struct DrawData::Impl {
    ImDrawData header;
    std::vector<ImDrawList*> lists;
    ~Impl() {
        for (ImDrawList* list : lists) IM_DELETE(list);
    }
};

bool DrawData::valid() const { return impl_ && impl_->header.Valid; }

const ImDrawData* DrawData::get() const { return impl_ ? &impl_->header : nullptr; }

void set_router_link(RouterLink link) { state().router = link; }

bool has_context() { return ImGui::GetCurrentContext() != nullptr; }

bool initialize(const char* config_dir) {
    if (!IMGUI_CHECKVERSION()) return false;
    State& s = state();
    // An existing context is kept as it is: the paths and settings of the first call stay, even if
    // config_dir differs now.
    if (ImGui::GetCurrentContext()) return true;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    const std::string dir = config_dir ? config_dir : "";
    s.ini_path = dir + "/imgui.ini";
    s.log_path = dir + "/imgui.log";
    io.IniFilename = s.ini_path.c_str();
    io.LogFilename = s.log_path.c_str();
    // Needs the context made above, since it loads into the current one.
    load_settings_file(s.ini_path);
    s.last_scale = 0.0f;
    return true;
}

bool initialize_backends() {
    State& s = state();
    if (!has_context()) return false;
    ::SDL_Window* window = platform::window::get_sdl_window();
    ::SDL_Renderer* sdl_renderer = platform::window::get_sdl_renderer();
    if (window) {
        // Either call sets up just the platform side (window and input). The Vulkan variant serves
        // a window without an SDL renderer; drawing there is left to s.renderer.
        s.platform_backend =
            sdl_renderer ? ImGui_ImplSDL2_InitForSDLRenderer(window) : ImGui_ImplSDL2_InitForVulkan(window);
    }
    if (sdl_renderer) {
        // Debian's ImGui carries no SDL renderer backend, so nothing of ImGui
        // is drawn here; the user is told once, at start-up, what is missing.
        s.sdl_renderer = true;
        log_report(kLog, kLogWarning,
                   "The SDL renderer back end shows no ImGui windows: the menu, overlays and viewers stay hidden");
    } else if (gfx::gpu::device()) {
        // A surface whose format is still undefined falls back to BGRA8Unorm, as the renderer
        // needs a concrete colour format.
        const WGPUTextureFormat format = gfx::gpu::graphics_config().surface.format != WGPUTextureFormat_Undefined
                                             ? gfx::gpu::graphics_config().surface.format
                                             : WGPUTextureFormat_BGRA8Unorm;
        s.wgpu_backend = s.renderer.init(gfx::gpu::device(), 3, format, WGPUTextureFormat_Undefined);
    }
    // The link is used here and not when it is registered, so set_router_link has to run before
    // this point for the layer to be added.
    if (s.router.add_layer) {
        InputLayer layer{"prism.imgui", 200, &layer_handler, &layer_wants, true};
        s.layer_id = s.router.add_layer(layer);
        s.layer_added = true;
    }
    // The platform side and the layer do not count for the result. On false new_frame still works,
    // without drawing.
    return s.wgpu_backend || s.sdl_renderer;
}

void shutdown() {
    State& s = state();
    // The layer goes first, so that the router no longer calls into a context that is being taken
    // down.
    if (s.layer_added && s.router.remove_layer) s.router.remove_layer(s.layer_id);
    s.layer_added = false;
    s.layer_id = 0;
    // The worker may still be drawing a snapshot with the renderer's objects; they are released
    // only after it has gone idle.
    if (s.wgpu_backend || s.sdl_renderer) gfx::render_worker::wait_idle();
    // The backend keeps its data with the context, so it must shut down before DestroyContext.
    if (s.platform_backend && has_context()) ImGui_ImplSDL2_Shutdown();
    s.platform_backend = false;
    if (s.wgpu_backend) s.renderer.shutdown();
    s.wgpu_backend = false;
    s.sdl_renderer = false;
    if (has_context()) {
        save_settings_at_shutdown(s.ini_path);
        ImGui::DestroyContext();
    }
    s.wgpu_views.clear();
    s.wgpu_textures.clear();
    // The callback is dropped, but the router link stays, so a later start needs the callback set
    // again and not the link.
    s.new_frame_callback = nullptr;
    s.last_scale = 0.0f;
    s.cursor_flag_set_by_us = false;
}

bool layer_wants(uint32_t device_kind) {
    if (!has_context()) return false;
    const ImGuiIO& io = ImGui::GetIO();
    if (device_kind == kDeviceMouse) return io.WantCaptureMouse;
    // A text field counts as well, so typed keys stay with ImGui while one is active.
    if (device_kind == kDeviceKeyboard) return io.WantCaptureKeyboard || io.WantTextInput;
    return false;
}

bool layer_handler(const LayerEvent& event) {
    if (event.device_kind != kDeviceKeyboard && event.device_kind != kDeviceMouse) return false;
    if (!has_context()) return false;
    if (event.type == kEventFocusReset) {
        if (event.device_kind == kDeviceKeyboard) {
            // After a focus change the releases may never arrive, so keys are let go here. The
            // held taps go too, or their releases would be fed later for keys already cleared.
            compat::clear_input_keys();
            state().taps.clear();
        } else compat::clear_input_mouse();
        // False even while ImGui wants the device: a reset is not claimed as input.
        return false;
    }
    if (event.sdl) process_event(*event.sdl);
    // ImGui sets these flags in NewFrame, so the answer reflects the last frame and not yet the
    // event just fed.
    return layer_wants(event.device_kind);
}

namespace {

// ImGui's backend reads the native ::SDL_Event, a different type from the one passed around here;
// an event without a native counterpart is dropped.
void feed(const sdl::SDL_Event& event) {
    const auto* native = static_cast<const ::SDL_Event*>(sdl::native_event(event));
    if (native) ImGui_ImplSDL2_ProcessEvent(native);
}

}  // namespace

void process_event(const sdl::SDL_Event& event) {
    if (!has_context() || !state().platform_backend) return;
    // With a key pressed and released between two frames, the press is fed now and the release
    // held. The next NewFrame sees the key down, then new_frame feeds the release, and the frame
    // after sees it up.
    if (state().taps.pass(event)) feed(event);
}

void set_no_cursor_change(bool on) {
    if (!has_context()) return;
    State& s = state();
    ImGuiIO& io = ImGui::GetIO();
    if (on) {
        if (!(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange)) {
            io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
            // Set only when the flag was off before, so switching off later leaves alone a flag
            // that the application had set itself.
            s.cursor_flag_set_by_us = true;
        }
    } else if (s.cursor_flag_set_by_us) {
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
        s.cursor_flag_set_by_us = false;
    }
}

void set_new_frame_callback(NewFrameCallback callback) { state().new_frame_callback = std::move(callback); }

void new_frame(const platform::WindowSize& size) {
    State& s = state();
    if (!has_context()) return;
    // A frame that was begun but never snapshotted (the frame core refused
    // the frame) is closed first: the callback may rebuild the fonts.
    if (ImGui::GetCurrentContext()->WithinFrameScope) ImGui::EndFrame();
    // Runs before the font checks below, so an atlas it rebuilds is picked up in this same frame.
    if (s.new_frame_callback) s.new_frame_callback(size);

    ImVec2 display(float(size.width), float(size.height));
    ImVec2 fb_scale(1.0f, 1.0f);
    // A window of zero size keeps the scale at 1 instead of dividing by zero. Otherwise 800x600
    // with a 1600x1200 framebuffer gives 2 by 2.
    if (size.width > 0 && size.height > 0) {
        fb_scale = ImVec2(float(size.fb_width) / float(size.width), float(size.fb_height) / float(size.height));
    }

    ImGuiIO& io = ImGui::GetIO();
    if (s.sdl_renderer) {
        ::SDL_Renderer* r = platform::window::get_sdl_renderer();
        float sx = 0, sy = 0;
        if (r && sdl::SDL_GetRenderScale(r, &sx, &sy) && sx > 0 && sy > 0 &&
            (std::fabs(sx - 1.0f) > 0.0001f || std::fabs(sy - 1.0f) > 0.0001f)) {
            int ow = 0, oh = 0;
            sdl::SDL_GetCurrentRenderOutputSize(r, &ow, &oh);
            // ImGui lays out in units before the render scale: an output of 1920x1080 at scale 2
            // becomes a display of 960x540 with a framebuffer scale of 2.
            display = ImVec2(float(ow) / sx, float(oh) / sy);
            fb_scale = ImVec2(sx, sy);
        }
        if (!io.Fonts->IsBuilt()) {
            gfx::render_worker::wait_idle();
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            // Called for its side effect of building the atlas, which NewFrame requires; the
            // pixels are not used.
            io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        }
        s.last_scale = size.scale;
    } else if (s.wgpu_backend) {
        // Going from 1.0 to 1.5 rebuilds the device objects and stores 1.5. On the first frame
        // last_scale is 0, so the rebuild is left to the check for missing objects below.
        const bool changed = std::isnan(size.scale) || size.scale != s.last_scale;
        if (changed && s.last_scale > 0.0f) {
            gfx::render_worker::wait_idle();
            s.renderer.create_device_objects();
        }
        if (changed) s.last_scale = size.scale;
        if (!io.Fonts->IsBuilt() || !s.renderer.has_device_objects()) {
            gfx::render_worker::wait_idle();
            s.renderer.create_device_objects();
        }
        s.renderer.new_frame();
    } else if (!io.Fonts->IsBuilt()) {
        // No renderer: the frame still runs (widgets, snapshots) without drawing.
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }

    if (s.platform_backend) ImGui_ImplSDL2_NewFrame();
    // Written after the backend's NewFrame, which fills in a display size and scale of its own and
    // would overwrite these.
    io.DisplaySize = display;
    io.DisplayFramebufferScale = fb_scale;
    // Belongs between the two NewFrame calls: the backend has just set DeltaTime, which the timer
    // test subtracts, and ImGui::NewFrame would otherwise run the timer out and write the file
    // itself.
    save_settings_when_due(s.ini_path);
    ImGui::NewFrame();
    // This frame saw the keys down; their releases count from the next one.
    if (s.platform_backend)
        for (const sdl::SDL_Event& e : s.taps.frame_read()) feed(e);
}

DrawData snapshot_draw_data() {
    // Render closes the frame, so a second call without a new_frame in between returns an empty
    // snapshot.
    if (!has_context() || !ImGui::GetCurrentContext()->WithinFrameScope) return DrawData();
    ImGui::Render();
    ImDrawData* live = ImGui::GetDrawData();
    if (!live) return DrawData();
    live->FramebufferScale = ImGui::GetIO().DisplayFramebufferScale;
    auto impl = std::make_shared<DrawData::Impl>();
    impl->header = *live;
    // Capacity grows by half from 8, through 12 and 18 to 27, so 20 lists reserve 27 slots and the
    // loop below never reallocates.
    size_t want = 8;
    while (want < size_t(std::max(0, live->CmdListsCount))) want += want / 2;
    impl->lists.reserve(want);
    // ImGui reuses its live lists in the next frame, so each one is cloned; Impl owns the clones.
    for (int i = 0; i < live->CmdListsCount; ++i) impl->lists.push_back(live->CmdLists[i]->CloneOutput());
    // Redirects the copied header from ImGui's own lists to the clones.
    impl->header.CmdLists = impl->lists.data();
    impl->header.CmdListsCount = int(impl->lists.size());
    return DrawData(std::move(impl));
}

void render(WGPURenderPassEncoder pass, const DrawData& draw_data) {
    State& s = state();
    if (!draw_data.valid()) return;
    if (s.sdl_renderer) {
        ::SDL_Renderer* r = platform::window::get_sdl_renderer();
        if (r) {
            // Presents an empty frame, so the window is still refreshed on this path.
            sdl::SDL_RenderClear(r);
            sdl::SDL_RenderPresent(r);
        }
        return;
    }
    if (!pass || !s.wgpu_backend) return;
    wgpuRenderPassEncoderPushDebugGroup(pass, sv("Prism: Dear Imgui"));
    s.renderer.render_draw_data(draw_data.get(), pass);
    wgpuRenderPassEncoderPopDebugGroup(pass);
    std::lock_guard lock(g_stats_mutex);
    ++s.draws;
}

// WebGPU wants rows of a buffer-to-texture copy to start at multiples of 256 bytes. Width 100 has
// 400 bytes, and (400 + 255) / 256 * 256 gives 512; width 64 has exactly 256 and stays there.
uint32_t upload_row_pitch(uint32_t width) { return uint32_t((uint64_t(width) * 4 + 255) / 256 * 256); }

webgpu::Ref<WGPUBuffer> create_upload_buffer(uint32_t width, uint32_t height, const uint8_t* pixels) {
    WGPUDevice device = gfx::gpu::device();
    if (!device || !pixels || width == 0 || height == 0) return nullptr;
    const uint64_t pitch = upload_row_pitch(width);
    WGPUBufferDescriptor bd{};
    bd.label = sv("imgui texture upload buffer");
    bd.usage = WGPUBufferUsage_CopySrc;
    bd.size = pitch * height;
    // Mapped from the start, so the pixels can be written at once without an asynchronous map. The
    // buffer is returned still mapped, and the upload task unmaps it.
    bd.mappedAtCreation = 1;
    auto buffer = webgpu::adopt(wgpuDeviceCreateBuffer(device, &bd));
    if (!buffer) return nullptr;
    auto* mapped = static_cast<uint8_t*>(wgpuBufferGetMappedRange(buffer, 0, size_t(bd.size)));
    if (!mapped) return nullptr;
    const size_t row = size_t(width) * 4;
    // Source rows are packed and buffer rows padded: at width 100 the source advances 400 bytes
    // and the target 512.
    for (uint32_t y = 0; y < height; ++y) memcpy(mapped + size_t(y) * pitch, pixels + size_t(y) * row, row);
    return buffer;
}

void enqueue_texture_upload(webgpu::Ref<WGPUBuffer> buffer, webgpu::Ref<WGPUTexture> texture, uint32_t width,
                            uint32_t height) {
    const uint32_t pitch = upload_row_pitch(width);
    gfx::render_worker::post_task(
        [buffer = std::move(buffer), texture = std::move(texture), width, height, pitch]() mutable {
            // Must come before the submit, as a queue refuses a buffer that is still mapped.
            wgpuBufferUnmap(buffer);
            WGPUCommandEncoderDescriptor ed{};
            ed.label = sv("imgui texture upload encoder");
            const auto encoder = webgpu::adopt(wgpuDeviceCreateCommandEncoder(gfx::gpu::device(), &ed));
            WGPUTexelCopyBufferInfo src{};
            src.layout.offset = 0;
            src.layout.bytesPerRow = pitch;
            src.layout.rowsPerImage = height;
            src.buffer = buffer;
            WGPUTexelCopyTextureInfo dst{};
            dst.texture = texture;
            dst.mipLevel = 0;
            dst.origin = {0, 0, 0};
            dst.aspect = WGPUTextureAspect_All;
            WGPUExtent3D extent{width, height, 1};
            wgpuCommandEncoderCopyBufferToTexture(encoder, &src, &dst, &extent);
            const auto commands = webgpu::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
            const WGPUCommandBuffer list[1] = {commands};
            wgpuQueueSubmit(gfx::gpu::queue(), 1, list);
            // Submitted: the task lets go of both now, not when it is destroyed.
            buffer.reset();
            texture.reset();
        });
}

void* add_texture(uint32_t width, uint32_t height, const uint8_t* pixels) {
    State& s = state();
    if (!pixels || width == 0 || height == 0) return nullptr;
    WGPUDevice device = gfx::gpu::device();
    if (!device) return nullptr;
    const uint32_t limit = gfx::gpu::device_limits().maxTextureDimension2D;
    // A reported limit of 0 turns the check off.
    if (limit && (width > limit || height > limit)) {
        log_report(kLog, kLogError, "ImGui texture of {}x{} exceeds the device limit {}", width, height, limit);
        return nullptr;
    }
    WGPUTextureDescriptor td{};
    td.label = sv("imgui texture");
    td.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {width, height, 1};
    td.format = WGPUTextureFormat_RGBA8Unorm;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    auto texture = webgpu::adopt(wgpuDeviceCreateTexture(device, &td));
    if (!texture) return nullptr;
    WGPUTextureViewDescriptor vd{};
    vd.label = sv("imgui texture view");
    vd.format = WGPUTextureFormat_RGBA8Unorm;
    vd.dimension = WGPUTextureViewDimension_2D;
    vd.baseMipLevel = 0;
    vd.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
    vd.baseArrayLayer = 0;
    vd.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
    vd.aspect = WGPUTextureAspect_All;
    auto view = webgpu::adopt(wgpuTextureCreateView(texture, &vd));
    webgpu::Ref<WGPUBuffer> upload = view ? create_upload_buffer(width, height, pixels) : nullptr;
    // Nothing has been stored yet, so on failure the references release what was made.
    if (!view || !upload) return nullptr;
    void* const id = view.get();
    // Copied here and moved into the task below: the list and the task each hold the texture.
    s.wgpu_textures.push_back(texture);
    s.wgpu_views.push_back(std::move(view));
    enqueue_texture_upload(std::move(upload), std::move(texture), width, height);
    return id;
}

Stats stats() {
    State& s = state();
    Stats out;
    out.device_object_builds = s.renderer.device_object_builds();
    out.live_textures = s.wgpu_textures.size();
    // Only the draw count needs the lock; the other figures are read before it is taken.
    std::lock_guard lock(g_stats_mutex);
    out.draws_rendered = s.draws;
    return out;
}

}  // namespace prism::imgui

// C linkage gives a plain symbol name. The id stays owned by State, so the caller must not free
// it.
extern "C" void* prism_imgui_add_texture(uint32_t width, uint32_t height, const uint8_t* pixels) {
    return prism::imgui::add_texture(width, height, pixels);
}
