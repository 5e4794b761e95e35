// Vertical blanks on Windows: the display kernel's vertical-blank event of
// the adapter that drives the window's monitor, reached through gdi32's
// D3DKMT entry points (looked up by name, so a system without them only
// loses the vertical-blank pacing).
#include <windows.h>

#include <string>

#include "port/pacing/vblank_source.h"
#include "prism/sdl/sdl3.h"

namespace port::pacing {

namespace {

// The argument records as the display kernel interface defines them.
using KmtHandle = UINT;
// gdi32 reads and writes these records through their addresses, so field order and types must stay
// as they are. The open call takes deviceName and fills in the rest.
struct OpenAdapterFromGdiName {
    WCHAR deviceName[32];
    KmtHandle adapter;
    LUID adapterLuid;
    UINT sourceId;
};
struct WaitForVerticalBlank {
    KmtHandle adapter;
    KmtHandle device;
    UINT sourceId;
};
struct CloseAdapterArgs {
    KmtHandle adapter;
};
using OpenFn = LONG(APIENTRY*)(OpenAdapterFromGdiName*);
using WaitFn = LONG(APIENTRY*)(const WaitForVerticalBlank*);
using CloseFn = LONG(APIENTRY*)(const CloseAdapterArgs*);

// The first conversion only counts the UTF-16 units, the second writes them. The length is passed
// explicitly, so n includes no terminator.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Holds at most one open adapter: open() fills wait_args_, wait() uses it and close() gives the
// handle back. Nothing here is locked, so calls on one source must not overlap.
class KmtSource final : public VblankSource {
public:
    KmtSource(OpenFn open, WaitFn wait, CloseFn close) : open_(open), wait_(wait), close_(close) {}
    ~KmtSource() override { close(); }

    bool open(const std::string& monitor) override {
        // Releases the adapter of an earlier open, which would otherwise leak when the monitor
        // changes. It also means a failed open leaves the source closed.
        close();
        OpenAdapterFromGdiName args{};
        // At most 31 characters, because copy() writes no terminator: the last of the 32 zeroed
        // elements has to remain as one.
        const std::wstring name = widen(monitor).substr(0, 31);
        if (name.empty()) return false;
        name.copy(args.deviceName, name.size());
        if (open_(&args) != 0) return false;
        wait_args_ = WaitForVerticalBlank{args.adapter, 0, args.sourceId};
        opened_ = true;
        return true;
    }
    // Status 0 is success. With no adapter open this returns false at once, without blocking.
    bool wait() override { return opened_ && wait_(&wait_args_) == 0; }
    void close() override {
        if (!opened_) return;
        opened_ = false;
        if (close_) {
            CloseAdapterArgs args{wait_args_.adapter};
            close_(&args);
        }
    }

private:
    OpenFn open_;
    WaitFn wait_;
    CloseFn close_;
    WaitForVerticalBlank wait_args_{};
    bool opened_ = false;
};

}  // namespace

std::unique_ptr<VblankSource> systemVblankSource() {
    HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
    // A library loaded here is not freed, since the source keeps using the entry points looked up
    // below.
    if (!gdi) gdi = LoadLibraryW(L"gdi32.dll");
    if (!gdi) return nullptr;
    auto open = reinterpret_cast<OpenFn>(GetProcAddress(gdi, "D3DKMTOpenAdapterFromGdiDisplayName"));
    auto wait = reinterpret_cast<WaitFn>(GetProcAddress(gdi, "D3DKMTWaitForVerticalBlankEvent"));
    auto close = reinterpret_cast<CloseFn>(GetProcAddress(gdi, "D3DKMTCloseAdapter"));
    // The close entry point may be missing; KmtSource::close checks for that before calling it.
    if (!open || !wait) return nullptr;
    return std::make_unique<KmtSource>(open, wait, close);
}

std::string monitorDeviceName(::SDL_Window* window) {
    if (!window) return {};
    const prism::sdl::SDL_PropertiesID props = prism::sdl::SDL_GetWindowProperties(window);
    auto hwnd = static_cast<HWND>(prism::sdl::SDL_GetPointerProperty(props, "SDL.window.win32.hwnd", nullptr));
    if (!hwnd) return {};
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFOEXW info{};
    // The size of the EX record tells GetMonitorInfoW to fill szDevice too; it must be set before
    // the call.
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return {};
    // With length -1 the count includes the terminator: a 12-character name gives n = 13 and a
    // string of 12, whose own end takes the terminator. 0 is a failure and 1 an empty name.
    const int n = WideCharToMultiByte(CP_UTF8, 0, info.szDevice, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string name(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, info.szDevice, -1, name.data(), n, nullptr, nullptr);
    return name;
}

}  // namespace port::pacing
