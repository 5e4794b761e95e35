#pragma once
// A real window for ImGui tests: a private Xvfb whose screen is kept in a
// file (so the presented picture can be read back), the SDL window, the
// device with its surface, the frame core and ImGui, and one frame at a time
// through the render worker and presentation.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prism/platform/window.h"
#include "tests/prism/platform/xvfb_display.h"

namespace prism::test {

struct Screen {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    // Pixels within `tolerance` of the colour.
    size_t count(int r, int g, int b, int tolerance = 6) const;
    bool write_ppm(const std::string& path) const;
    bool write_png(const std::string& path) const;
};

// A private Xvfb whose screen is kept in a file; DISPLAY points at it.
class XvfbScreen {
public:
    ~XvfbScreen();
    // `screen` as Xvfb takes it: width x height x depth; without `cursor`
    // the pointer is not drawn into the screen.
    bool start(std::string& why, const char* screen = "800x600x24", bool cursor = true);
    void stop();
    bool screen(Screen& out) const;
    const std::string& folder() const { return fbdir_; }

private:
    prism_test::XvfbDisplay xvfb_;
    std::string fbdir_;
};

class WindowRig {
public:
    ~WindowRig();
    // False (with the reason) when Xvfb, the window or the device is missing.
    bool start(uint32_t backend, std::string& why);
    void stop();
    // One display frame; `draw` builds the ImGui frame. False when no frame
    // could be begun.
    bool frame(const std::function<void()>& draw);
    // The X screen as it is now.
    bool screen(Screen& out) const;
    const std::vector<PrismEvent>& last_events() const { return events_; }
    // The window's input events (keys, mouse, pads) reach ImGui; this sees
    // each of them too, after ImGui (set before start).
    std::function<void(const sdl::SDL_Event&)> on_input;

private:
    XvfbScreen xvfb_;
    bool sdl_ = false, window_ = false, device_ = false, imgui_ = false;
    uint64_t frames_ = 0;
    std::vector<PrismEvent> events_;
};

}  // namespace prism::test
