// Mouse look and the game-menu mouse on the PowerPC mouse-look title
// (tests/titles/mouse_look): the game's player update and facing routine at
// their canonical addresses, its words at theirs. Mouse motion is pushed as
// SDL events through the window's pump into the keyboard-and-mouse layer each
// frame; the facing and the camera pitch the title reports follow it by the
// mouse-look formula (0.15 degree and 0.0009 of pitch a unit, times the
// sensitivity), the pitch clamped to 0..1; a warp of the game's own is
// followed, its turns inside the update undone, the C-stick hands the view
// back; the move stick turns with the held facing. Then the menu: the mouse
// (scripted in 640x480 space) walks the game's selection to the item under it
// and clicks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "port/controls/controls.h"
#include "port/controls/controls_update.h"
#include "port/controls/mouse_look.h"
#include "prism/input/pump.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/pad/game_mouse.h"
#include "tests/prism/pad/virtual_pad.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr float kSensitivity = 1.5f;

// Mouse motion of each frame (window pixels, y down) and held keys.
struct FrameInput {
    float dx = 0, dy = 0;
    std::vector<uint32_t> down, up;
};
std::map<int, FrameInput>& plan() {
    static std::map<int, FrameInput> p;
    return p;
}

void pushMotion(float dx, float dy) { prism::input::pump_input_event(vpad::motionEvent(dx, dy, 1)); }

// The host's work of one frame before the game reads its pads.
void testFrame(recomp::Ctx& c) {
    const int frame = static_cast<int>(c.r[3]);
    port::controls::updateKeyboardMouseLayer();
    auto it = plan().find(frame);
    if (it == plan().end()) return;
    for (uint32_t k : it->second.down) prism::input::pump_input_event(vpad::keyEvent(k, true, 1));
    for (uint32_t k : it->second.up) prism::input::pump_input_event(vpad::keyEvent(k, false, 1));
    if (it->second.dx != 0 || it->second.dy != 0) pushMotion(it->second.dx, it->second.dy);
}

struct Frame {
    int facing = 0;
    uint32_t pitch = 0, target = 0, calls = 0;
    int argA = 0, argFacing = 0, argB = 0;
    int sx = 0, sy = 0, cx = 0, cy = 0;
};

float f32(uint32_t raw) { return std::bit_cast<float>(raw); }
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
int units(float amount) { return static_cast<int>(std::lround(amount * 0.15 * 182.04445)); }
int wrap(int v) { return v & 0xFFFF; }

TEST(PpcMouse, TheCameraFollowsPushedMouseMotionAndTheMenuTheMouse) {
    test_support::TempDir tmp("ppc-mouse");
    for (const char* f : {"main.dol", "symbols.txt", "splits.txt", "hooks.txt"})
        fs::copy_file(fs::path(PPC_GUEST_DIR) / f, tmp / f);
    test_support::writeText(tmp / "hooks.txt",
                            test_support::readText(tmp / "hooks.txt") + "TestFrame us pal\nfn_800B783C us pal\n");
    // The menu's mouse, scripted in the game's 640x480 space: hover over
    // item 2, click item 0 (left of item 1), click item 3, right-click
    // outside every item.
    setenv("QV_TEST_MOUSE", "105:328,295;125:130,200,L;150:550,350,L;175:600,470,R", 1);
    recomp::pad::resetGameMouseForTests();
    port::controls::mouseLook::resetForTests();

    port::controls::resetSettings();
    port::controls::resetRuntimeForTests();
    port::controls::parseSettingsLine("controls", "mouse_sensitivity", "1.5");
    port::controls::Hooks hooks;
    hooks.windowHasFocus = [] { return true; };
    port::controls::setHooks(hooks);
    auto& p = plan();
    p.clear();
    for (int f = 10; f <= 14; ++f) p[f].dx = 8;     // right: the facing turns down
    for (int f = 20; f <= 22; ++f) p[f].dx = -50;   // left, a lot
    for (int f = 30; f <= 33; ++f) p[f].dy = -100;  // up: the pitch rises to its top
    for (int f = 40; f <= 44; ++f) p[f].dy = 200;   // down: to its bottom
    p[55].down = {26};                              // W: the move stick up
    p[60].up = {26};
    p[84].down = {79};  // Right arrow: the C-stick right
    p[90].up = {79};
    p[92].dx = std::numeric_limits<float>::infinity();  // not a motion: dropped
    recomp::hleRegister("TestFrame", testFrame);

    std::string dol;
    ASSERT_NO_FATAL_FAILURE(ppcguest::buildAndLoadModule(tmp.path().string(), 4, dol));
    ASSERT_NO_FATAL_FAILURE(ppcguest::loadProgram(dol));
    const std::string out = ppcguest::bootAndRun();
    unsetenv("QV_TEST_MOUSE");
    port::controls::setHooks({});

    std::map<int, Frame> frames;
    const std::regex line(
        R"(frame (\d+) facing ([0-9a-f]{4}) pitch ([0-9a-f]{8}) target ([0-9a-f]{8}) cleared [0-9a-f]{8} calls (\d+) args (-?\d+) (-?\d+) (-?\d+) pad [0-9a-f]{4} (-?\d+) (-?\d+) C (-?\d+) (-?\d+))");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        Frame f;
        f.facing = std::stoi(m[2], nullptr, 16);
        f.pitch = std::stoul(m[3], nullptr, 16);
        f.target = std::stoul(m[4], nullptr, 16);
        f.calls = std::stoul(m[5]);
        f.argA = std::stoi(m[6]), f.argFacing = std::stoi(m[7]), f.argB = std::stoi(m[8]);
        f.sx = std::stoi(m[9]), f.sy = std::stoi(m[10]), f.cx = std::stoi(m[11]), f.cy = std::stoi(m[12]);
        frames[std::stoi(m[1])] = f;
    }
    ASSERT_EQ(frames.size(), 100u) << out;
    if (std::getenv("PPC_MOUSE_SHOW")) std::fprintf(stderr, "%s", out.c_str());

    // Nothing moved the view before the mouse did.
    EXPECT_EQ(frames[9].facing, 0x2000);
    EXPECT_EQ(frames[9].calls, 0u);
    // Turns: each frame's motion times the sensitivity, 0.15 degree a unit.
    for (int f = 10; f <= 14; ++f)
        EXPECT_EQ(frames[f].facing, wrap(frames[f - 1].facing - units(8 * kSensitivity))) << "frame " << f;
    for (int f = 20; f <= 22; ++f)
        EXPECT_EQ(frames[f].facing, wrap(frames[f - 1].facing - units(-50 * kSensitivity))) << "frame " << f;
    EXPECT_EQ(units(8 * kSensitivity), 328);
    // Held between turns, against the game's own turn inside its update
    // (frames 21, 37, 53, 69).
    for (int f : {15, 19, 23, 37, 53, 69}) {
        EXPECT_EQ(frames[f].facing, frames[f - 1].facing) << "frame " << f;
    }
    // The game's routine set it, with the player's two other values passed through.
    EXPECT_EQ(frames[10].argA, -3);
    EXPECT_EQ(frames[10].argB, 77);
    EXPECT_EQ(wrap(frames[10].argFacing), frames[10].facing);

    // Pitch: 0.0009 a unit from the default 0.5, up to 1 and down to 0.
    float pitch = 0.5f;
    for (int f = 30; f <= 47; ++f) {
        const float amount = (p.count(f) ? -p[f].dy : 0.0f) * kSensitivity;
        pitch = std::clamp(pitch + amount * 0.0009f, 0.0f, 1.0f);
        EXPECT_EQ(frames[f].pitch, bits(pitch)) << "frame " << f << " pitch " << f32(frames[f].pitch);
    }
    EXPECT_EQ(frames[33].pitch, bits(1.0f));
    EXPECT_EQ(frames[44].pitch, bits(0.0f));
    // While the pitch is held the camera keeps its angle: the game raises the
    // target with the pitch, mouse look puts it back (eye 2 + 5 * tan(atan2(1, 5)) = 3).
    EXPECT_EQ(frames[29].target, bits(3.0f));
    for (int f : {30, 33, 44}) {
        EXPECT_NEAR(f32(frames[f].target), 3.0f, 1e-5f) << "frame " << f;
    }

    // The move stick of the keyboard turns with the held facing against the
    // camera's heading (eye 3, -4 from the target).
    for (int f = 56; f <= 59; ++f) {
        const double heading = std::atan2(3.0, -4.0);
        const double a = std::atan2(0.0, 127.0) - (int16_t(frames[f - 1].facing) * 9.58738e-5 - heading);
        EXPECT_EQ(frames[f].sx, std::clamp<long>(std::lround(std::sin(a) * 127), -127, 127)) << "frame " << f;
        EXPECT_EQ(frames[f].sy, std::clamp<long>(std::lround(std::cos(a) * 127), -127, 127)) << "frame " << f;
    }
    EXPECT_EQ(frames[62].sy, 0);
    // The game's warp outside its update (frame 70) is followed.
    EXPECT_EQ(frames[70].facing, wrap(frames[69].facing + 0x5000));
    EXPECT_EQ(frames[71].facing, frames[70].facing);
    // With the C-stick deflected the game's own turn (frame 85) stands.
    EXPECT_EQ(frames[85].cx, 127);
    EXPECT_EQ(frames[85].facing, wrap(frames[84].facing + 0x100));
    EXPECT_EQ(frames[99].facing, frames[86].facing);

    // The menu: the selection walks to the item under the mouse, one press
    // at a time; a click confirms with A, a right click is B.
    std::vector<std::string> menu;
    const std::regex menuLine(R"(frame (\d+) menu (\d)( chose \d)?( back)?)");
    int lastSelection = -1;
    for (std::sregex_iterator it(out.begin(), out.end(), menuLine), end; it != end; ++it) {
        const std::smatch& m = *it;
        const int selection = std::stoi(m[2]);
        if (selection != lastSelection) menu.push_back("menu " + m[2].str());
        lastSelection = selection;
        if (m[3].matched) menu.push_back(m[3].str().substr(1) + " at " + m[1].str());
        if (m[4].matched) menu.push_back("back at " + m[1].str());
    }
    std::vector<std::string> events;
    for (const std::string& e : menu) events.push_back(e.substr(0, e.find(" at ")));
    EXPECT_EQ(events, (std::vector<std::string>{"menu 0", "menu 1", "menu 2", "menu 1", "menu 0", "chose 0", "menu 1",
                                                "menu 2", "menu 3", "chose 3", "back"}))
        << out;
    for (const std::string& e : menu) {
        if (e.rfind("back at ", 0) == 0) {
            EXPECT_GE(std::stoi(e.substr(8)), 175);
        }
    }
}

}  // namespace
