#pragma once
// ImGui reads a key's state once a frame: a key pressed and released before
// a frame has read it down would never reach it as a press. Such a release
// is held and fed once the frame has read the keys; text input and every
// other event pass at once.

#include <algorithm>
#include <vector>

#include "prism/sdl/sdl3.h"

namespace prism::imgui {

class KeyTaps {
public:
    // False when the event is a release held for after the next frame's read.
    bool pass(const sdl::SDL_Event& event) {
        if (event.type == sdl::SDL_EVENT_KEY_DOWN) {
            // Down again before its held release reached ImGui: the key stays down.
            std::erase_if(held_, [&](const sdl::SDL_Event& e) { return e.key.scancode == event.key.scancode; });
            if (!pressed(event.key.scancode)) pressed_.push_back(event.key.scancode);
        } else if (event.type == sdl::SDL_EVENT_KEY_UP && pressed(event.key.scancode)) {
            held_.push_back(event);
            return false;
        }
        return true;
    }
    // The frame has read the keys: the releases held for it, to feed now.
    std::vector<sdl::SDL_Event> frame_read() {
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
    bool pressed(sdl::Uint32 scancode) const {
        return std::find(pressed_.begin(), pressed_.end(), scancode) != pressed_.end();
    }
    std::vector<sdl::Uint32> pressed_;  // scancodes pressed since the last frame read the keys
    std::vector<sdl::SDL_Event> held_;
};

}  // namespace prism::imgui
