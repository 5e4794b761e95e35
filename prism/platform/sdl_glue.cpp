/*
 * Adapts SDL to two outside interfaces: file functions in the shape ImGui calls, and the native
 * window handles that WebGPU needs to create a surface. The file functions count in items as fread
 * and fwrite do, looping over short transfers. For surfaces, the window's SDL properties are
 * probed for one window system after another, the first match fills its part of a SurfaceSource,
 * and create_window_surface hands that to WebGPU through the chain pointer.
 */
#include "prism/platform/sdl_glue.h"

namespace prism::platform::imgui_files {

using namespace sdl;

SDL_IOStream* ImFileOpen(const char* filename, const char* mode) { return SDL_IOFromFile(filename, mode); }

bool ImFileClose(SDL_IOStream* file) { return SDL_CloseIO(file); }

uint64_t ImFileGetSize(SDL_IOStream* file) {
    const Sint64 size = SDL_GetIOSize(file);
    // An unknown size becomes the largest uint64_t, the error value the caller must test before
    // using the result as a length.
    return size < 0 ? static_cast<uint64_t>(-1) : static_cast<uint64_t>(size);
}

namespace {
// Item size x count without wrapping; 0 when it would not fit.
size_t total_bytes(uint64_t size, uint64_t count) {
    if (size == 0 || count == 0) return 0;
    // Dividing instead of multiplying keeps the test itself from wrapping: the product fits
    // exactly when count is at most SIZE_MAX / size.
    if (count > SIZE_MAX / size) return 0;
    return static_cast<size_t>(size * count);
}
}  // namespace

// Returns whole items, not bytes: with 4-byte items, 10 bytes read give 2, although the stream has
// moved past the odd 2 bytes as well. A zero size leaves before the division at the end.
uint64_t ImFileRead(void* data, uint64_t size, uint64_t count, SDL_IOStream* file) {
    const size_t n = total_bytes(size, count);
    if (n == 0 || !data) return 0;
    size_t done = 0;
    while (done < n) {
        const size_t got = SDL_ReadIO(file, static_cast<uint8_t*>(data) + done, n - done);
        if (got == 0) break;
        done += got;
    }
    return done / size;
}

// Counts as ImFileRead does, so a result below count tells the caller of a short write.
uint64_t ImFileWrite(const void* data, uint64_t size, uint64_t count, SDL_IOStream* file) {
    const size_t n = total_bytes(size, count);
    if (n == 0 || !data) return 0;
    size_t done = 0;
    while (done < n) {
        const size_t put = SDL_WriteIO(file, static_cast<const uint8_t*>(data) + done, n - done);
        if (put == 0) break;
        done += put;
    }
    return done / size;
}

}  // namespace prism::platform::imgui_files

namespace prism::platform {

using namespace sdl;

std::shared_ptr<SurfaceSource> surface_source_from_window(::SDL_Window* window) {
    if (!window) return nullptr;
    const SDL_PropertiesID props = SDL_GetWindowProperties(window);
    if (!props) return nullptr;
    // Held by shared_ptr because chain points into the same object; a copied SurfaceSource would
    // still point at the original's member.
    auto source = std::make_shared<SurfaceSource>();
    // A property that is not set yields the null default, so a non-null handle tells which window
    // system is in use. The handles stay the window's own; nothing here frees them, and they must
    // not be used after it is destroyed.
    if (void* hwnd = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WIN32_HWND_POINTER, nullptr)) {
        source->hwnd.chain.sType = WGPUSType_SurfaceSourceWindowsHWND;
        source->hwnd.hwnd = hwnd;
        source->hwnd.hinstance = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WIN32_INSTANCE_POINTER, nullptr);
        source->chain = &source->hwnd.chain;
    } else if (void* display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr)) {
        const Sint64 xwindow = SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
        // X11 has no window with id 0, so the default doubles as the sign of a missing property.
        if (xwindow == 0) return nullptr;
        source->xlib.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
        source->xlib.display = display;
        source->xlib.window = static_cast<uint64_t>(xwindow);
        source->chain = &source->xlib.chain;
    } else if (void* wl_display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr)) {
        void* wl_surface = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr);
        if (!wl_surface) return nullptr;
        source->wayland.chain.sType = WGPUSType_SurfaceSourceWaylandSurface;
        source->wayland.display = wl_display;
        source->wayland.surface = wl_surface;
        source->chain = &source->wayland.chain;
    } else {
        return nullptr;
    }
    return source;
}

WGPUSurface create_window_surface(WGPUInstance instance, ::SDL_Window* window) {
    if (!instance) return nullptr;
    // The descriptor only points into source, so this local must stay alive until the create call
    // has returned.
    const std::shared_ptr<SurfaceSource> source = surface_source_from_window(window);
    if (!source) return nullptr;
    WGPUSurfaceDescriptor desc{};
    desc.nextInChain = source->chain;
    desc.label = WGPUStringView{"Surface", 7};
    return wgpuInstanceCreateSurface(instance, &desc);
}

}  // namespace prism::platform
