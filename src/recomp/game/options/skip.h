#pragma once
// Cutscene skip and fast-forward. Once per game frame the frame hand-off asks
// onGuestFrame whether to present; it counts the game's frames (the clock of
// every frame-numbered schedule), runs the skip machine on the game's event
// words and decides fast-forward, whose speed the alarms, timers and retraces
// follow (frame::setSpeedFactor) and whose gain the audio output applies.
// The PAD read passes port 1 through filterPad. Everything but the Tab key,
// the overlay flag, the automation request and the fast-forward state runs
// on the game thread under the scheduler's one-runner rule.
#include <cstdint>

#include "prism/pad/pad.h"
#include "src/recomp/ctx.h"

namespace recomp::skip {

enum class SkipState : u8 { Off = 0, Skipping = 1, Suspended = 2 };
const char* stateName(SkipState s);

// The game's words the machine reads each frame.
struct SkipSnapshot {
    u32 scene = 0;
    bool eventActive = false;
    u32 tag = 0, eventState = 0, eventId = 0;
    bool menuOff = false;
    bool playerStopped = false;
    u32 mode = 0;
    u32 openingState = 0;
    bool operator==(const SkipSnapshot&) const = default;
};

// The frame hand-off's end of a game frame: counts the frame, steps the
// machine; true = this frame is neither presented nor handed to the host.
bool onGuestFrame();
u32 frameNumber();

// Fast-forward asked by automation (the boss driver, the test campaign).
void setAutoFastForward(bool on);
// Port 1 of the PAD read's host-side records (count of them).
void filterPad(prism::pad::HostPadStatus* status, int count);
// QV_FF_SPEED (32) while fast-forward is on, else 1.
double speedFactor();
// 0 while fast-forward is on, then back to 1 linearly over 0.5 s.
float audioGain();
// This frame is dropped by fast-forward: the GX bridge draws nothing.
bool frameSkipFlag();
bool fastForwardActive();
SkipState state();

// The overlay's side (host main thread, once per host frame): Tab counts as
// held when the keyboard is there, the setting fast_forward_key is on, Tab is
// down and neither the menu nor an ImGui text field takes the keyboard. Also
// whether the black screen is shown and whether Tab was held.
void sampleTab(bool keyboardAvailable, bool tabDown, bool menuBlocks, bool imguiWantsKeyboard);
bool overlayShown();
bool tabHeld();

// What the program supplies, set once at start-up; an unset one reads false
// (fast_forward_key: true).
struct Sources {
    bool (*skipSetting)() = nullptr;            // [enhancements] skip_cutscenes
    bool (*fastForwardKeySetting)() = nullptr;  // [enhancements] fast_forward_key
    bool (*onlineLinked)() = nullptr;
};
void setSources(const Sources& sources);

// Events skipped automatically (a campaign command asks for it): a skip is
// requested as soon as one can start. Any thread.
void setAutoSkip(bool on);
bool autoSkip();

// Puts onGuestFrame in the frame hand-off's hook; once at start-up.
void connectConsole();

// Test support: the monotonic clock (nanoseconds), the options read again
// from the environment, every counter back to its start.
void setClockForTest(s64 (*now)());
void resetForTest();

}  // namespace recomp::skip
