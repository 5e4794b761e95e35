#pragma once
// ImGui reads key and mouse-button states once a frame: a key or button
// pressed and released before a frame has read it down would never reach it
// as a press. Such a release is held and fed once the frame has read the
// input; text input and every other event pass at once.

#include <algorithm>
#include <vector>

#include "prism/sdl/sdl3.h"

namespace prism::imgui {

class KeyTaps {
public:
    // False when the event is a release held for after the next frame's read.
    bool pass(const prism::sdl::SDL_Event& event) {
        if (event.type == prism::sdl::SDL_EVENT_KEY_DOWN || event.type == prism::sdl::SDL_EVENT_MOUSE_BUTTON_DOWN) {
            // Down again before its held release reached ImGui: it stays down.
            const Code code = code_of(event);
            std::erase_if(held_, [&](const prism::sdl::SDL_Event& e) { return code_of(e) == code; });
            if (!pressed(code)) pressed_.push_back(code);
        } else if ((event.type == prism::sdl::SDL_EVENT_KEY_UP ||
                    event.type == prism::sdl::SDL_EVENT_MOUSE_BUTTON_UP) &&
                   pressed(code_of(event))) {
            held_.push_back(event);
            return false;
        }
        return true;
    }
    // The frame has read the input: the releases held for it, to feed now.
    std::vector<prism::sdl::SDL_Event> frame_read() {
        pressed_.clear();
        std::vector<sdl::SDL_Event> held;
        held.swap(held_);
        return held;
    }
    void clear() {
        pressed_.clear();
        held_.clear();
    }

private:
    // A key's scancode, or a mouse button (kept apart from the scancodes).
    using Code = prism::sdl::Uint32;
    static constexpr Code kButton = 0x80000000u;
    static Code code_of(const prism::sdl::SDL_Event& e) {
        const bool button =
            e.type == prism::sdl::SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == prism::sdl::SDL_EVENT_MOUSE_BUTTON_UP;
        return button ? kButton | e.button.button : static_cast<Code>(e.key.scancode);
    }
    bool pressed(Code code) const { return std::find(pressed_.begin(), pressed_.end(), code) != pressed_.end(); }
    std::vector<Code> pressed_;  // pressed since the last frame read the input
    std::vector<prism::sdl::SDL_Event> held_;
};

}  // namespace prism::imgui
