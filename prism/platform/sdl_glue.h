#pragma once
// Bridges to the window system: ImGui's file functions on I/O streams, and
// the WebGPU surface source of the window.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "prism/sdl/sdl3.h"
#include "prism/webgpu/webgpu.h"

namespace prism::platform::imgui_files {
// ImGui's file functions over I/O streams (for an ImGui built without its
// own); the stream is the file handle.
sdl::SDL_IOStream* ImFileOpen(const char* filename, const char* mode);
bool ImFileClose(sdl::SDL_IOStream* file);
uint64_t ImFileGetSize(sdl::SDL_IOStream* file);
uint64_t ImFileRead(void* data, uint64_t size, uint64_t count, sdl::SDL_IOStream* file);
uint64_t ImFileWrite(const void* data, uint64_t size, uint64_t count, sdl::SDL_IOStream* file);
}  // namespace prism::platform::imgui_files

namespace prism::platform {

// The window's native surface source, chained into a surface descriptor by
// `chain`. Which member is used depends on the window system.
struct SurfaceSource {
    WGPUSurfaceSourceXlibWindow xlib{};
    WGPUSurfaceSourceWaylandSurface wayland{};
    WGPUSurfaceSourceWindowsHWND hwnd{};
    const WGPUChainedStruct* chain = nullptr;
};

// Null when the window gives no handle the surface can use.
std::shared_ptr<SurfaceSource> surface_source_from_window(::SDL_Window* window);

// Creates the surface ("Surface") for the window; null on failure.
WGPUSurface create_window_surface(WGPUInstance instance, ::SDL_Window* window);

}  // namespace prism::platform
