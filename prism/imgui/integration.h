#pragma once
// prism::imgui: the Dear ImGui context of the platform, its input layer, the
// per-frame start, the private draw-data snapshot that the render worker draws
// inside the presentation pass, and textures for the application's images.
//
// ImGui calls (new frame, widgets, snapshot, texture creation) belong to the
// main thread; the render worker only draws snapshots and runs uploads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "prism/platform/window.h"
#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

struct ImDrawData;

namespace prism::imgui {

// A copy of one frame's draw data with its own clones of every draw list, so
// the render worker can draw it while the main thread builds the next frame.
class DrawData {
public:
    struct Impl;
    DrawData() = default;
    explicit DrawData(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    bool valid() const;
    // The copied header with its list array pointing at the clones; null when empty.
    const ImDrawData* get() const;

private:
    std::shared_ptr<Impl> impl_;
};

// Device kinds and the focus-reset event type of the input router.
enum : uint32_t { kDeviceKeyboard = 0, kDeviceMouse = 1 };
enum : uint32_t { kEventFocusReset = 7 };

// What the input router hands a layer: the device kind, the router's event
// type and, for window events, the SDL event.
struct LayerEvent {
    uint32_t device_kind = 0;
    uint32_t type = 0;
    const sdl::SDL_Event* sdl = nullptr;
};

// The layer record the router takes.
struct InputLayer {
    const char* name;
    int32_t priority;
    bool (*handler)(const LayerEvent& event);
    bool (*wants)(uint32_t device_kind);
    bool enabled;
};

// The input router's add and remove calls. Until a router registers them the
// layer is not added, and window events reach ImGui through process_event.
struct RouterLink {
    uint64_t (*add_layer)(const InputLayer& layer) = nullptr;
    void (*remove_layer)(uint64_t id) = nullptr;
};
void set_router_link(RouterLink link);

// Version and structure-size check, context, ini and log file names in
// `config_dir` ("/imgui.ini", "/imgui.log"). False when the check fails.
bool initialize(const char* config_dir);
// SDL renderer when the window has one, else the WebGPU renderer on the
// device with 3 frames in flight and the surface's colour format; then the
// input layer "prism.imgui" (priority 200). On the SDL renderer nothing of
// ImGui is drawn, which it says once.
bool initialize_backends();
void shutdown();
bool has_context();

bool layer_handler(const LayerEvent& event);
bool layer_wants(uint32_t device_kind);
// Feeds one window event to ImGui's platform side.
void process_event(const sdl::SDL_Event& event);
void set_no_cursor_change(bool on);

using NewFrameCallback = std::function<void(const platform::WindowSize& size)>;
void set_new_frame_callback(NewFrameCallback callback);
// Starts the ImGui frame (main thread, from the platform's begin-frame step).
void new_frame(const platform::WindowSize& window_size);
// Ends the ImGui frame and returns the copy (main thread, end-frame step).
DrawData snapshot_draw_data();
// Draws a snapshot into the pass (render worker, presentation).
void render(WGPURenderPassEncoder pass, const DrawData& draw_data);

// An RGBA8 image (rows of width * 4 bytes) as an ImGui texture id; null on
// failure. The upload runs on the render worker before any later frame.
void* add_texture(uint32_t width, uint32_t height, const uint8_t* pixels);

// The upload steps of add_texture, open for tests.
uint32_t upload_row_pitch(uint32_t width);
webgpu::Ref<WGPUBuffer> create_upload_buffer(uint32_t width, uint32_t height, const uint8_t* pixels);
// The task holds the buffer and the texture until the copy is submitted.
void enqueue_texture_upload(webgpu::Ref<WGPUBuffer> buffer, webgpu::Ref<WGPUTexture> texture, uint32_t width,
                            uint32_t height);

// Figures for tests and the memory report.
struct Stats {
    uint64_t device_object_builds = 0;  // renderer device objects (re)created
    size_t live_textures = 0;           // textures made by add_texture, not yet released
    uint64_t draws_rendered = 0;        // snapshots drawn
};
Stats stats();

}  // namespace prism::imgui

extern "C" void* prism_imgui_add_texture(uint32_t width, uint32_t height, const uint8_t* pixels);
