// Windows, the icon surface and the renderer.
// Our header comes first: SDL2 defines some of the same names as macros.
#include "prism/sdl/sdl3.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <map>
#include <mutex>
#include <vector>

#include "prism/sdl/sdl3_internal.h"

namespace prism::sdl {

namespace {

// Guards g_window_props. It is not recursive, so nothing called while it is held may come back
// into SDL_GetWindowProperties, SDL_DestroyWindow or forget_all_windows.
std::mutex g_window_mutex;
// At most one property set per window, made on the first request and owned by this map until the
// window is destroyed or forget_all_windows runs.
std::map<::SDL_Window*, SDL_PropertiesID> g_window_props;

Uint32 to_sdl2_flags(SDL_WindowFlags f) {
    Uint32 out = 0;
    // Fullscreen means covering the desktop at its current resolution; SDL2's plain fullscreen
    // flag would ask for a real display mode change.
    if (f & SDL_WINDOW_FULLSCREEN) out |= ::SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (f & SDL_WINDOW_OPENGL) out |= ::SDL_WINDOW_OPENGL;
    if (f & SDL_WINDOW_HIDDEN) out |= ::SDL_WINDOW_HIDDEN;
    if (f & SDL_WINDOW_BORDERLESS) out |= ::SDL_WINDOW_BORDERLESS;
    if (f & SDL_WINDOW_RESIZABLE) out |= ::SDL_WINDOW_RESIZABLE;
    if (f & SDL_WINDOW_MINIMIZED) out |= ::SDL_WINDOW_MINIMIZED;
    if (f & SDL_WINDOW_MAXIMIZED) out |= ::SDL_WINDOW_MAXIMIZED;
    if (f & SDL_WINDOW_MOUSE_GRABBED) out |= ::SDL_WINDOW_MOUSE_GRABBED;
    if (f & SDL_WINDOW_HIGH_PIXEL_DENSITY) out |= ::SDL_WINDOW_ALLOW_HIGHDPI;
    if (f & SDL_WINDOW_ALWAYS_ON_TOP) out |= ::SDL_WINDOW_ALWAYS_ON_TOP;
    if (f & SDL_WINDOW_VULKAN) out |= ::SDL_WINDOW_VULKAN;
    return out;
}

// The reverse of to_sdl2_flags, plus keyboard and mouse focus. Those two are states SDL2 reports
// rather than things to ask for at creation, so they are translated in this direction only.
SDL_WindowFlags from_sdl2_flags(Uint32 f) {
    SDL_WindowFlags out = 0;
    // SDL2's desktop-fullscreen value includes the plain fullscreen bit, so this one test catches
    // both kinds.
    if (f & ::SDL_WINDOW_FULLSCREEN) out |= SDL_WINDOW_FULLSCREEN;
    if (f & ::SDL_WINDOW_OPENGL) out |= SDL_WINDOW_OPENGL;
    if (f & ::SDL_WINDOW_HIDDEN) out |= SDL_WINDOW_HIDDEN;
    if (f & ::SDL_WINDOW_BORDERLESS) out |= SDL_WINDOW_BORDERLESS;
    if (f & ::SDL_WINDOW_RESIZABLE) out |= SDL_WINDOW_RESIZABLE;
    if (f & ::SDL_WINDOW_MINIMIZED) out |= SDL_WINDOW_MINIMIZED;
    if (f & ::SDL_WINDOW_MAXIMIZED) out |= SDL_WINDOW_MAXIMIZED;
    if (f & ::SDL_WINDOW_MOUSE_GRABBED) out |= SDL_WINDOW_MOUSE_GRABBED;
    if (f & ::SDL_WINDOW_INPUT_FOCUS) out |= SDL_WINDOW_INPUT_FOCUS;
    if (f & ::SDL_WINDOW_MOUSE_FOCUS) out |= SDL_WINDOW_MOUSE_FOCUS;
    if (f & ::SDL_WINDOW_ALLOW_HIGHDPI) out |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (f & ::SDL_WINDOW_ALWAYS_ON_TOP) out |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (f & ::SDL_WINDOW_VULKAN) out |= SDL_WINDOW_VULKAN;
    return out;
}

// Shared null check: it records the error, and the caller then returns its own failure value,
// which is false, 0 or 0.0 depending on the function.
bool need_window(::SDL_Window* w) {
    if (w) return true;
    return SDL_SetError("Parameter '%s' is invalid", "window");
}

}  // namespace

// Frees the property sets but leaves the windows alone. The map must be emptied as well, or
// SDL_GetWindowProperties would go on handing out ids that are already destroyed.
void detail::forget_all_windows() {
    std::lock_guard lock(g_window_mutex);
    for (auto& [w, id] : g_window_props) SDL_DestroyProperties(id);
    g_window_props.clear();
}

::SDL_Window* SDL_CreateWindowWithProperties(SDL_PropertiesID props) {
    // Properties that are not set fall back to an empty title, a position left to the window
    // system, a size of 0 by 0 and no flags.
    const char* title = SDL_GetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "");
    const int x =
        static_cast<int>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_UNDEFINED));
    const int y =
        static_cast<int>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_UNDEFINED));
    const int w = static_cast<int>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 0));
    const int h = static_cast<int>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 0));
    const auto flags =
        static_cast<SDL_WindowFlags>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, 0));
    // SDL2 makes no graphics context unless asked to, so the external-context
    // property needs nothing here.
    return ::SDL_CreateWindow(title, x, y, w, h, to_sdl2_flags(flags));
}

void SDL_DestroyWindow(::SDL_Window* window) {
    if (!window) return;
    {
        // The entry has to go before the window does: SDL2 may give a later window the same
        // address, and that window would then inherit the old native handles. The inner scope
        // releases the lock before SDL2 is called.
        std::lock_guard lock(g_window_mutex);
        auto it = g_window_props.find(window);
        if (it != g_window_props.end()) {
            SDL_DestroyProperties(it->second);
            g_window_props.erase(it);
        }
    }
    ::SDL_DestroyWindow(window);
}

SDL_WindowID SDL_GetWindowID(::SDL_Window* window) { return window ? ::SDL_GetWindowID(window) : 0; }
::SDL_Window* SDL_GetWindowFromID(SDL_WindowID id) { return ::SDL_GetWindowFromID(id); }

SDL_PropertiesID SDL_GetWindowProperties(::SDL_Window* window) {
    if (!need_window(window)) return 0;
    // Held from the lookup to the insertion, so two threads asking about the same window cannot
    // each build a set.
    std::lock_guard lock(g_window_mutex);
    auto it = g_window_props.find(window);
    if (it != g_window_props.end()) return it->second;
    const SDL_PropertiesID id = SDL_CreateProperties();
    SDL_SysWMinfo info;
    // SDL2 reads the version to learn which layout of the struct the caller was built with, so it
    // must be filled in before the query.
    SDL_VERSION(&info.version);
    // If the query fails, the set is still stored and returned, only without native handles. Later
    // calls find it in the map and do not ask again.
    if (::SDL_GetWindowWMInfo(window, &info)) {
        switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
            case SDL_SYSWM_X11:
                SDL_SetPointerProperty(id, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, info.info.x11.display);
                // An X11 window is an integer id, not a pointer, so it is stored as a number
                // property, unlike the handles of the other systems.
                SDL_SetNumberProperty(id, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, static_cast<Sint64>(info.info.x11.window));
                break;
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
            case SDL_SYSWM_WAYLAND:
                SDL_SetPointerProperty(id, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, info.info.wl.display);
                SDL_SetPointerProperty(id, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, info.info.wl.surface);
                break;
#endif
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
            case SDL_SYSWM_WINDOWS:
                SDL_SetPointerProperty(id, SDL_PROP_WINDOW_WIN32_HWND_POINTER, info.info.win.window);
                SDL_SetPointerProperty(id, SDL_PROP_WINDOW_WIN32_INSTANCE_POINTER, info.info.win.hinstance);
                break;
#endif
            default:
                break;
        }
    }
    // From here on the map owns the set; callers get the id to read from and should not destroy it
    // themselves.
    g_window_props[window] = id;
    return id;
}

// A null window gives 0 without recording an error, unlike the functions that go through
// need_window.
SDL_WindowFlags SDL_GetWindowFlags(::SDL_Window* window) {
    return window ? from_sdl2_flags(::SDL_GetWindowFlags(window)) : 0;
}

// SDL2's call returns nothing, so true says only that the window was not null. The same holds for
// the other wrappers around SDL2 calls without a result: true means the checks made here passed.
bool SDL_ShowWindow(::SDL_Window* window) {
    if (!need_window(window)) return false;
    ::SDL_ShowWindow(window);
    return true;
}
bool SDL_HideWindow(::SDL_Window* window) {
    if (!need_window(window)) return false;
    ::SDL_HideWindow(window);
    return true;
}
bool SDL_SetWindowTitle(::SDL_Window* window, const char* title) {
    if (!need_window(window)) return false;
    ::SDL_SetWindowTitle(window, title ? title : "");
    return true;
}
bool SDL_SetWindowFullscreen(::SDL_Window* window, bool fullscreen) {
    if (!need_window(window)) return false;
    // Uses the same desktop-sized mode as window creation; 0 goes back to a normal window. SDL2
    // signals success with 0, hence the comparison.
    return ::SDL_SetWindowFullscreen(window, fullscreen ? ::SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}
bool SDL_RestoreWindow(::SDL_Window* window) {
    if (!need_window(window)) return false;
    ::SDL_RestoreWindow(window);
    return true;
}
bool SDL_MinimizeWindow(::SDL_Window* window) {
    if (!need_window(window)) return false;
    ::SDL_MinimizeWindow(window);
    return true;
}
bool SDL_MaximizeWindow(::SDL_Window* window) {
    if (!need_window(window)) return false;
    ::SDL_MaximizeWindow(window);
    return true;
}
bool SDL_SetWindowSize(::SDL_Window* window, int w, int h) {
    if (!need_window(window)) return false;
    // Checked here because SDL2's setter has no result to pass on. The error names the first bad
    // value: 0 by 0 reports "w", 640 by 0 reports "h".
    if (w <= 0 || h <= 0) return SDL_SetError("Parameter '%s' is invalid", w <= 0 ? "w" : "h");
    ::SDL_SetWindowSize(window, w, h);
    return true;
}
bool SDL_SetWindowPosition(::SDL_Window* window, int x, int y) {
    if (!need_window(window)) return false;
    ::SDL_SetWindowPosition(window, x, y);
    return true;
}
bool SDL_GetWindowPosition(::SDL_Window* window, int* x, int* y) {
    if (!need_window(window)) return false;
    ::SDL_GetWindowPosition(window, x, y);
    return true;
}
bool SDL_SetWindowMinimumSize(::SDL_Window* window, int w, int h) {
    if (!need_window(window)) return false;
    ::SDL_SetWindowMinimumSize(window, w, h);
    return true;
}
bool SDL_GetWindowSize(::SDL_Window* window, int* w, int* h) {
    if (!need_window(window)) return false;
    ::SDL_GetWindowSize(window, w, h);
    return true;
}
// Differs from SDL_GetWindowSize on a high-density display, where one window unit covers several
// pixels. Use this size for anything measured in pixels.
bool SDL_GetWindowSizeInPixels(::SDL_Window* window, int* w, int* h) {
    if (!need_window(window)) return false;
    ::SDL_GetWindowSizeInPixels(window, w, h);
    return true;
}
// Pixels per window unit, taken from the widths alone: 2560 pixels across a window 1280 units wide
// give 2.0.
float SDL_GetWindowDisplayScale(::SDL_Window* window) {
    if (!need_window(window)) return 0.0f;
    int lw = 0, lh = 0, pw = 0, ph = 0;
    ::SDL_GetWindowSize(window, &lw, &lh);
    ::SDL_GetWindowSizeInPixels(window, &pw, &ph);
    // A window without a usable width counts as unscaled, which also avoids dividing by zero. Only
    // a null window gives 0.
    if (lw <= 0 || pw <= 0) return 1.0f;
    return static_cast<float>(pw) / static_cast<float>(lw);
}
SDL_DisplayID SDL_GetDisplayForWindow(::SDL_Window* window) {
    if (!need_window(window)) return 0;
    const int index = ::SDL_GetWindowDisplayIndex(window);
    // SDL2 counts displays from 0 and reports failure as a negative number; adding one keeps 0
    // free for failure.
    return index < 0 ? 0 : static_cast<SDL_DisplayID>(index + 1);
}
const SDL_DisplayMode* SDL_GetCurrentDisplayMode(SDL_DisplayID display) {
    // The result points at this per-thread object, so it stays valid only until the same thread
    // asks again. Copy the struct to keep it or to compare two displays.
    thread_local SDL_DisplayMode out;
    ::SDL_DisplayMode mode{};
    if (display == 0 || ::SDL_GetCurrentDisplayMode(static_cast<int>(display) - 1, &mode) != 0) return nullptr;
    // Clears what an earlier call left behind, so a field not set below does not carry over from
    // another display.
    out = SDL_DisplayMode{};
    out.displayID = display;
    out.format = mode.format;
    out.w = mode.w;
    out.h = mode.h;
    out.pixel_density = 1.0f;
    // SDL2 gives whole hertz, so 60 becomes 60.0 and the fraction 60/1. A rate of 0, meaning
    // unspecified, becomes 0/0, so check the denominator before dividing.
    out.refresh_rate = static_cast<float>(mode.refresh_rate);
    out.refresh_rate_numerator = mode.refresh_rate;
    out.refresh_rate_denominator = mode.refresh_rate ? 1 : 0;
    return &out;
}
bool SDL_RaiseWindow(::SDL_Window* window) {
    if (!need_window(window)) return false;
    ::SDL_RaiseWindow(window);
    return true;
}
bool SDL_SetWindowAlwaysOnTop(::SDL_Window* window, bool on_top) {
    if (!need_window(window)) return false;
    ::SDL_SetWindowAlwaysOnTop(window, on_top ? SDL_TRUE : SDL_FALSE);
    return true;
}

// ---- surfaces ----------------------------------------------------------------

struct SDL_Surface {
    ::SDL_Surface* native;
};

// Wraps the caller's pixels without copying them: the memory must outlive the surface and is still
// the caller's to free. pitch is the length of a row in bytes.
SDL_Surface* SDL_CreateSurfaceFrom(int width, int height, SDL_PixelFormat format, void* pixels, int pitch) {
    if (width <= 0 || height <= 0) {
        SDL_SetError("Parameter '%s' is invalid", width <= 0 ? "width" : "height");
        return nullptr;
    }
    if (!pixels) {
        SDL_SetError("Parameter '%s' is invalid", "pixels");
        return nullptr;
    }
    ::SDL_Surface* s = ::SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch, format);
    if (!s) return nullptr;
    // Two objects now exist, SDL2's surface and this wrapper around it; SDL_DestroySurface
    // releases both.
    return new SDL_Surface{s};
}

void SDL_DestroySurface(SDL_Surface* surface) {
    if (!surface) return;
    ::SDL_FreeSurface(surface->native);
    // The wrapper goes last, because the line above still reads native from it.
    delete surface;
}

// SDL2 keeps its own copy of the icon, so the surface and its pixels may be released once this
// returns.
bool SDL_SetWindowIcon(::SDL_Window* window, SDL_Surface* icon) {
    if (!need_window(window)) return false;
    if (!icon) return SDL_SetError("Parameter '%s' is invalid", "icon");
    ::SDL_SetWindowIcon(window, icon->native);
    return true;
}

// ---- renderer --------------------------------------------------------------

::SDL_Renderer* SDL_CreateRendererWithProperties(SDL_PropertiesID props) {
    auto* window =
        static_cast<::SDL_Window*>(SDL_GetPointerProperty(props, SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, nullptr));
    if (!window) {
        SDL_SetError("Parameter '%s' is invalid", "window");
        return nullptr;
    }
    ::SDL_Renderer* r = ::SDL_CreateRenderer(window, -1, 0);
    // SDL2 has already set the error. The sync setting below is different: its result is not
    // looked at, so a renderer that cannot sync is still returned.
    if (!r) return nullptr;
    // SDL2 has no adaptive sync; any request for sync turns it on.
    const Sint64 vsync = SDL_GetNumberProperty(props, SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, 0);
    ::SDL_RenderSetVSync(r, vsync != 0 ? 1 : 0);
    return r;
}

void SDL_DestroyRenderer(::SDL_Renderer* renderer) {
    if (renderer) ::SDL_DestroyRenderer(renderer);
}

bool SDL_SetRenderLogicalPresentation(::SDL_Renderer* renderer, int w, int h, SDL_RendererLogicalPresentation mode) {
    if (!renderer) return SDL_SetError("Parameter '%s' is invalid", "renderer");
    // A logical size of 0 by 0 is how SDL2 turns logical scaling off, so w and h are ignored in
    // this mode. Any other mode sets the size as given.
    if (mode == SDL_LOGICAL_PRESENTATION_DISABLED) return ::SDL_RenderSetLogicalSize(renderer, 0, 0) == 0;
    return ::SDL_RenderSetLogicalSize(renderer, w, h) == 0;
}

bool SDL_SetRenderScale(::SDL_Renderer* renderer, float x, float y) {
    if (!renderer) return SDL_SetError("Parameter '%s' is invalid", "renderer");
    return ::SDL_RenderSetScale(renderer, x, y) == 0;
}

bool SDL_GetRenderScale(::SDL_Renderer* renderer, float* x, float* y) {
    if (!renderer) return SDL_SetError("Parameter '%s' is invalid", "renderer");
    ::SDL_RenderGetScale(renderer, x, y);
    return true;
}

// The size is in pixels, so for a high-density window it can be larger than what SDL_GetWindowSize
// reports.
bool SDL_GetCurrentRenderOutputSize(::SDL_Renderer* renderer, int* w, int* h) {
    if (!renderer) return SDL_SetError("Parameter '%s' is invalid", "renderer");
    return ::SDL_GetRendererOutputSize(renderer, w, h) == 0;
}

// Fills the whole target with the current draw colour, so SDL_SetRenderDrawColor has to come
// first. SDL2 ignores the clip rectangle here.
bool SDL_RenderClear(::SDL_Renderer* renderer) {
    if (!renderer) return SDL_SetError("Parameter '%s' is invalid", "renderer");
    return ::SDL_RenderClear(renderer) == 0;
}

// Shows what has been drawn since the last present. The back buffer's contents are not dependable
// afterwards, so each frame should be drawn in full.
bool SDL_RenderPresent(::SDL_Renderer* renderer) {
    if (!renderer) return SDL_SetError("Parameter '%s' is invalid", "renderer");
    ::SDL_RenderPresent(renderer);
    return true;
}

bool SDL_SetRenderDrawColor(::SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    if (!renderer) return SDL_SetError("Parameter '%s' is invalid", "renderer");
    return ::SDL_SetRenderDrawColor(renderer, r, g, b, a) == 0;
}

bool SDL_SetRenderClipRect(::SDL_Renderer* renderer, const SDL_Rect* rect) {
    if (!renderer) return SDL_SetError("Parameter '%s' is invalid", "renderer");
    // Null turns clipping off. An empty rectangle is a different request and is passed on as one.
    if (!rect) return ::SDL_RenderSetClipRect(renderer, nullptr) == 0;
    // The two rectangle types are unrelated to the compiler, so the fields are copied across
    // rather than the pointer cast.
    const ::SDL_Rect r{rect->x, rect->y, rect->w, rect->h};
    return ::SDL_RenderSetClipRect(renderer, &r) == 0;
}

::SDL_Texture* SDL_CreateTexture(::SDL_Renderer* renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w,
                                 int h) {
    // The access value is handed over as a plain number further down, so SDL_TextureAccess has to
    // keep SDL2's numbering.
    if (!renderer) {
        SDL_SetError("Parameter '%s' is invalid", "renderer");
        return nullptr;
    }
    // Our pixel format numbers are SDL2's.
    return ::SDL_CreateTexture(renderer, static_cast<Uint32>(format), static_cast<int>(access), w, h);
}

void SDL_DestroyTexture(::SDL_Texture* texture) {
    if (texture) ::SDL_DestroyTexture(texture);
}

// pitch is the byte length of a row in the source pixels, not in the texture. A null rect replaces
// the whole texture.
bool SDL_UpdateTexture(::SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    if (!texture) return SDL_SetError("Parameter '%s' is invalid", "texture");
    if (!rect) return ::SDL_UpdateTexture(texture, nullptr, pixels, pitch) == 0;
    const ::SDL_Rect r{rect->x, rect->y, rect->w, rect->h};
    return ::SDL_UpdateTexture(texture, &r, pixels, pitch) == 0;
}

// Knows two outcomes: blending, or none for any other mode. A new mode needs its own case here, or
// it will silently draw without blending.
bool SDL_SetTextureBlendMode(::SDL_Texture* texture, SDL_BlendMode mode) {
    if (!texture) return SDL_SetError("Parameter '%s' is invalid", "texture");
    return ::SDL_SetTextureBlendMode(texture,
                                     mode == SDL_BLENDMODE_BLEND ? ::SDL_BLENDMODE_BLEND : ::SDL_BLENDMODE_NONE) == 0;
}

// Positions, texture coordinates and indices go to SDL2 untouched; only the colours are rebuilt,
// into a temporary array with one entry per vertex.
bool SDL_RenderGeometryRaw(::SDL_Renderer* renderer, ::SDL_Texture* texture, const float* xy, int xy_stride,
                           const SDL_FColor* color, int color_stride, const float* uv, int uv_stride, int num_vertices,
                           const void* indices, int num_indices, int size_indices) {
    if (!renderer) return SDL_SetError("Parameter '%s' is invalid", "renderer");
    // The negative count must be caught before the vector is sized, as the cast to size_t would
    // turn it into a huge number.
    if (num_vertices < 0 || !color) return SDL_SetError("Parameter '%s' is invalid", "color");
    // SDL2 takes colours as bytes.
    std::vector<::SDL_Color> bytes(static_cast<size_t>(num_vertices));
    // Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.7 gives
    // 255.
    auto channel = [](float v) { return static_cast<Uint8>(v <= 0.0f ? 0 : v >= 1.0f ? 255 : v * 255.0f + 0.5f); };
    for (int i = 0; i < num_vertices; ++i) {
        // The stride is in bytes, so the step is taken on a char pointer. This lets colours sit
        // inside a larger vertex struct; a stride of 0 gives every vertex the first colour.
        const auto* c = reinterpret_cast<const SDL_FColor*>(reinterpret_cast<const char*>(color) +
                                                            static_cast<size_t>(i) * static_cast<size_t>(color_stride));
        bytes[static_cast<size_t>(i)] = {channel(c->r), channel(c->g), channel(c->b), channel(c->a)};
    }
    // The rebuilt colours are tightly packed, so their stride is the size of one SDL_Color and not
    // the caller's color_stride.
    return ::SDL_RenderGeometryRaw(renderer, texture, xy, xy_stride, bytes.data(), sizeof(::SDL_Color), uv, uv_stride,
                                   num_vertices, indices, num_indices, size_indices) == 0;
}

}  // namespace prism::sdl
