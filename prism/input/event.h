#pragma once
// One routed input event and the block of inputs a source holds.

#include <cstdint>
#include <string>
#include <variant>

namespace prism::input {

enum SourceKind : uint32_t { kKeyboard = 0, kMouse = 1, kGamepad = 2, kTouch = 3 };

struct SourceHandle {
    uint64_t id = 0;  // router source id; 0 = none
    uint32_t kind = 0;
    uint32_t is_virtual = 0;
    bool operator==(const SourceHandle&) const = default;
};

struct KeyPayload {
    uint32_t scancode = 0;
    uint32_t key = 0;
    uint16_t mod = 0;
    bool down = false;
    bool repeat = false;
};
struct GamepadButtonPayload {
    uint32_t button = 0;
    bool down = false;
};
struct GamepadAxisPayload {
    uint32_t axis = 0;
    float value = 0;
};
enum PointerPhase : uint32_t { kMove = 0, kDown = 1, kUp = 2, kCancel = 3 };
struct PointerPayload {
    uint64_t pointer_id = 0;  // 0 for the mouse, the finger id for touch
    uint32_t phase = kMove;
    float x = 0, y = 0, dx = 0, dy = 0;
    uint8_t button = 0;
    float pressure = 0;
    uint16_t mod = 0;
};
struct WheelPayload {
    float x = 0, y = 0, dx = 0, dy = 0;
    uint16_t mod = 0;
};
struct TextPayload {
    std::string text;
};
struct TextEditingPayload {
    std::string text;
    int32_t start = 0;
    int32_t length = 0;
};
struct ResetPayload {};
enum SourceStateKind : int32_t { kAdded = 0, kRemoved = 1, kResynced = 2 };
struct SourceStatePayload {
    int32_t state = kAdded;
};

// The alternative's index is the event's tag (0..8).
using Payload = std::variant<KeyPayload, GamepadButtonPayload, GamepadAxisPayload, PointerPayload, WheelPayload,
                             TextPayload, TextEditingPayload, ResetPayload, SourceStatePayload>;
enum Tag : uint8_t {
    kTagKey = 0,
    kTagGamepadButton,
    kTagGamepadAxis,
    kTagPointer,
    kTagWheel,
    kTagText,
    kTagTextEditing,
    kTagReset,
    kTagSourceState
};

struct Event {
    SourceHandle source;
    uint64_t timestamp = 0;  // ns on the SDL tick clock
    Payload payload;
    uint8_t tag() const { return static_cast<uint8_t>(payload.index()); }
};

// Raw SDL axis value to the normalised one: sticks (0..3) in [-1, 1],
// triggers (4, 5) in [0, 1].
float normalise_axis(uint32_t axis, int32_t raw);

struct InputState {
    uint64_t keys[8] = {};
    uint32_t mouse_buttons = 0;    // bit b-1 = mouse button b
    uint32_t gamepad_buttons = 0;  // bit b = gamepad button b (0..25)
    float axes[6] = {};

    void apply(const Event& event);
    void set_button(uint32_t index, bool down);
    void set_axis(uint32_t index, float value);
    bool key_held(uint32_t scancode) const {
        return scancode > 0 && scancode < 512 && (keys[scancode / 64] >> (scancode % 64)) & 1u;
    }
    void clear() { *this = InputState{}; }
};
static_assert(sizeof(InputState) == 96);

}  // namespace prism::input
