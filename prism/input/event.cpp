/*
 * Keeps a record of which inputs are held by folding events into bit masks and axis values. Events
 * that carry no held state, such as wheel and text, leave it unchanged.
 */
#include "prism/input/event.h"

#include <algorithm>

namespace prism::input {

float normalise_axis(uint32_t axis, int32_t raw) {
    // The raw range is lopsided: -32768 gives slightly less than -1, which the clamp brings back
    // to -1.
    const float v = static_cast<float>(raw) / 32767.0f;
    return axis >= 4 ? std::clamp(v, 0.0f, 1.0f) : std::clamp(v, -1.0f, 1.0f);
}

void InputState::set_button(uint32_t index, bool down) {
    if (index > 25) return;
    if (down) gamepad_buttons |= 1u << index;
    else gamepad_buttons &= ~(1u << index);
}

void InputState::set_axis(uint32_t index, float value) {
    if (index > 5) return;
    axes[index] = value;
}

void InputState::apply(const Event& event) {
    switch (event.payload.index()) {
        case kTagKey: {
            const auto& k = std::get<KeyPayload>(event.payload);
            // Repeats do not change what is held, and the eight 64-bit words have room for
            // scancodes below 512 only.
            if (k.repeat || k.scancode == 0 || k.scancode >= 512) return;
            // Scancode 70 lands in word 1, bit 6.
            const uint64_t bit = uint64_t{1} << (k.scancode % 64);
            if (k.down) keys[k.scancode / 64] |= bit;
            else keys[k.scancode / 64] &= ~bit;
            return;
        }
        case kTagGamepadButton: {
            const auto& b = std::get<GamepadButtonPayload>(event.payload);
            set_button(b.button, b.down);
            return;
        }
        case kTagGamepadAxis: {
            const auto& a = std::get<GamepadAxisPayload>(event.payload);
            set_axis(a.axis, a.value);
            return;
        }
        case kTagPointer: {
            const auto& p = std::get<PointerPayload>(event.payload);
            // Touch contacts share this payload but must not set mouse buttons.
            if (event.source.kind != kMouse || (p.phase != kDown && p.phase != kUp)) return;
            if (p.button < 1 || p.button > 32) return;
            const uint32_t bit = 1u << (p.button - 1);
            if (p.phase == kDown) mouse_buttons |= bit;
            else mouse_buttons &= ~bit;
            return;
        }
        case kTagReset:
            clear();
            return;
        default:
            return;
    }
}

}  // namespace prism::input
