#pragma once
// The game's PAD library, replaced: PADRead gathers the host pad layer's
// four records, runs the adjustment chain and writes four 12-byte
// big-endian PADStatus records into guest memory.
#include <string>
#include <vector>

#include "prism/pad/pad.h"
#include "src/recomp/ctx.h"

namespace recomp::pad {

using prism::pad::HostPadStatus;

// The steps other features add to the chain; unset ones do nothing.
struct Chain {
    void (*updateBeforePadRead)() = nullptr;                    // controls update
    void (*mapPadStatus)(HostPadStatus* status) = nullptr;      // controls model
    void (*requestRumble)(u32 channel, u32 command) = nullptr;  // game rumble requests
    bool (*blocksGameInput)() = nullptr;                        // menu open
    // Mouse look turns port 1's move stick with the held facing.
    void (*alignMoveStick)(HostPadStatus& port1, bool keyboardActive) = nullptr;
    bool (*keyboardActive)() = nullptr;               // port 1 takes the keyboard
    void (*adjust)(HostPadStatus* status) = nullptr;  // skip filter, online
    bool (*coopImprovements)() = nullptr;
    bool (*coopPlayer2SetAside)() = nullptr;
    bool (*inputFrozen)() = nullptr;
    void (*overridePadStatus)(HostPadStatus* status) = nullptr;  // campaign playback, last
    u32 (*gameFrame)() = nullptr;                                // game frame counter
};
void setChain(const Chain& chain);
// The game features' steps, installed with the features (the program and
// qvrun alike): the cutscene skip's filter of the records after the test
// and menu adjustments, the player states' input freeze (port 1 keeps
// only Start) before the campaign's playback, and the boss driver's step on
// a scripted-input read, after the script's entries and the test aid's step.
struct FeatureFilters {
    void (*filterPad)(HostPadStatus* status, int count) = nullptr;
    bool (*inputFrozen)() = nullptr;
    void (*scriptedPad)(HostPadStatus* status, int count) = nullptr;
};
void setFeatureFilters(const FeatureFilters& filters);
// A test aid's step on the records of a scripted-input read (--input), after
// the script's entries are applied.
void setScriptedInputStep(void (*step)(HostPadStatus* status, int count));

struct TestInputEntry {
    int port = 0;
    u32 start = 0;
    u32 duration = 6;
    u16 buttons = 0;
    s8 stickX = 0, stickY = 0, substickX = 0, substickY = 0;
};
std::vector<TestInputEntry> parseTestInput(const std::string& script);
// Applies the entries active at `clock` to the four records.
void applyTestInput(const std::vector<TestInputEntry>& entries, u32 clock, HostPadStatus* status);

// Buttons of port 0 from the latest PADRead; 0 when that port was absent.
u16 lastButtons();

// QV_PAD_LOG and QV_RUMBLE_LOG, read once for the runtime and the controls.
bool padLog();
bool rumbleLog();

// Test support: the script is read from the shell's command line once;
// this forgets the parsed list so the next PADRead reads it again.
void resetForTests();

}  // namespace recomp::pad
