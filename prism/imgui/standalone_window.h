#pragma once
// A small window of its own with a Dear ImGui context of its own, drawn by
// SDL's software renderer: for dialogs shown before the graphics device and
// the program's window exist (or without them). One at a time, on the
// thread that opens it.
#include <functional>
#include <string>

#include "prism/imgui/key_taps.h"

struct SDL_Window;
struct SDL_Renderer;

namespace prism::imgui {

class StandaloneWindow {
public:
    StandaloneWindow() = default;
    ~StandaloneWindow();
    StandaloneWindow(const StandaloneWindow&) = delete;
    StandaloneWindow& operator=(const StandaloneWindow&) = delete;

    // Creates the window centred on the screen, on top of others (shown from
    // the second frame on); false with the reason in `why` when there is no
    // window system or no window.
    bool open(const char* title, int width, int height, std::string& why);
    // Waits up to `wait_ms` for input, feeds it to ImGui, runs `ui` inside
    // one frame and shows the result. False once the window was asked to
    // close (its close button, or the end of the session).
    bool frame(const std::function<void()>& ui, int wait_ms = 50);
    void close();
    bool is_open() const { return window_ != nullptr; }

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    void* font_ = nullptr;  // SDL_Texture
    void* context_ = nullptr;
    void* previous_context_ = nullptr;
    bool backend_ = false;
    bool video_ = false;
    int frames_ = 0;
    KeyTaps taps_;
};

}  // namespace prism::imgui
