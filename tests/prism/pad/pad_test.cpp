// The host pad layer end to end: an SDL virtual gamepad and synthetic
// keyboard events pass through the pump, the router and the binding sets
// into the four host records; rumble reaches the virtual pad.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "prism/input/pump.h"
#include "prism/input/router.h"
#include "prism/pad/pad.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "tests/prism/pad/virtual_pad.h"

namespace {

using namespace prism::pad;

using vpad::pump;

void key(uint32_t scancode, bool down) { prism::input::pump_input_event(vpad::keyEvent(scancode, down)); }

class HostPad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(vpad::startSdl()) << prism::sdl::SDL_GetError();
        PADInit();
    }
    static void TearDownTestSuite() { prism::sdl::SDL_Quit(); }
    void TearDown() override {
        if (joystick) prism::sdl::SDL_CloseJoystick(joystick);
        if (id) prism::sdl::SDL_DetachVirtualJoystick(id);
        pump();
        for (int p = 0; p < 4; ++p) {
            reset_keyboard_mapping(p);
            clear_status_override(p);
        }
    }
    // An Xbox 360 pad (045E:028E) on port 0.
    void attach() {
        const prism::sdl::SDL_VirtualJoystickDesc d = vpad::padDesc("Test Pad");
        id = prism::sdl::SDL_AttachVirtualJoystick(&d);
        ASSERT_NE(id, 0u) << prism::sdl::SDL_GetError();
        pump();
        ASSERT_NE(prism::pad::gamepad::find(id), nullptr);
        prism::pad::gamepad::set_player_index(id, 0);
        joystick = prism::sdl::SDL_OpenJoystick(id);
        ASSERT_NE(joystick, nullptr);
    }
    uint32_t id = 0;
    prism::sdl::SDL_Joystick* joystick = nullptr;
};

TEST_F(HostPad, VirtualGamepadGivesTheExactRecordAndTheMotorMask) {
    attach();
    EXPECT_EQ(prism::pad::gamepad::find(id)->type, prism::sdl::SDL_GAMEPAD_TYPE_XBOX360);
    prism::sdl::SDL_SetJoystickVirtualButton(joystick, 2, true);   // west: B on an Xbox layout
    prism::sdl::SDL_SetJoystickVirtualButton(joystick, 11, true);  // D-pad up
    prism::sdl::SDL_SetJoystickVirtualAxis(joystick, 0, 16384);    // half right: 16384/32767*127 = 63.50 -> 64
    prism::sdl::SDL_SetJoystickVirtualAxis(joystick, 1, -32768);   // fully up
    prism::sdl::SDL_SetJoystickVirtualAxis(joystick, 3, 1000);     // inside the C-stick dead zone
    prism::sdl::SDL_SetJoystickVirtualAxis(joystick, 5, 32767);    // right trigger: presses R (its zone is 31150)
    // SDL2 spreads a joystick axis's whole range over a trigger's 0..32767:
    // -16768 becomes 8000, and 8000/32767*255 = 62.26 -> 62.
    prism::sdl::SDL_SetJoystickVirtualAxis(joystick, 4, -16768);
    pump();
    HostPadStatus st[4];
    const uint32_t mask = PADRead(st);
    EXPECT_EQ(mask, 0x80000000u);
    EXPECT_EQ(st[0].buttons, kB | kUp | kR);
    EXPECT_EQ(st[0].stick_x, 64);
    EXPECT_EQ(st[0].stick_y, 127);
    EXPECT_EQ(st[0].substick_x, 0);
    EXPECT_EQ(st[0].substick_y, 0);
    EXPECT_EQ(st[0].trigger_l, 62);
    EXPECT_EQ(st[0].trigger_r, 180);  // a pressed R shows as 180
    EXPECT_EQ(st[0].error, 0);
    for (int p = 1; p < 4; ++p) EXPECT_EQ(st[p].error, -1) << p;

    // The game's rumble: default strengths, then the profile's; stop sends 0, 0.
    vpad::rumbles().clear();
    PADControlMotor(0, 1);
    ASSERT_TRUE(set_rumble_strength(0, 0x1234, 0x5678));
    PADControlMotor(0, 1);
    PADControlMotor(0, 0);
    PADControlMotor(0, 7);  // unknown command: nothing
    PADControlMotor(3, 1);  // no pad there
    const std::vector<std::pair<uint16_t, uint16_t>> want = {{0x7FFF, 0x7FFF}, {0x1234, 0x5678}, {0, 0}};
    EXPECT_EQ(vpad::rumbles(), want);

    // Unplugged: the port reads absent.
    prism::sdl::SDL_CloseJoystick(joystick);
    joystick = nullptr;
    ASSERT_TRUE(prism::sdl::SDL_DetachVirtualJoystick(id));
    id = 0;
    pump();
    EXPECT_EQ(PADRead(st), 0u);
    EXPECT_EQ(st[0].error, -1);
}

TEST_F(HostPad, KeyboardPortsAndOverrides) {
    set_keyboard_enabled(1, true);
    ASSERT_TRUE(set_key_button_binding(1, kL, 4));       // scancode of "A"
    ASSERT_TRUE(set_key_axis_binding(1, 3, 22));         // left stick down on "S"
    ASSERT_TRUE(set_key_button_binding(1, kStart, -2));  // mouse button 1
    EXPECT_FALSE(set_key_button_binding(1, 0x8000, 5));
    HostPadStatus st[4];
    PADRead(st);  // the set is built before the keys go down
    key(4, true);
    key(22, true);
    prism::sdl::SDL_Event m{};
    m.type = prism::sdl::SDL_EVENT_MOUSE_BUTTON_DOWN;
    m.button.button = 1;
    prism::input::pump_input_event(m);
    EXPECT_EQ(PADRead(st), 0u);  // a keyboard port never rumbles
    EXPECT_EQ(st[1].error, 0);
    EXPECT_EQ(st[1].buttons, kL | kStart);
    EXPECT_EQ(st[1].trigger_l, 180);  // a digital L gives exactly 180
    EXPECT_EQ(st[1].stick_y, -127);   // never -128
    EXPECT_TRUE(take_port_activity(1));
    EXPECT_FALSE(take_port_activity(1));
    key(4, false);
    key(22, false);
    m.type = prism::sdl::SDL_EVENT_MOUSE_BUTTON_UP;
    prism::input::pump_input_event(m);

    // An override stands in for the port's input, byte for byte.
    HostPadStatus o;
    o.buttons = kA | kZ;
    o.stick_x = -127;
    o.stick_y = 1;
    o.substick_x = 50;
    o.trigger_r = 200;
    o.extended = 0x2000;
    set_status_override(2, o);
    PADRead(st);
    EXPECT_EQ(st[2].buttons, kA | kZ);
    EXPECT_EQ(st[2].stick_x, -127);
    EXPECT_EQ(st[2].stick_y, 1);
    EXPECT_EQ(st[2].substick_x, 50);
    EXPECT_EQ(st[2].trigger_r, 200);
    EXPECT_EQ(st[2].extended, 0x2000u);
    EXPECT_EQ(st[1].buttons, 0);
}

// A port applied again (new bindings, a mapping change) keeps what the pad
// layer saw pressed, and never a press a higher layer took for itself.
TEST_F(HostPad, APortAppliedAgainKeepsHeldInputsButNotConsumedOnes) {
    attach();
    set_keyboard_enabled(0, true);
    ASSERT_TRUE(set_key_axis_binding(0, 2, 26));     // stick up on W
    ASSERT_TRUE(set_key_button_binding(0, kA, 8));   // A on E
    ASSERT_TRUE(set_key_button_binding(0, kZ, 20));  // Z on Q
    // A layer above the pad's that takes E for itself while it is on.
    bool takeE = true;
    prism::input::LayerDesc d;
    d.name = "test.menu";
    d.priority = 100;
    d.handler = [&takeE](const prism::input::Event& e, void*) {
        const auto* k = std::get_if<prism::input::KeyPayload>(&e.payload);
        return takeE && k && k->scancode == 8 ? 1 : 0;
    };
    const uint64_t menu = prism::input::Router::instance().add_layer(std::move(d));
    HostPadStatus st[4];
    PADRead(st);
    key(26, true);
    key(8, true);
    prism::sdl::SDL_SetJoystickVirtualButton(joystick, 0, true);  // south: A on the pad
    pump();
    PADRead(st);
    ASSERT_EQ(st[0].stick_y, 127);
    ASSERT_EQ(st[0].buttons, kA);  // the pad's A; the key went to the layer above

    prism::sdl::SDL_SetJoystickVirtualButton(joystick, 0, false);
    pump();
    // Applied again twice over: new bindings, then a new key for Z.
    std::vector<prism::binding::Binding> none;
    set_port_bindings(0, none);
    PADRead(st);
    EXPECT_EQ(st[0].stick_y, 127) << "W is still held";
    EXPECT_EQ(st[0].buttons, 0) << "E was the menu's, not the game's";
    takeE = false;
    key(20, true);
    ASSERT_TRUE(set_key_button_binding(0, kZ, 21));  // now R: Q is no longer bound
    PADRead(st);
    EXPECT_EQ(st[0].stick_y, 127);
    EXPECT_EQ(st[0].buttons, 0);
    ASSERT_TRUE(set_key_button_binding(0, kZ, 20));  // back on Q, still held
    PADRead(st);
    EXPECT_EQ(st[0].buttons, kZ);
    // E pressed anew reaches the pad now that the layer lets it through.
    key(8, false);
    key(8, true);
    PADRead(st);
    EXPECT_EQ(st[0].buttons, kZ | kA);
    key(8, false);
    key(20, false);
    key(26, false);
    PADRead(st);
    EXPECT_EQ(st[0].buttons, 0);
    EXPECT_EQ(st[0].stick_y, 0);
    prism::input::Router::instance().remove_layer(menu);
    set_keyboard_enabled(0, false);
}

// A virtual gamepad with every SDL3 button and two sensors: misc3 reaches
// the pad layer through the layer's own mapping (SDL2 has no such button),
// and sent motion comes back through the pad's sensor calls while enabled.
TEST_F(HostPad, VirtualGamepadsHaveSdl3sButtonsAndSensors) {
    const prism::sdl::SDL_VirtualJoystickSensorDesc sensors[2] = {{prism::sdl::SDL_SENSOR_ACCEL, 250.0f},
                                                                  {prism::sdl::SDL_SENSOR_GYRO, 250.0f}};
    prism::sdl::SDL_VirtualJoystickDesc d = vpad::padDesc("Every Button", 0x1234, 0x0001);
    d.nbuttons = 26;
    d.button_mask = 0x3FFFFFF;
    d.axis_mask = 0x3F;
    d.nsensors = 2;
    d.sensors = sensors;
    id = prism::sdl::SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u) << prism::sdl::SDL_GetError();
    char* mapping = prism::sdl::SDL_GetGamepadMappingForID(id);
    ASSERT_NE(mapping, nullptr);
    const std::string text = mapping;
    prism::sdl::SDL_free(mapping);
    for (const char* e : {",touchpad:b20,", ",misc2:b21,", ",misc3:b22,", ",misc6:b25,"})
        EXPECT_NE(text.find(e), std::string::npos) << e << " in " << text;
    pump();
    prism::pad::gamepad::set_player_index(id, 0);
    joystick = prism::sdl::SDL_OpenJoystick(id);
    ASSERT_NE(joystick, nullptr);
    prism::sdl::SDL_SetJoystickVirtualAxis(joystick, 4, -32768);
    prism::sdl::SDL_SetJoystickVirtualAxis(joystick, 5, -32768);
    pump();

    prism::sdl::SDL_SetJoystickVirtualButton(joystick, 22, true);
    prism::sdl::SDL_SetJoystickVirtualButton(joystick, 20, true);
    pump();
    HostPadStatus st[4];
    PADRead(st);
    const Actions& a = actions();
    EXPECT_EQ(st[0].extended, a.extended_bits[4] | a.extended_bits[14]);  // misc3 and the touchpad
    EXPECT_TRUE(prism::sdl::SDL_GetGamepadButton(prism::pad::gamepad::find(id)->handle, 22));
    prism::sdl::SDL_SetJoystickVirtualButton(joystick, 22, false);
    prism::sdl::SDL_SetJoystickVirtualButton(joystick, 20, false);
    pump();
    PADRead(st);
    EXPECT_EQ(st[0].extended, 0u);

    const float accel[3] = {0.5f, -9.80665f, 1.0f}, gyro[3] = {0.1f, 0.2f, -0.3f};
    ASSERT_TRUE(has_sensor(0, prism::sdl::SDL_SENSOR_GYRO));
    ASSERT_TRUE(has_sensor(0, prism::sdl::SDL_SENSOR_ACCEL));
    EXPECT_FALSE(has_sensor(1, prism::sdl::SDL_SENSOR_GYRO));
    float got[3] = {7, 7, 7};
    // Sent while off: nothing kept.
    ASSERT_TRUE(prism::sdl::SDL_SendJoystickVirtualSensorData(joystick, prism::sdl::SDL_SENSOR_GYRO, 0, gyro, 3));
    EXPECT_FALSE(sensor_data(0, prism::sdl::SDL_SENSOR_GYRO, got, 3));
    ASSERT_TRUE(set_sensor_enabled(0, prism::sdl::SDL_SENSOR_GYRO, true));
    ASSERT_TRUE(set_sensor_enabled(0, prism::sdl::SDL_SENSOR_ACCEL, true));
    ASSERT_TRUE(prism::sdl::SDL_SendJoystickVirtualSensorData(joystick, prism::sdl::SDL_SENSOR_GYRO, 0, gyro, 3));
    ASSERT_TRUE(prism::sdl::SDL_SendJoystickVirtualSensorData(joystick, prism::sdl::SDL_SENSOR_ACCEL, 0, accel, 3));
    ASSERT_TRUE(sensor_data(0, prism::sdl::SDL_SENSOR_GYRO, got, 3));
    EXPECT_EQ(std::vector<float>(got, got + 3), std::vector<float>(gyro, gyro + 3));
    ASSERT_TRUE(sensor_data(0, prism::sdl::SDL_SENSOR_ACCEL, got, 3));
    EXPECT_EQ(std::vector<float>(got, got + 3), std::vector<float>(accel, accel + 3));
    EXPECT_FALSE(sensor_data(0, 7, got, 3));
    EXPECT_FALSE(sensor_data(0, prism::sdl::SDL_SENSOR_GYRO, nullptr, 3));
    set_sensor_enabled(0, prism::sdl::SDL_SENSOR_GYRO, false);
    EXPECT_FALSE(sensor_data(0, prism::sdl::SDL_SENSOR_GYRO, got, 3));
    // A plain pad has none of its own.
    const prism::sdl::SDL_VirtualJoystickDesc plain = vpad::padDesc("Plain");
    const uint32_t other = prism::sdl::SDL_AttachVirtualJoystick(&plain);
    ASSERT_NE(other, 0u);
    pump();
    prism::pad::gamepad::set_player_index(other, 1);
    EXPECT_FALSE(has_sensor(1, prism::sdl::SDL_SENSOR_GYRO));
    EXPECT_FALSE(prism::sdl::SDL_SendJoystickVirtualSensorData(joystick, prism::sdl::SDL_SENSOR_UNKNOWN, 0, gyro, 3));
    prism::sdl::SDL_DetachVirtualJoystick(other);
}

TEST(PadClamps, OctagonCircleAndTriggers) {
    struct Case {
        int8_t x, y;
        uint8_t trigger;
        int8_t ox, oy, cx, cy;
        uint8_t t;
    };
    // Worked by hand: octagon m = 112, o = trunc((|x| - 15) * 72 / 112); circle moves each
    // component 15 towards 0 and scales beyond radius 56 by trunc(sqrt).
    const Case cases[] = {
        {10, -15, 30, 0, 0, 0, 0, 0},            // all inside the dead zone; trigger at 30 is 0
        {127, 0, 31, 72, 0, 56, 0, 1},           // full right: 72; circle 112 -> 112*56/112 = 56
        {-127, 127, 255, -40, 40, 39, 39, 150},  // diagonal: v = 40*72 + 32*72 = 5184 > 2880: 72*2880/5184 = 40
        {40, 20, 180, 16, 3, 25, 5, 150},        // o = 25*72/112 = 16, r = 5*72/112 = 3
    };
    // The circle's signs for the diagonal case.
    for (const Case& c : cases) {
        HostPadStatus a[4], b[4];
        a[0].stick_x = b[0].stick_x = c.x;
        a[0].stick_y = b[0].stick_y = c.y;
        a[0].trigger_l = b[0].trigger_l = c.trigger;
        a[1].error = -1;
        a[1].stick_x = 100;
        clamp_octagon(a);
        clamp_circle(b);
        EXPECT_EQ(a[0].stick_x, c.ox) << int(c.x) << "," << int(c.y);
        EXPECT_EQ(a[0].stick_y, c.oy) << int(c.x) << "," << int(c.y);
        EXPECT_EQ(a[0].trigger_l, c.t);
        EXPECT_EQ(std::abs(b[0].stick_x), c.cx) << int(c.x) << "," << int(c.y);
        EXPECT_EQ(std::abs(b[0].stick_y), c.cy) << int(c.x) << "," << int(c.y);
        EXPECT_EQ(a[1].stick_x, 100);  // absent ports are left alone
    }
}

TEST_F(HostPad, WheelAmountsLastOnePump) {
    prism::input::begin_input_pump(nullptr);
    prism::sdl::SDL_Event e{};
    e.type = prism::sdl::SDL_EVENT_MOUSE_WHEEL;
    e.wheel.x = 1.5f;
    e.wheel.y = -2.0f;
    EXPECT_TRUE(prism::input::pump_input_event(e));
    float x = 0, y = 0;
    prism::input::get_mouse_wheel(x, y);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(y, -2.0f);
    prism::input::begin_input_pump(nullptr);  // the next pump starts from nothing
    prism::input::get_mouse_wheel(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    prism::input::end_input_pump(0);
}

}  // namespace
