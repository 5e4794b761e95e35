// SDL events as the pump sees them, turned into routed events.
#include <gtest/gtest.h>

#include "prism/input/router.h"
#include "prism/input/translate.h"

namespace {

using namespace prism::input;
using prism::input::make_event;

// Hand-filled SDL events go through is_routed_event and make_event, and the resulting source,
// timestamp and payload are checked. No SDL subsystem is started, since the events are plain
// zeroed structs with a few fields set. Sources come from the shared Router instance, so expected
// ids are read from it.
TEST(Translate, RoutedTypesAndTouchEmulatedMouseEventsAreDropped) {
    prism::sdl::SDL_Event e{};
    // The first and last type of each accepted range; the next list probes the values just
    // outside.
    for (uint32_t t : {0x300u, 0x303u, 0x400u, 0x403u, 0x650u, 0x652u, 0x700u, 0x703u}) {
        e.type = t;
        EXPECT_TRUE(prism::input::is_routed_event(e)) << std::hex << t;
    }
    for (uint32_t t : {0x2FFu, 0x304u, 0x404u, 0x653u, 0x704u, 0x100u}) {
        e.type = t;
        EXPECT_FALSE(prism::input::is_routed_event(e)) << std::hex << t;
    }
    Event out;
    e = {};
    e.type = prism::sdl::SDL_EVENT_MOUSE_BUTTON_DOWN;
    // SDL's mouse id for events it synthesises from touch; routing them too would report one
    // finger twice.
    e.button.which = 0xFFFFFFFFu;
    e.button.button = 1;
    EXPECT_FALSE(make_event(e, out));
    e.button.which = 0;
    ASSERT_TRUE(make_event(e, out));
    EXPECT_EQ(out.source.id, Router::instance().mouse_source().id);
    EXPECT_EQ(std::get<PointerPayload>(out.payload).phase, kDown);
}

TEST(Translate, WheelDirectionKeysAndAxes) {
    struct Wheel {
        uint32_t direction;
        float x, y, dx, dy;
    };
    // A wheel turned away from the user (y > 0) gives a negative dy unless SDL says flipped.
    const Wheel wheels[] = {{0, 1.0f, 2.0f, 1.0f, -2.0f}, {1, 1.0f, 2.0f, -1.0f, 2.0f}};
    // Flipping negates both axes: (1, 2) becomes (1, -2) normally and (-1, 2) when flipped.
    for (const Wheel& w : wheels) {
        prism::sdl::SDL_Event e{};
        e.type = prism::sdl::SDL_EVENT_MOUSE_WHEEL;
        e.wheel.direction = w.direction;
        e.wheel.x = w.x;
        e.wheel.y = w.y;
        e.wheel.mouse_x = 10;
        e.wheel.mouse_y = 20;
        Event out;
        ASSERT_TRUE(make_event(e, out));
        const auto& p = std::get<WheelPayload>(out.payload);
        EXPECT_EQ(p.dx, w.dx);
        EXPECT_EQ(p.dy, w.dy);
        EXPECT_EQ(p.x, 10);
        EXPECT_EQ(p.y, 20);
    }
    prism::sdl::SDL_Event k{};
    k.type = prism::sdl::SDL_EVENT_KEY_UP;
    k.key.scancode = 44;
    k.key.key = 32;
    k.key.mod = 3;
    // The header is shared by the members of the SDL event union, so this is also the key event's
    // timestamp.
    k.common.timestamp = 77;
    Event out;
    ASSERT_TRUE(make_event(k, out));
    const auto& kp = std::get<KeyPayload>(out.payload);
    EXPECT_EQ(kp.scancode, 44u);
    EXPECT_EQ(kp.key, 32u);
    EXPECT_EQ(kp.mod, 3);
    EXPECT_FALSE(kp.down);
    EXPECT_EQ(out.timestamp, 77u);

    prism::sdl::SDL_Event a{};
    a.type = prism::sdl::SDL_EVENT_GAMEPAD_AXIS_MOTION;
    a.gaxis.which = 12345;  // no such gamepad: a record with no source, which the router drops
    a.gaxis.axis = 4;
    a.gaxis.value = -32768;
    ASSERT_TRUE(make_event(a, out));
    EXPECT_EQ(out.source.id, 0u);
    // Axis 4 has no negative side, so even the lowest raw value gives 0, not -1.
    EXPECT_EQ(std::get<GamepadAxisPayload>(out.payload).value, 0.0f);
}

}  // namespace
