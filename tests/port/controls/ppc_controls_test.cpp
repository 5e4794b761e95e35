// A PowerPC title reads its controllers through the whole road: a virtual
// gamepad and synthetic SDL keyboard events pass through the window's event
// pump, the router, the controls' profile bindings, the pad layer and the
// PADRead replacement; the title gets the exact 48 bytes and the motor
// mask, and its rumble request reaches the pad at the profile's strength.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "port/controls/controls.h"
#include "port/controls/controls_update.h"
#include "prism/platform/window.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "tests/prism/pad/virtual_pad.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;

void pumpWindow() {
    prism::sdl::SDL_UpdateJoysticks();
    prism::platform::window::poll_events();
}

void pushKey(uint32_t scancode, bool down) {
    prism::sdl::SDL_Event e = vpad::keyEvent(scancode, down);
    ASSERT_TRUE(prism::sdl::SDL_PushEvent(&e)) << prism::sdl::SDL_GetError();
}

TEST(PpcControls, TitleReadsPadAndKeyboardThroughTheWindowPump) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    ASSERT_TRUE(vpad::startSdl(prism::sdl::SDL_INIT_EVENTS)) << prism::sdl::SDL_GetError();
    pumpWindow();  // the first pump opens the gamepad subsystems

    const prism::sdl::SDL_VirtualJoystickDesc d = vpad::padDesc("Pad A");
    const uint32_t id = prism::sdl::SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u) << prism::sdl::SDL_GetError();
    prism::sdl::SDL_Joystick* js = prism::sdl::SDL_OpenJoystick(id);
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 4, -32768);  // triggers at rest
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 5, -32768);
    pumpWindow();

    // Port 1 (index 0): the pad and the keyboard; port 2: the keyboard alone; 3 and 4 empty.
    port::controls::parseSettingsLine("controls", "port2_device", "keyboard");
    port::controls::parseSettingsLine("controls", "port3_device", "none");
    prism::pad::PADInit();
    port::controls::updateBeforePadRead();  // as the game's earlier reads would have
    ASSERT_EQ(port::controls::runtimePort(0).deviceId, id);

    prism::sdl::SDL_SetJoystickVirtualButton(js, 1, true);  // east: x on this pad's profile
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 1, -32768);  // stick fully up
    ASSERT_NO_FATAL_FAILURE(pushKey(8, true));              // E: a on the keyboard profile
    ASSERT_NO_FATAL_FAILURE(pushKey(26, true));             // W: stick up too, clamped with the pad's
    pumpWindow();

    const std::string got = bootAndRun();
    // Port 1: A and X (0x0500), stick Y +127; port 2: A and stick Y +127 from the keyboard;
    // ports 3 and 4 absent. Byte 11 of every record keeps the title's A0 + 11 = AB.
    const std::string want =
        "init1 mask 80000000 bytes "
        "0500007F000000000000"
        "00AB"
        "0100007F000000000000"
        "00AB"
        "00000000000000000000"
        "FFAB"
        "00000000000000000000"
        "FFAB\n";
    EXPECT_NE(got.find(want), std::string::npos) << got << "\nwanted:\n" << want;
    EXPECT_NE(got.find("[boot] main returned 5\n"), std::string::npos) << got;
    ASSERT_EQ(vpad::rumbles().size(), 1u);
    EXPECT_EQ(vpad::rumbles()[0], (std::pair<uint16_t, uint16_t>{32768, 32768}));  // strength 0.5, low = high
    prism::sdl::SDL_CloseJoystick(js);
    prism::sdl::SDL_DetachVirtualJoystick(id);
    pumpWindow();
}

}  // namespace
