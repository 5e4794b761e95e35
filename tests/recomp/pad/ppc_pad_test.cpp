// A PowerPC title built here with the cross compiler reads its controllers
// through the PAD replacements: a virtual gamepad on port 0, an override on
// port 2, the 48 bytes and the motor mask as the title sees them, and its
// rumble request reaching the virtual pad with the profile's strengths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "prism/pad/pad.h"
#include "prism/pad/pump.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;

std::vector<std::pair<uint16_t, uint16_t>> g_rumbles;
bool onRumble(void*, uint16_t low, uint16_t high) {
    g_rumbles.push_back({low, high});
    return true;
}

void pump() {
    sdl3::SDL_UpdateJoysticks();
    sdl3::SDL_Event e;
    while (sdl3::SDL_PollEvent(&e)) prism::window::pump_input_event(e);
}

TEST(PpcPad, TitleReadsTheExactRecordsAndRumbles) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
    ASSERT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_GAMEPAD | sdl3::SDL_INIT_EVENTS)) << sdl3::SDL_GetError();
    prism::pad::PADInit();
    sdl3::SDL_VirtualJoystickDesc d;
    d.vendor_id = 0x045E;
    d.product_id = 0x028E;
    d.naxes = 6;
    d.nbuttons = 15;
    d.Rumble = onRumble;
    const uint32_t id = sdl3::SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u);
    pump();
    prism::gamepad::set_player_index(id, 0);
    sdl3::SDL_Joystick* js = sdl3::SDL_OpenJoystick(id);
    sdl3::SDL_SetJoystickVirtualButton(js, 0, true);  // A
    sdl3::SDL_SetJoystickVirtualButton(js, 6, true);  // Start
    sdl3::SDL_SetJoystickVirtualAxis(js, 2, -32768);  // C-stick fully left
    sdl3::SDL_SetJoystickVirtualAxis(js, 4, -32768);  // triggers at rest
    sdl3::SDL_SetJoystickVirtualAxis(js, 5, -32768);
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
    ASSERT_EQ(g_rumbles.size(), 1u);
    EXPECT_EQ(g_rumbles[0], (std::pair<uint16_t, uint16_t>{0x1357, 0x2468}));
    prism::pad::clear_status_override(2);
    sdl3::SDL_CloseJoystick(js);
    sdl3::SDL_DetachVirtualJoystick(id);
    pump();
}

}  // namespace
