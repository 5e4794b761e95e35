// The controls around PADRead: port resolution against SDL virtual
// gamepads, profile bindings on the ports, rumble at the profile strength,
// mouse aim and the left button of the keyboard-and-mouse layer, the test
// pad script, and events pumped on another thread while the game reads.
// Everything goes through the real pump, router, pad layer and the PADRead
// replacement into guest memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "port/controls/controls.h"
#include "port/controls/controls_update.h"
#include "prism/input/pump.h"
#include "prism/pad/gamepad.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "src/recomp/console/pad/hle_pad.h"
#include "tests/prism/pad/virtual_pad.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace {

using namespace port::controls;
using namespace th;
constexpr u32 kStatus = 0x80400000;

std::vector<u8> guestBytes(u32 addr, u32 n) {
    std::vector<u8> out;
    for (u32 i = 0; i < n; ++i) out.push_back(static_cast<u8>(rd8(addr + i)));
    return out;
}
const std::vector<u8> kAbsent = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xAA};

using vpad::pump;
void key(uint32_t scancode, bool down) { prism::input::pump_input_event(vpad::keyEvent(scancode, down, 1)); }
void motion(float dx, float dy) { prism::input::pump_input_event(vpad::motionEvent(dx, dy, 1)); }
void click(bool down) {
    prism::sdl::SDL_Event e{};
    e.type = down ? prism::sdl::SDL_EVENT_MOUSE_BUTTON_DOWN : prism::sdl::SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.button = 1;
    e.button.down = down;
    e.common.timestamp = 1;
    prism::input::pump_input_event(e);
}

u32 padRead() {
    Ctx c;
    return call(c, "PADRead", kStatus);
}

class Controls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(vpad::startSdl()) << prism::sdl::SDL_GetError(); }
    static void TearDownTestSuite() { prism::sdl::SDL_Quit(); }
    void SetUp() override {
        freshMemory();
        for (u32 i = 0; i < 48; ++i) wr8(kStatus + i, 0xAA);
        Ctx c;
        call(c, "PADInit");
        resetSettings();
        resetRuntimeForTests();
        setVirtualPadScript("");
        Hooks h;
        h.windowHasFocus = [] { return true; };
        setHooks(h);
        vpad::rumbles().clear();
    }
    void TearDown() override {
        for (auto* j : joysticks) prism::sdl::SDL_CloseJoystick(j);
        for (uint32_t id : ids) prism::sdl::SDL_DetachVirtualJoystick(id);
        pump();
        setHooks({});
    }
    uint32_t attach(uint16_t vendor, uint16_t product, const char* name) {
        const prism::sdl::SDL_VirtualJoystickDesc d = vpad::padDesc(name, vendor, product);
        const uint32_t id = prism::sdl::SDL_AttachVirtualJoystick(&d);
        EXPECT_NE(id, 0u) << prism::sdl::SDL_GetError();
        ids.push_back(id);
        joysticks.push_back(prism::sdl::SDL_OpenJoystick(id));
        prism::sdl::SDL_SetJoystickVirtualAxis(joysticks.back(), 4, -32768);
        prism::sdl::SDL_SetJoystickVirtualAxis(joysticks.back(), 5, -32768);
        pump();
        return id;
    }
    void detach(size_t i) {
        prism::sdl::SDL_CloseJoystick(joysticks[i]);
        prism::sdl::SDL_DetachVirtualJoystick(ids[i]);
        joysticks.erase(joysticks.begin() + static_cast<long>(i));
        ids.erase(ids.begin() + static_cast<long>(i));
        pump();
    }
    std::string guidOf(uint32_t id) { return prism::pad::gamepad::find(id)->guid; }
    std::vector<uint32_t> ids;
    std::vector<prism::sdl::SDL_Joystick*> joysticks;
};

TEST_F(Controls, PortsResolveAgainstTheConnectedPads) {
    const uint32_t a = attach(0x045E, 0x028E, "Pad A");
    const uint32_t b = attach(0x054C, 0x09CC, "Pad B");
    const uint32_t a2 = attach(0x045E, 0x028E, "Pad A");  // the same model again: ordinal 1
    ASSERT_EQ(guidOf(a), guidOf(a2));
    const std::string ga = guidOf(a), gb = guidOf(b);
    parseSettingsLine("controls", "port1_device", "pad:" + gb);
    parseSettingsLine("controls", "port3_device", "pad:" + ga + "#1");
    parseSettingsLine("controls", "port4_device", "none");
    parseSettingsLine("controls", "port4_keyboard", "true");
    parseSettingsLine("controls", "port2_keyboard", "true");
    enumerateJoysticks();
    struct Want {
        uint32_t id;
        int player;
        uint8_t keyboard;
    };
    const Want want[4] = {{b, 0, 1}, {a, 1, 1}, {a2, 2, 0}, {0, -1, 0}};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(runtimePort(p).deviceId, want[p].id) << p;
        EXPECT_EQ(runtimePort(p).keyboard, want[p].keyboard) << p;
        if (want[p].id) {
            EXPECT_EQ(prism::pad::gamepad::player_index(want[p].id), want[p].player) << p;
        }
    }
    EXPECT_EQ(runtimePort(2).ordinal, 1);
    EXPECT_EQ(runtimePort(0).modelKey, gb);

    struct Label {
        std::string setting, text;
    };
    parseSettingsLine("controls", "port4_device_name", "Old Pad");
    parseSettingsLine("controls", "port4_device", "pad:0300000000000000000000000000beef");
    const Label labels[] = {
        {"keyboard", "Keyboard only"},
        {"auto", "Auto (next free controller)"},
        {"none", "None"},
        {"pad:" + ga, "Pad A"},
        {"pad:" + ga + "#1", "Pad A #2"},
        {"pad:" + ga + "#2", "Controller (not connected)"},
        {"pad:0300000000000000000000000000beef", "Old Pad (not connected)"},
    };
    for (const Label& l : labels) EXPECT_EQ(deviceLabel(l.setting), l.text) << l.setting;

    // The second pad of the model leaves: its port falls back to the first free pad of that model,
    // which the automatic port no longer gets.
    parseSettingsLine("controls", "port4_device", "none");
    detach(2);
    enumerateJoysticks();
    EXPECT_EQ(runtimePort(0).deviceId, b);
    EXPECT_EQ(runtimePort(2).deviceId, a);
    EXPECT_EQ(runtimePort(1).deviceId, 0u);
    EXPECT_EQ(prism::pad::gamepad::player_index(a), 2);
}

TEST_F(Controls, ProfilesDriveTheGuestRecordsAndRumble) {
    const uint32_t a = attach(0x045E, 0x028E, "Pad A");
    EXPECT_EQ(padRead(), 0x80000000u);  // the first read puts the pad and the keyboard on port 0
    prism::sdl::SDL_Joystick* js = joysticks[0];
    prism::sdl::SDL_SetJoystickVirtualButton(js, 0, true);  // south: a
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 0, 6000);    // 23/127, shaped by the 0.08 dead zone to 14
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 3, -32768);  // C-stick fully up
    pump();
    key(7, true);  // D: stick right on the keyboard profile, added to the pad's
    padRead();
    // Stick X 23 + 127 clamps to 127 before shaping; C-stick Y +127.
    std::vector<u8> want = {0x01, 0x00, 0x7F, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA};
    for (int p = 0; p < 3; ++p) want.insert(want.end(), kAbsent.begin(), kAbsent.end());
    EXPECT_EQ(guestBytes(kStatus, 48), want);
    key(7, false);
    padRead();
    EXPECT_EQ(guestBytes(kStatus, 6), (std::vector<u8>{0x01, 0x00, 0x0E, 0x00, 0x00, 0x7F}));
    EXPECT_EQ(runtimePort(0).lastStatus.stick_x, 14);

    // The game's rumble reaches the pad at the profile's strength, low = high.
    Ctx c;
    call(c, "PADControlMotor", 0, 1);
    call(c, "PADControlMotor", 7, 1);  // no such channel
    ASSERT_EQ(vpad::rumbles().size(), 1u);
    EXPECT_EQ(vpad::rumbles()[0], (std::pair<uint16_t, uint16_t>{32768, 32768}));
    const std::string model = "controls.pad." + guidOf(a);
    parseSettingsLine(model, "rumble_strength", "0.25");
    call(c, "PADControlMotor", 0, 1);
    EXPECT_EQ(vpad::rumbles().back(), (std::pair<uint16_t, uint16_t>{16384, 16384}));
    call(c, "PADControlMotor", 0, 0);
    EXPECT_EQ(vpad::rumbles().back(), (std::pair<uint16_t, uint16_t>{0, 0}));

    // A changed setting re-applies the port before the next read: a moves to the left stick's button.
    parseSettingsLine(model, "a", "button:leftstick");
    parseSettingsLine(model, "stick_deadzone", "0");
    padRead();
    EXPECT_EQ(rd16(kStatus), 0u);
    prism::sdl::SDL_SetJoystickVirtualButton(js, 7, true);
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 0, 6001);
    pump();
    padRead();
    EXPECT_EQ(guestBytes(kStatus, 3), (std::vector<u8>{0x01, 0x00, 23}));

    // Port 0 without the keyboard: keys no longer reach it; "none" empties it.
    // The left stick's button, held all along, keeps a through the change.
    parseSettingsLine("controls", "port1_keyboard", "false");
    padRead();
    EXPECT_EQ(rd16(kStatus), 0x0100u);
    key(20, true);                                          // Q: b on the keyboard profile
    prism::sdl::SDL_SetJoystickVirtualButton(js, 2, true);  // west: b on the pad
    pump();
    padRead();
    EXPECT_EQ(rd16(kStatus), 0x0300u);
    key(20, false);
    prism::sdl::SDL_SetJoystickVirtualButton(js, 2, false);
    prism::sdl::SDL_SetJoystickVirtualButton(js, 7, false);
    pump();
    key(20, true);
    padRead();
    EXPECT_EQ(rd16(kStatus), 0u);
    key(20, false);
    parseSettingsLine("controls", "port1_device", "none");
    padRead();
    EXPECT_EQ(guestBytes(kStatus, 12), kAbsent);
}

TEST_F(Controls, RumbleByPadKindCommandAndProfile) {
    struct Case {
        uint16_t vendor, product;
        const char* rumble;  // the profile's switch
        u32 command;
        std::pair<uint16_t, uint16_t> sent;
    };
    // Ordinary pads get low = high = the profile strength; the GameCube adapter is driven on and
    // off through the pad layer (its stop keeps a high value of 1).
    const Case cases[] = {
        {0x045E, 0x028E, "true", 1, {32768, 32768}}, {0x045E, 0x028E, "true", 0, {0, 0}},
        {0x045E, 0x028E, "true", 2, {0, 0}},         {0x045E, 0x028E, "false", 1, {0, 0}},
        {0x057E, 0x0337, "true", 1, {1, 1}},         {0x057E, 0x0337, "true", 0, {0, 1}},
        {0x057E, 0x0337, "true", 2, {0, 0}},         {0x057E, 0x0337, "false", 1, {0, 1}},
    };
    for (const Case& c : cases) {
        const uint32_t id = attach(c.vendor, c.product, "Rumble Pad");
        parseSettingsLine("controls.pad." + guidOf(id), "rumble", c.rumble);
        padRead();
        // SDL passes on only requests that differ from the last one: start from another value.
        prism::pad::gamepad::rumble(id, 7, 7, 1000);
        vpad::rumbles().clear();
        requestRumble(0, c.command);
        ASSERT_FALSE(vpad::rumbles().empty()) << c.vendor << " " << c.command;
        EXPECT_EQ(vpad::rumbles().back(), c.sent) << c.vendor << " " << c.rumble << " " << c.command;
        detach(0);
        padRead();
    }

    attach(0x045E, 0x028E, "Rumble Pad");
    padRead();
    vpad::rumbles().clear();
    requestRumble(4, 1);  // channels past the fourth are not ports
    EXPECT_TRUE(vpad::rumbles().empty());
}

void setAimWords(u32 mode) {
    wr32(0x804D80A0, 2);     // scene
    wr32(0x804D80C4, mode);  // 0 camera, 4 stick
}

TEST_F(Controls, MouseAimAndTheLeftButton) {
    setAimWords(4);
    padRead();  // the aim state follows the game at each read
    EXPECT_TRUE(aimState().stickAimState);
    // The window's pump runs the layer's per-frame update after its events.
    prism::input::begin_input_pump(nullptr);
    prism::input::end_input_pump(0);
    EXPECT_TRUE(aimState().mouseAimActive);
    EXPECT_EQ(keyboardMouseMouseMode(nullptr, nullptr), 4);

    struct Step {
        float dx, dy;
        s8 cx, cy;
    };
    // One pixel gives 18 (15 + 0.03 * 112, rounded); large motion 127; window Y down is stick down.
    const Step steps[] = {{1, 0, 18, 0}, {0, 1000, 0, -127}, {-3, -4, -19, 25}, {0, 0, 0, 0}};
    for (const Step& s : steps) {
        motion(s.dx, s.dy);
        padRead();
        EXPECT_EQ(static_cast<s8>(rd8(kStatus + 4)), s.cx) << s.dx << "," << s.dy;
        EXPECT_EQ(static_cast<s8>(rd8(kStatus + 5)), s.cy) << s.dx << "," << s.dy;
    }

    // The left button presses A while no camera aim holds it; the press is the layer's, not R's.
    click(true);
    padRead();
    EXPECT_EQ(rd16(kStatus), 0x0100u);
    click(false);
    padRead();
    EXPECT_EQ(rd16(kStatus), 0u);

    // Escape frees the mouse until the next left click, which presses nothing.
    prism::sdl::SDL_Event esc{};
    esc.type = prism::sdl::SDL_EVENT_KEY_DOWN;
    esc.key.scancode = 41;
    EXPECT_TRUE(onMenuKeyEvent(esc));
    updateKeyboardMouseLayer();
    EXPECT_EQ(keyboardMouseMouseMode(nullptr, nullptr), 1);
    motion(50, 0);
    padRead();
    EXPECT_EQ(rd8(kStatus + 4), 0u);
    click(true);
    padRead();
    EXPECT_EQ(rd16(kStatus), 0u);
    click(false);
    updateKeyboardMouseLayer();
    EXPECT_EQ(keyboardMouseMouseMode(nullptr, nullptr), 4);

    // The key that ended a binding capture is swallowed until it is released; a capture takes every key.
    prism::sdl::SDL_Event q{};
    q.type = prism::sdl::SDL_EVENT_KEY_DOWN;
    q.key.scancode = 20;
    EXPECT_FALSE(onMenuKeyEvent(q));
    aimState().capturedKey = 20;
    EXPECT_TRUE(onMenuKeyEvent(q));
    q.type = prism::sdl::SDL_EVENT_KEY_UP;
    EXPECT_TRUE(onMenuKeyEvent(q));
    EXPECT_EQ(aimState().capturedKey, 0);
    EXPECT_FALSE(onMenuKeyEvent(q));
    aimState().capturing = true;
    EXPECT_TRUE(onMenuKeyEvent(q));
    aimState().capturing = false;
    q.type = prism::sdl::SDL_EVENT_MOUSE_MOTION;
    EXPECT_FALSE(onMenuKeyEvent(q));

    // Camera aim hands the motion to the camera, scaled by the sensitivity.
    static std::vector<float> yaw, pitch;
    Hooks h;
    h.windowHasFocus = [] { return true; };
    h.addYaw = [](float d) { yaw.push_back(d); };
    h.addPitch = [](float d) { pitch.push_back(d); };
    setHooks(h);
    parseSettingsLine("controls", "mouse_sensitivity", "2");
    setAimWords(0);
    padRead();
    updateKeyboardMouseLayer();
    motion(3, 0);
    padRead();
    EXPECT_EQ(yaw, std::vector<float>{6.0f});
    EXPECT_TRUE(pitch.empty());
    EXPECT_EQ(rd8(kStatus + 4), 0u);

    // With mouse aim off, or the keyboard off port 0, motion reaches neither.
    for (const char* line : {"mouse_aim", "port1_keyboard"}) {
        parseSettingsLine("controls", line, "false");
        padRead();
        updateKeyboardMouseLayer();
        EXPECT_FALSE(aimState().mouseAimActive) << line;
        motion(5, 5);
        padRead();
        EXPECT_EQ(yaw.size(), 1u) << line;
        parseSettingsLine("controls", line, "true");
    }
    // Without focus the held button is let go.
    click(true);
    padRead();
    h.windowHasFocus = [] { return false; };
    setHooks(h);
    updateKeyboardMouseLayer();
    EXPECT_FALSE(aimState().leftHeld);
    click(false);
}

TEST_F(Controls, TestPadScriptDrivesPortZero) {
    setVirtualPadScript("1:attach,2:south=1,2:leftx=-1,2:lefttrigger=2,4:detach,bad,4:motor=1");
    padRead();  // 1: attached; the pump adds it
    ASSERT_NE(virtualPadId(), 0u);
    pump();
    padRead();  // 2: inputs set; the pad takes port 0
    pump();
    padRead();  // 3
    // A, stick X -127, and L clicked (past the 0.85 threshold), which the pad layer reports as 180.
    EXPECT_EQ(guestBytes(kStatus, 8), (std::vector<u8>{0x01, 0x40, 0x81, 0x00, 0x00, 0x00, 0xB4, 0x00}));
    padRead();  // 4: detached
    pump();
    EXPECT_EQ(virtualPadId(), 0u);
    padRead();
    EXPECT_EQ(guestBytes(kStatus, 11), (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // keyboard only
}

// The event pump on its own host thread, the game's reads on the boot guest thread.
std::atomic<bool> g_stop{false};
std::atomic<int> g_bad{0};

void readLoop(Ctx& c) {
    for (int i = 0; i < 1500; ++i) {
        call(c, "PADRead", kStatus);
        const u32 b = rd16(kStatus);
        if (b != 0 && b != 0x0100) ++g_bad;
        if (i % 50 == 0) parseSettingsLine("controls", "mouse_aim", i % 100 ? "true" : "false");
    }
}

TEST_F(Controls, EventsPumpedOnAnotherThreadReachTheRead) {
    padRead();
    g_stop = false;
    g_bad = 0;
    std::thread pumpThread([] {
        bool down = false;
        while (!g_stop.load()) {
            key(8, down = !down);
            motion(1, 1);
            updateKeyboardMouseLayer();
        }
        key(8, true);
    });
    runBoot(readLoop);
    g_stop = true;
    pumpThread.join();
    EXPECT_EQ(g_bad.load(), 0);
    padRead();
    EXPECT_EQ(rd16(kStatus), 0x0100u);
    key(8, false);
}

}  // namespace
