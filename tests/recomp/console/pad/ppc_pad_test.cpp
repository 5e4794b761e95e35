// A PowerPC title built here with the cross compiler reads its controllers
// through the PAD replacements: a virtual gamepad on port 0, an override on
// port 2, the 48 bytes and the motor mask as the title sees them, and its
// rumble request reaching the virtual pad with the profile's strengths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "prism/input/pump.h"
#include "prism/pad/pad.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "tests/prism/pad/virtual_pad.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;

using vpad::pump;

TEST(PpcPad, TitleReadsTheExactRecordsAndRumbles) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    ASSERT_TRUE(vpad::startSdl()) << prism::sdl::SDL_GetError();
    prism::pad::PADInit();
    const prism::sdl::SDL_VirtualJoystickDesc d = vpad::padDesc();
    const uint32_t id = prism::sdl::SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u);
    pump();
    prism::pad::gamepad::set_player_index(id, 0);
    prism::sdl::SDL_Joystick* js = prism::sdl::SDL_OpenJoystick(id);
    prism::sdl::SDL_SetJoystickVirtualButton(js, 0, true);  // A
    prism::sdl::SDL_SetJoystickVirtualButton(js, 6, true);  // Start
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 2, -32768);  // C-stick fully left
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 4, -32768);  // triggers at rest
    prism::sdl::SDL_SetJoystickVirtualAxis(js, 5, -32768);
    pump();
    ASSERT_TRUE(prism::pad::set_rumble_strength(0, 0x1357, 0x2468));
    prism::pad::HostPadStatus o;
    o.buttons = prism::pad::kX | prism::pad::kLeft;
    o.stick_x = 3;
    o.stick_y = -4;
    o.trigger_l = 0x7F;
    prism::pad::set_status_override(2, o);

    const std::string got = bootAndRun();
    // Port 0: buttons 0x1100, C-stick X -127 (0x81); port 2: 0x0401, 3, -4 (0xFC), L 0x7F;
    // ports 1 and 3 absent. Byte 11 of every record keeps the title's A0 + 11 = AB.
    const std::string want =
        "init1 mask 80000000 bytes "
        "11000000810000000000"
        "00AB"
        "00000000000000000000"
        "FFAB"
        "040103FC00007F000000"
        "00AB"
        "00000000000000000000"
        "FFAB\n";
    EXPECT_NE(got.find(want), std::string::npos) << got << "\nwanted:\n" << want;
    EXPECT_NE(got.find("[boot] main returned 5\n"), std::string::npos) << got;
    ASSERT_EQ(vpad::rumbles().size(), 1u);
    EXPECT_EQ(vpad::rumbles()[0], (std::pair<uint16_t, uint16_t>{0x1357, 0x2468}));
    prism::pad::clear_status_override(2);
    prism::sdl::SDL_CloseJoystick(js);
    prism::sdl::SDL_DetachVirtualJoystick(id);
    pump();
}

}  // namespace
