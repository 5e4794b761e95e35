#pragma once
// Where the vertical blanks of the window's display come from. Windows has
// the display kernel's vertical-blank event (vblank_source_win32.cpp); this
// system offers none yet, so there the vertical-blank thread never starts
// and divided periods run on the timer grid.
#include <memory>
#include <string>

struct SDL_Window;

namespace port::pacing {

class VblankSource {
public:
    virtual ~VblankSource() = default;
    // Opens the display named `monitor`; false to try again later.
    virtual bool open(const std::string& monitor) = 0;
    // Blocks until the next vertical blank; false when the wait failed.
    virtual bool wait() = 0;
    virtual void close() = 0;
};

// The system's source, null when there is none.
std::unique_ptr<VblankSource> systemVblankSource();
// The device name of the monitor nearest to the window (empty: no window or
// no monitor, or the system does not name them).
std::string monitorDeviceName(::SDL_Window* window);

}  // namespace port::pacing
