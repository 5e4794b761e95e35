#pragma once
// Windows of a test's X server, found and answered with xdotool. Every step
// is bounded, so a window that never comes or a lost key fails the test
// instead of hanging the suite.
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/shell_command.h"

namespace test_support {

// Runs an xdotool command on `display` ("" for the inherited DISPLAY) and
// returns what it printed.
inline std::string xdotool(const std::string& display, const std::string& args) {
    const std::string env = display.empty() ? "" : "DISPLAY=" + display + " ";
    return runCommand(env + "timeout 20 xdotool " + args + " 2>/dev/null").out;
}

inline std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// The id of the first mapped window whose title is exactly `title`, or "".
// A window is named before it is mapped; keys sent to it then are lost.
inline std::string findVisibleWindow(const std::string& display, const std::string& title, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const std::string id = firstLine(xdotool(display, "search --onlyvisible --name '^" + title + "$'"));
        if (!id.empty() || std::chrono::steady_clock::now() >= end) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Gives `window` the input focus and waits until the server reports it
// (there is no window manager to do it).
inline bool focusWindow(const std::string& display, const std::string& window, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        xdotool(display, "windowfocus " + window);
        if (firstLine(xdotool(display, "getwindowfocus")) == window) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Focuses `window`, then types `keys` (xdotool key names, space-separated).
inline bool pressKeys(const std::string& display, const std::string& window, const std::string& keys) {
    if (!focusWindow(display, window)) return false;
    xdotool(display, "key --delay 100 " + keys);
    return true;
}

}  // namespace test_support
