// Cursor visibility and relative mouse mode over a pump's mouse mode, on a
// real SDL window (the dummy video driver), and the display-orientation
// turn of motion-sensor values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "prism/input/cursor.h"
#include "prism/input/motion.h"
#include "prism/input/router.h"
#include "prism/sdl/sdl3_sensor.h"

namespace {

using namespace prism::input;

int32_t g_mode = 1;
std::vector<bool> g_told;

TEST(Cursor, FollowsTheMouseModeOfEachPump) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(prism::sdl::SDL_Init(prism::sdl::SDL_INIT_VIDEO | prism::sdl::SDL_INIT_EVENTS))
        << prism::sdl::SDL_GetError();
    const prism::sdl::SDL_PropertiesID props = prism::sdl::SDL_CreateProperties();
    prism::sdl::SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 64);
    prism::sdl::SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 64);
    ::SDL_Window* window = prism::sdl::SDL_CreateWindowWithProperties(props);
    prism::sdl::SDL_DestroyProperties(props);
    ASSERT_NE(window, nullptr) << prism::sdl::SDL_GetError();

    prism::input::LayerDesc d;
    d.name = "test.mouse-mode";
    d.priority = 5;
    d.handler = [](const prism::input::Event&, void*) { return 0; };
    d.mouse_mode = [](void*, const prism::input::LayerEntry*) { return g_mode; };
    const uint64_t layer = prism::input::Router::instance().add_layer(std::move(d));
    set_cursor_hidden_listener([](bool hidden) { g_told.push_back(hidden); });

    constexpr uint64_t s = 1'000'000'000ull;
    struct Step {
        int32_t mode;
        uint64_t mouse_at;  // 0: no mouse event in this pump
        uint64_t now;
        bool shown, relative;
        std::vector<bool> told;  // cursor-hidden notices of this step
    };
    const Step steps[] = {
        {1, 0, 1 * s, true, false, {false}},      // the first pump in mode 1 shows the cursor
        {1, 0, 2 * s, true, false, {}},           // no change, no notice
        {2, 0, 3 * s, false, false, {true}},      // no mouse for 3 s: hidden
        {2, 4 * s, 4 * s, true, false, {false}},  // mouse activity brings it back at once
        {2, 0, 4 * s + 1'999'999'999, true, false, {}},
        {2, 0, 6 * s, false, false, {true}},  // 2 s after the last mouse event
        {4, 0, 7 * s, false, true, {}},       // relative mode, still hidden
        {1, 0, 8 * s, true, false, {false}},
        {2, 9 * s, 1 * s, true, false, {}},  // a clock behind the mouse event counts as recent
    };
    for (const Step& st : steps) {
        g_mode = st.mode;
        g_told.clear();
        begin_cursor_pump(window);
        EXPECT_EQ(kept_mouse_mode(), st.mode);
        if (st.mouse_at) note_mouse_event(st.mouse_at);
        update_cursor(st.now);
        EXPECT_EQ(cursor_shown(), st.shown) << st.mode << " " << st.now;
        EXPECT_EQ(relative_mouse_applied(), st.relative) << st.mode << " " << st.now;
        EXPECT_EQ(g_told, st.told) << st.mode << " " << st.now;
    }
    // Without a window nothing is applied.
    g_mode = 4;
    begin_cursor_pump(nullptr);
    update_cursor(20 * s);
    EXPECT_FALSE(relative_mouse_applied());
    EXPECT_TRUE(cursor_shown());

    set_cursor_hidden_listener(nullptr);
    prism::input::Router::instance().remove_layer(layer);
    prism::sdl::SDL_DestroyWindow(window);
    prism::sdl::SDL_Quit();
}

TEST(MotionSensors, DisplayOrientationTurnsXAndY) {
    using O = prism::sdl::SDL_DisplayOrientation;
    const O L = prism::sdl::SDL_ORIENTATION_LANDSCAPE, LF = prism::sdl::SDL_ORIENTATION_LANDSCAPE_FLIPPED,
            P = prism::sdl::SDL_ORIENTATION_PORTRAIT, PF = prism::sdl::SDL_ORIENTATION_PORTRAIT_FLIPPED,
            U = prism::sdl::SDL_ORIENTATION_UNKNOWN;
    struct Case {
        O natural, current;
        float x, y;  // from (2, 3, 5)
    };
    const Case cases[] = {
        {L, L, 2, 3},    {P, L, -3, 2},  // one quarter turn past the natural one
        {P, PF, -2, -3}, {L, P, 3, -2},  // three quarter turns (0 - 1 mod 4)
        {LF, L, -2, -3}, {U, L, 2, 3},  {L, U, 2, 3},
    };
    for (const Case& c : cases) {
        float v[3] = {2, 3, 5};
        prism::input::correct_orientation(v, 3, c.natural, c.current);
        EXPECT_EQ(v[0], c.x) << c.natural << "->" << c.current;
        EXPECT_EQ(v[1], c.y) << c.natural << "->" << c.current;
        EXPECT_EQ(v[2], 5.0f);
    }
    float one[1] = {7};
    prism::input::correct_orientation(one, 1, P, L);
    EXPECT_EQ(one[0], 7.0f);
    float zero[2] = {1, 0};
    prism::input::correct_orientation(zero, 2, P, L);  // (1, 0) becomes (-0, 1): negation flips the sign bit
    EXPECT_TRUE(std::signbit(zero[0]));
    EXPECT_EQ(zero[1], 1.0f);

    // No sensor on this machine: the reads fail quietly.
    float data[3];
    EXPECT_FALSE(prism::input::read_sensor(prism::sdl::SDL_SENSOR_GYRO, 0, nullptr, 3));
    EXPECT_FALSE(prism::input::read_sensor(prism::sdl::SDL_SENSOR_ACCEL, 0, data, 0));
    if (!prism::input::has_gyro()) {
        EXPECT_FALSE(prism::input::read_sensor(prism::sdl::SDL_SENSOR_GYRO, 0, data, 3));
    }
    prism::input::close_sensors();
}

}  // namespace
