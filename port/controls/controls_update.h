#pragma once
// Around every PADRead: the test pad script, port resolution and the
// binding lists of ports whose choice changed; after the read, mouse aim,
// the left mouse button and per-model stick shaping. Once per host frame:
// the "qv.keyboard-mouse" input layer and whether mouse aim holds the mouse.
#include <cstdint>
#include <string>

#include "prism/input/router.h"
#include "prism/pad/pad.h"
#include "prism/sdl/sdl3.h"

namespace port::controls {

// What the controls need of the menu, the mouse-look camera and the window;
// unset hooks mean no menu, the mouse-look camera (port/controls/mouse_look.h)
// and (for focus) the SDL window's own.
struct Hooks {
    bool (*blocksGameInput)() = nullptr;
    void (*addYaw)(float degrees) = nullptr;
    void (*addPitch)(float degrees) = nullptr;
    bool (*windowHasFocus)() = nullptr;
};
void setHooks(const Hooks& hooks);

struct AimState {
    float aimDeltaX = 0, aimDeltaY = 0;  // window pixels since the last read, Y up
    bool leftHeld = false;
    bool aimSuspended = false;
    bool cameraAimState = false, stickAimState = false;
    bool mouseAimActive = false;
    int32_t capturedKey = 0;
    bool capturing = false;  // a binding capture of the controls window runs
};
AimState& aimState();

void updateBeforePadRead();
void applyPort(int port);
void mapPadStatus(prism::pad::HostPadStatus* status);
bool keyboardMouseActive();
void requestRumble(uint32_t channel, uint32_t command);
void updateKeyboardMouseLayer();
bool onMenuKeyEvent(const prism::sdl::SDL_Event& event);
int keyboardMouseHandler(const prism::input::Event& event, void* user);
int32_t keyboardMouseMouseMode(void* user, const prism::input::LayerEntry* entry);
void shapeStick(int8_t& x, int8_t& y, float deadzone, float sensitivity);
// The C-stick bytes mouse motion gives in the stick aim state.
void aimStick(float dx, float dy, float sensitivity, int8_t& x, int8_t& y);

// Port resolution: the four device settings against the connected pads.
void enumerateJoysticks();
std::string deviceLabel(const std::string& setting);

enum RumbleMode { kRumbleStop = 0, kRumbleOn = 1, kRumbleStopHard = 2 };
void rumblePort(int port, int mode, bool refresh);
// Sends active rumble again every 100 ms.
void refreshRumble(uint64_t now_ns);
// The last rumble request sent to a port's controller: whether the
// controller refused it and SDL's error then; false when there was none.
bool lastRumbleResult(int port, bool& refused, std::string& error);

// The rumble test of the Calibration tab: a port rumbles until a time on
// the steady clock (ns); a game rumble request on that port ends it.
void startRumbleTest(int port, uint64_t end_ns);
// Stops the test once its time is up (each frame of the controls window).
void stepRumbleTest(uint64_t now_ns);
int rumbleTestPort();  // -1 when no test runs

// The QV_VIRTUAL_PAD script ("<read>:<command>,..."); tests set their own.
void setVirtualPadScript(const std::string& script);
uint32_t virtualPadId();

// Hands the PAD replacements their controls steps.
void installPadChain();
// Test support: forget the resolution, the aim state and the applied ports.
void resetRuntimeForTests();

}  // namespace port::controls
