#pragma once
// The developer tools (recomp::dev): nine hooks on the game's functions
// (dev_hooks.cpp), the per-game-frame hub on the game's frame-buffer switch
// (frame_hub.h), warps (warps.h), the debug switches and the report texts
// (report_texts.h). The menu draws their pages and overlays on the main
// thread (port/menu/dev_page.h); what it reads of the game thread goes
// through the records below.
#include "src/recomp/ctx.h"

namespace recomp::dev {

// The game state the hub publishes once per game frame: one record under a
// lock, so a reader never sees half of a frame's values.
struct GameState {
    bool playing = false;  // the in-game scene, no transition, no HUD-off word
    int map = -1;          // -1 while not playing
    int room = -1;
    u32 scene = 0;
    float position[3] = {0, 0, 0};  // the player's; 0 when unknown
};
GameState gameState();
bool playing();
int currentMap();

// The [debug] keys of settings.ini, handed over by the program when the
// settings load or change (the game thread reads them).
struct Settings {
    bool particleReport = false;
    bool depthBlur = false;
    bool olloDebugFlags = false;
    bool infoDisplay = false;
    bool scanBoxes = false;
    bool axes = false;
    int hudTest = 0;  // 0 off, 1 icons, 2 numbers, 3 element meter
    bool fontTest = false;
    bool fontTestLatin = false;
    bool warpSkipEvents = true;
};
void setSettings(const Settings& s);
Settings settings();

// The info overlay (map, room, position): on at start with QV_DEV_INFO,
// toggled by F3 and the Debug page.
bool infoOverlay();
void setInfoOverlay(bool on);

// The model viewer is open (the menu blocks game input then).
bool viewerOpen();

// The player update hands over the player actor, once per game frame: the
// test state preset, then the forced debug flags (the byte at +0x1325 is
// 0xCB while `olloDebugFlags` or QV_DEV_OLLO_FLAGS is on, and the actor's
// own byte again once it is off). A second call in the same game frame (the
// second player's update) is not the player's.
void applyPlayerFlags(u32 actor);

// What the program's own harnesses do from the hub and the player update;
// each unset slot does nothing. Set at start-up by the wiring.
struct ProgramSteps {
    // The campaign's per-game-frame report (QV_RAM_SNAP, QV_TEST_REPORT_DIR).
    void (*frameReport)() = nullptr;
    // The QV_TEST_STATE preset for the player actor.
    void (*applyStatePreset)(u32 actor) = nullptr;
    // The test aids' step after each update of the scanner display
    // (QV_TEST_HIT, QV_HEALTH_LOG, QV_TEST_SAVE, QV_PATCHES).
    void (*afterScannerDisplay)(Ctx& c) = nullptr;
};
void setProgramSteps(const ProgramSteps& steps);

// The integer value of a switch, or `fallback` while it is unset or no
// number.
int envInt(const char* name, int fallback);

// Puts the player-flags step in the player update's hook; once at start-up.
void connectConsole();

// Test support: every counter, flag, list and request back to the start of
// a run, the switches to be read again.
void resetForTest();

}  // namespace recomp::dev
