#pragma once
// An SDL3-shaped layer over the system's SDL2: the SDL3 calls prism makes,
// under their SDL3 names in namespace prism::sdl, with SDL3's types, event numbers
// and bool results. Nothing outside this folder includes an SDL header.
//
// Windows and renderers are SDL2's own objects (`::SDL_Window`,
// `::SDL_Renderer`), so a handle can go to code that speaks SDL2 (the ImGui
// SDL2 back end); `sdl::native_event` gives the SDL2 event behind an event
// (as a `const SDL_Event*` of SDL2, which has the same name as ours).
#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace prism::sdl {

using Uint8 = uint8_t;
using Uint16 = uint16_t;
using Uint32 = uint32_t;
using Uint64 = uint64_t;
using Sint16 = int16_t;
using Sint32 = int32_t;
using Sint64 = int64_t;
using SDL_WindowID = Uint32;
using SDL_JoystickID = Uint32;
using SDL_PropertiesID = Uint32;
using SDL_InitFlags = Uint32;
using SDL_WindowFlags = Uint64;

// ---- errors ----------------------------------------------------------------
// Always returns false, so `return SDL_SetError(...)` reads as a failure.
bool SDL_SetError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
const char* SDL_GetError();
void SDL_ClearError();

// ---- memory ----------------------------------------------------------------
void SDL_free(void* mem);

// ---- initialisation and hints ----------------------------------------------
inline constexpr SDL_InitFlags SDL_INIT_AUDIO = 0x10;
inline constexpr SDL_InitFlags SDL_INIT_VIDEO = 0x20;
inline constexpr SDL_InitFlags SDL_INIT_JOYSTICK = 0x200;
inline constexpr SDL_InitFlags SDL_INIT_GAMEPAD = 0x2000;
inline constexpr SDL_InitFlags SDL_INIT_EVENTS = 0x4000;
bool SDL_Init(SDL_InitFlags flags);
bool SDL_InitSubSystem(SDL_InitFlags flags);
void SDL_QuitSubSystem(SDL_InitFlags flags);
SDL_InitFlags SDL_WasInit(SDL_InitFlags flags);
void SDL_Quit();
// SDL3 hint names; those SDL2 knows under another name are translated.
bool SDL_SetHint(const char* name, const char* value);
const char* SDL_GetHint(const char* name);
bool SDL_DisableScreenSaver();
bool SDL_EnableScreenSaver();
bool SDL_ScreenSaverEnabled();
bool SDL_OpenURL(const char* url);

// ---- time, random, threads -------------------------------------------------
Uint64 SDL_GetPerformanceCounter();
Uint64 SDL_GetPerformanceFrequency();
Uint64 SDL_GetTicksNS();
void SDL_DelayNS(Uint64 ns);
Uint32 SDL_rand_bits();
enum SDL_ThreadPriority {
    SDL_THREAD_PRIORITY_LOW,
    SDL_THREAD_PRIORITY_NORMAL,
    SDL_THREAD_PRIORITY_HIGH,
    SDL_THREAD_PRIORITY_TIME_CRITICAL
};
bool SDL_SetCurrentThreadPriority(SDL_ThreadPriority priority);

// ---- properties ------------------------------------------------------------
SDL_PropertiesID SDL_CreateProperties();
void SDL_DestroyProperties(SDL_PropertiesID props);
bool SDL_SetPointerProperty(SDL_PropertiesID props, const char* name, void* value);
bool SDL_SetStringProperty(SDL_PropertiesID props, const char* name, const char* value);
bool SDL_SetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 value);
bool SDL_SetBooleanProperty(SDL_PropertiesID props, const char* name, bool value);
bool SDL_HasProperty(SDL_PropertiesID props, const char* name);
void* SDL_GetPointerProperty(SDL_PropertiesID props, const char* name, void* default_value);
// The returned text stays valid until the property is changed or destroyed.
const char* SDL_GetStringProperty(SDL_PropertiesID props, const char* name, const char* default_value);
Sint64 SDL_GetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 default_value);
bool SDL_GetBooleanProperty(SDL_PropertiesID props, const char* name, bool default_value);

// ---- I/O streams -----------------------------------------------------------
struct SDL_IOStream;
enum SDL_IOStatus {
    SDL_IO_STATUS_READY,
    SDL_IO_STATUS_ERROR,
    SDL_IO_STATUS_EOF,
    SDL_IO_STATUS_NOT_READY,
    SDL_IO_STATUS_READONLY,
    SDL_IO_STATUS_WRITEONLY
};
enum SDL_IOWhence { SDL_IO_SEEK_SET, SDL_IO_SEEK_CUR, SDL_IO_SEEK_END };
// C fopen modes, including "x" (exclusive create).
SDL_IOStream* SDL_IOFromFile(const char* file, const char* mode);
bool SDL_CloseIO(SDL_IOStream* context);
size_t SDL_ReadIO(SDL_IOStream* context, void* ptr, size_t size);
size_t SDL_WriteIO(SDL_IOStream* context, const void* ptr, size_t size);
Sint64 SDL_SeekIO(SDL_IOStream* context, Sint64 offset, SDL_IOWhence whence);
Sint64 SDL_TellIO(SDL_IOStream* context);
Sint64 SDL_GetIOSize(SDL_IOStream* context);
SDL_IOStatus SDL_GetIOStatus(SDL_IOStream* context);
bool SDL_FlushIO(SDL_IOStream* context);

// ---- file system -----------------------------------------------------------
enum SDL_PathType { SDL_PATHTYPE_NONE, SDL_PATHTYPE_FILE, SDL_PATHTYPE_DIRECTORY, SDL_PATHTYPE_OTHER };
struct SDL_PathInfo {
    SDL_PathType type;
    Uint64 size;
    Sint64 create_time;
    Sint64 modify_time;
    Sint64 access_time;
};
// Creates the missing parents too.
bool SDL_CreateDirectory(const char* path);
bool SDL_RenamePath(const char* oldpath, const char* newpath);
bool SDL_RemovePath(const char* path);
// A missing path is a failure with type NONE in `info`.
bool SDL_GetPathInfo(const char* path, SDL_PathInfo* info);
// Owned by the layer (SDL3's form); ends with a separator.
const char* SDL_GetBasePath();
// Caller frees with SDL_free; ends with a separator.
char* SDL_GetPrefPath(const char* org, const char* app);

// ---- events ----------------------------------------------------------------
enum SDL_EventType : Uint32 {
    SDL_EVENT_FIRST = 0,
    SDL_EVENT_QUIT = 0x100,
    SDL_EVENT_WINDOW_SHOWN = 0x202,
    SDL_EVENT_WINDOW_HIDDEN,
    SDL_EVENT_WINDOW_EXPOSED,
    SDL_EVENT_WINDOW_MOVED,
    SDL_EVENT_WINDOW_RESIZED,
    SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED,
    SDL_EVENT_WINDOW_METAL_VIEW_RESIZED,
    SDL_EVENT_WINDOW_MINIMIZED,
    SDL_EVENT_WINDOW_MAXIMIZED,
    SDL_EVENT_WINDOW_RESTORED,
    SDL_EVENT_WINDOW_MOUSE_ENTER,
    SDL_EVENT_WINDOW_MOUSE_LEAVE,
    SDL_EVENT_WINDOW_FOCUS_GAINED,
    SDL_EVENT_WINDOW_FOCUS_LOST,
    SDL_EVENT_WINDOW_CLOSE_REQUESTED,
    SDL_EVENT_WINDOW_HIT_TEST,
    SDL_EVENT_WINDOW_ICCPROF_CHANGED,
    SDL_EVENT_WINDOW_DISPLAY_CHANGED,
    SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED,
    SDL_EVENT_KEY_DOWN = 0x300,
    SDL_EVENT_KEY_UP,
    SDL_EVENT_TEXT_EDITING,
    SDL_EVENT_TEXT_INPUT,
    SDL_EVENT_MOUSE_MOTION = 0x400,
    SDL_EVENT_MOUSE_BUTTON_DOWN,
    SDL_EVENT_MOUSE_BUTTON_UP,
    SDL_EVENT_MOUSE_WHEEL,
    SDL_EVENT_GAMEPAD_AXIS_MOTION = 0x650,
    SDL_EVENT_GAMEPAD_BUTTON_DOWN,
    SDL_EVENT_GAMEPAD_BUTTON_UP,
    SDL_EVENT_GAMEPAD_ADDED,
    SDL_EVENT_GAMEPAD_REMOVED,
    SDL_EVENT_GAMEPAD_REMAPPED,
    SDL_EVENT_FINGER_DOWN = 0x700,
    SDL_EVENT_FINGER_UP,
    SDL_EVENT_FINGER_MOTION,
    SDL_EVENT_DROP_FILE = 0x1000,
    SDL_EVENT_DROP_TEXT,
    SDL_EVENT_USER = 0x8000,
    SDL_EVENT_LAST = 0xFFFF,
};

struct SDL_CommonEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
};
struct SDL_WindowEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    Sint32 data1;
    Sint32 data2;
};
struct SDL_KeyboardEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    Uint32 which;
    Uint32 scancode;
    Uint32 key;
    Uint16 mod;
    Uint16 raw;
    bool down;
    bool repeat;
};
struct SDL_TextInputEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    const char* text;
};
struct SDL_MouseMotionEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    Uint32 which;
    Uint32 state;
    float x;
    float y;
    float xrel;
    float yrel;
};
struct SDL_MouseButtonEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    Uint32 which;
    Uint8 button;
    bool down;
    Uint8 clicks;
    Uint8 padding;
    float x;
    float y;
};
struct SDL_MouseWheelEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    Uint32 which;
    float x;
    float y;
    Uint32 direction;
    float mouse_x;
    float mouse_y;
};
struct SDL_GamepadDeviceEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_JoystickID which;
};
struct SDL_GamepadAxisEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_JoystickID which;
    Uint8 axis;
    Uint8 pad[3];
    Sint32 value;
};
struct SDL_GamepadButtonEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_JoystickID which;
    Uint8 button;
    bool down;
};
struct SDL_TouchFingerEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    Uint64 touchID;
    Uint64 fingerID;
    float x;
    float y;
    float dx;
    float dy;
    float pressure;
    SDL_WindowID windowID;
};
struct SDL_DropEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    float x;
    float y;
    const char* source;
    const char* data;
};
struct SDL_UserEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    Sint32 code;
    void* data1;
    void* data2;
};

// 128 bytes as in SDL3. The SDL2 event it was made from rides along in
// the last 64 bytes (see `native_event`); the fields above fit in the first 64.
union SDL_Event {
    Uint32 type;
    SDL_CommonEvent common;
    SDL_WindowEvent window;
    SDL_KeyboardEvent key;
    SDL_TextInputEvent text;
    SDL_MouseMotionEvent motion;
    SDL_MouseButtonEvent button;
    SDL_MouseWheelEvent wheel;
    SDL_GamepadDeviceEvent gdevice;
    SDL_GamepadAxisEvent gaxis;
    SDL_GamepadButtonEvent gbutton;
    SDL_TouchFingerEvent tfinger;
    SDL_DropEvent drop;
    SDL_UserEvent user;
    Uint8 padding[128];
};
static_assert(sizeof(SDL_Event) == 128);
inline constexpr size_t kNativeEventOffset = 64;

// The SDL2 event this one was translated from (zeroed for pushed events
// that have none); text and drop strings point into the original event.
const void* native_event(const SDL_Event& event);

Uint32 SDL_RegisterEvents(int numevents);  // 0 when none are left
bool SDL_PushEvent(SDL_Event* event);
bool SDL_PollEvent(SDL_Event* event);
bool SDL_WaitEvent(SDL_Event* event);
bool SDL_WaitEventTimeout(SDL_Event* event, Sint32 timeout_ms);
using SDL_EventFilter = bool (*)(void* userdata, SDL_Event* event);
bool SDL_AddEventWatch(SDL_EventFilter filter, void* userdata);
void SDL_RemoveEventWatch(SDL_EventFilter filter, void* userdata);

// ---- windows ---------------------------------------------------------------
inline constexpr SDL_WindowFlags SDL_WINDOW_FULLSCREEN = 0x1;
inline constexpr SDL_WindowFlags SDL_WINDOW_OPENGL = 0x2;
inline constexpr SDL_WindowFlags SDL_WINDOW_OCCLUDED = 0x4;
inline constexpr SDL_WindowFlags SDL_WINDOW_HIDDEN = 0x8;
inline constexpr SDL_WindowFlags SDL_WINDOW_BORDERLESS = 0x10;
inline constexpr SDL_WindowFlags SDL_WINDOW_RESIZABLE = 0x20;
inline constexpr SDL_WindowFlags SDL_WINDOW_MINIMIZED = 0x40;
inline constexpr SDL_WindowFlags SDL_WINDOW_MAXIMIZED = 0x80;
inline constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_GRABBED = 0x100;
inline constexpr SDL_WindowFlags SDL_WINDOW_INPUT_FOCUS = 0x200;
inline constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_FOCUS = 0x400;
inline constexpr SDL_WindowFlags SDL_WINDOW_HIGH_PIXEL_DENSITY = 0x2000;
inline constexpr SDL_WindowFlags SDL_WINDOW_ALWAYS_ON_TOP = 0x10000;
inline constexpr SDL_WindowFlags SDL_WINDOW_VULKAN = 0x10000000;
inline constexpr int SDL_WINDOWPOS_UNDEFINED = 0x1FFF0000;
inline constexpr int SDL_WINDOWPOS_CENTERED = 0x2FFF0000;

#define SDL_PROP_WINDOW_CREATE_TITLE_STRING "SDL.window.create.title"
#define SDL_PROP_WINDOW_CREATE_X_NUMBER "SDL.window.create.x"
#define SDL_PROP_WINDOW_CREATE_Y_NUMBER "SDL.window.create.y"
#define SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER "SDL.window.create.width"
#define SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER "SDL.window.create.height"
#define SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER "SDL.window.create.flags"
#define SDL_PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN "SDL.window.create.external_graphics_context"
#define SDL_PROP_WINDOW_WIN32_HWND_POINTER "SDL.window.win32.hwnd"
#define SDL_PROP_WINDOW_WIN32_INSTANCE_POINTER "SDL.window.win32.instance"
#define SDL_PROP_WINDOW_X11_DISPLAY_POINTER "SDL.window.x11.display"
#define SDL_PROP_WINDOW_X11_WINDOW_NUMBER "SDL.window.x11.window"
#define SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER "SDL.window.wayland.display"
#define SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER "SDL.window.wayland.surface"
#define SDL_PROP_RENDERER_CREATE_WINDOW_POINTER "SDL.renderer.create.window"
#define SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER "SDL.renderer.create.present_vsync"

::SDL_Window* SDL_CreateWindowWithProperties(SDL_PropertiesID props);
void SDL_DestroyWindow(::SDL_Window* window);
SDL_WindowID SDL_GetWindowID(::SDL_Window* window);
::SDL_Window* SDL_GetWindowFromID(SDL_WindowID id);
// Native handles of the window (x11 display and window, or wayland display
// and surface; win32 on Windows); owned by the layer.
SDL_PropertiesID SDL_GetWindowProperties(::SDL_Window* window);
SDL_WindowFlags SDL_GetWindowFlags(::SDL_Window* window);
bool SDL_ShowWindow(::SDL_Window* window);
bool SDL_HideWindow(::SDL_Window* window);
bool SDL_SetWindowTitle(::SDL_Window* window, const char* title);
bool SDL_SetWindowFullscreen(::SDL_Window* window, bool fullscreen);
bool SDL_RestoreWindow(::SDL_Window* window);
bool SDL_MinimizeWindow(::SDL_Window* window);
bool SDL_MaximizeWindow(::SDL_Window* window);
bool SDL_SetWindowSize(::SDL_Window* window, int w, int h);
bool SDL_SetWindowPosition(::SDL_Window* window, int x, int y);
bool SDL_GetWindowPosition(::SDL_Window* window, int* x, int* y);
bool SDL_SetWindowMinimumSize(::SDL_Window* window, int w, int h);
bool SDL_GetWindowSize(::SDL_Window* window, int* w, int* h);
bool SDL_GetWindowSizeInPixels(::SDL_Window* window, int* w, int* h);
// Pixel size over logical size (SDL2 has no display scale of its own).
float SDL_GetWindowDisplayScale(::SDL_Window* window);
using SDL_DisplayID = Uint32;  // 0: none
struct SDL_DisplayMode {
    SDL_DisplayID displayID;
    Uint32 format;
    int w, h;
    float pixel_density;
    float refresh_rate;  // 0 when unknown
    int refresh_rate_numerator, refresh_rate_denominator;
    void* internal;
};
SDL_DisplayID SDL_GetDisplayForWindow(::SDL_Window* window);
// The display's current mode, kept by the layer until the next call on the
// same thread; null when there is none.
const SDL_DisplayMode* SDL_GetCurrentDisplayMode(SDL_DisplayID display);
bool SDL_RaiseWindow(::SDL_Window* window);
bool SDL_SetWindowAlwaysOnTop(::SDL_Window* window, bool on_top);

// ---- message boxes ---------------------------------------------------------
// Shown without a window of ours and before SDL_Init as well; they block
// until answered. Without a window system they fail with SDL's error text.
using SDL_MessageBoxFlags = Uint32;
inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_ERROR = 0x10;
inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_WARNING = 0x20;
inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_INFORMATION = 0x40;
inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT = 0x80;
using SDL_MessageBoxButtonFlags = Uint32;
inline constexpr SDL_MessageBoxButtonFlags SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT = 0x1;
inline constexpr SDL_MessageBoxButtonFlags SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT = 0x2;
struct SDL_MessageBoxButtonData {
    SDL_MessageBoxButtonFlags flags;
    int buttonID;
    const char* text;
};
struct SDL_MessageBoxData {
    SDL_MessageBoxFlags flags;
    ::SDL_Window* window;
    const char* title;
    const char* message;
    int numbuttons;
    const SDL_MessageBoxButtonData* buttons;
    const void* colorScheme;  // always null here: the system's colours
};
// buttonid gets the chosen button's id, or -1 when the box was closed.
bool SDL_ShowMessageBox(const SDL_MessageBoxData* messageboxdata, int* buttonid);
bool SDL_ShowSimpleMessageBox(SDL_MessageBoxFlags flags, const char* title, const char* message, ::SDL_Window* window);

// ---- surfaces (the window icon) ---------------------------------------------
struct SDL_Surface;
enum SDL_PixelFormat : Uint32 { SDL_PIXELFORMAT_UNKNOWN = 0, SDL_PIXELFORMAT_ABGR8888 = 0x16762004u };
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_RGBA32 = SDL_PIXELFORMAT_ABGR8888;  // little-endian
SDL_Surface* SDL_CreateSurfaceFrom(int width, int height, SDL_PixelFormat format, void* pixels, int pitch);
void SDL_DestroySurface(SDL_Surface* surface);
bool SDL_SetWindowIcon(::SDL_Window* window, SDL_Surface* icon);

// ---- renderer (the back end without a GPU device) ----------------------------
enum SDL_RendererLogicalPresentation {
    SDL_LOGICAL_PRESENTATION_DISABLED,
    SDL_LOGICAL_PRESENTATION_STRETCH,
    SDL_LOGICAL_PRESENTATION_LETTERBOX
};
::SDL_Renderer* SDL_CreateRendererWithProperties(SDL_PropertiesID props);
void SDL_DestroyRenderer(::SDL_Renderer* renderer);
bool SDL_SetRenderLogicalPresentation(::SDL_Renderer* renderer, int w, int h, SDL_RendererLogicalPresentation mode);
bool SDL_SetRenderScale(::SDL_Renderer* renderer, float x, float y);
bool SDL_GetRenderScale(::SDL_Renderer* renderer, float* x, float* y);
bool SDL_GetCurrentRenderOutputSize(::SDL_Renderer* renderer, int* w, int* h);
bool SDL_RenderClear(::SDL_Renderer* renderer);
bool SDL_RenderPresent(::SDL_Renderer* renderer);
bool SDL_SetRenderDrawColor(::SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
struct SDL_Rect {
    int x, y, w, h;
};
struct SDL_FColor {
    float r, g, b, a;
};
// Null clears the clip rectangle.
bool SDL_SetRenderClipRect(::SDL_Renderer* renderer, const SDL_Rect* rect);
enum SDL_TextureAccess { SDL_TEXTUREACCESS_STATIC, SDL_TEXTUREACCESS_STREAMING, SDL_TEXTUREACCESS_TARGET };
using SDL_BlendMode = Uint32;
inline constexpr SDL_BlendMode SDL_BLENDMODE_NONE = 0x0;
inline constexpr SDL_BlendMode SDL_BLENDMODE_BLEND = 0x1;
::SDL_Texture* SDL_CreateTexture(::SDL_Renderer* renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w,
                                 int h);
void SDL_DestroyTexture(::SDL_Texture* texture);
bool SDL_UpdateTexture(::SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
bool SDL_SetTextureBlendMode(::SDL_Texture* texture, SDL_BlendMode mode);
// Triangles from separate position, colour and texture-coordinate arrays;
// indices of 1, 2 or 4 bytes, or none.
bool SDL_RenderGeometryRaw(::SDL_Renderer* renderer, ::SDL_Texture* texture, const float* xy, int xy_stride,
                           const SDL_FColor* color, int color_stride, const float* uv, int uv_stride, int num_vertices,
                           const void* indices, int num_indices, int size_indices);

}  // namespace prism::sdl
