#pragma once
// Content the game still holds but never shows, switched on by settings and
// switches: the unused portrait models and the heart and star doors (guarded
// writes to the game's tables), the Scryglass camera, clock and ghost
// tracker (D-pad toggles driving patch switches 1, 2 and 3 and the screen
// mode word) and the bordered view (patch switch 50).
//
// A guarded patch writes only over the exact value it expects (the retail
// value to turn a switch on, the restored one to turn it off); any other
// value is left alone with one "unexpected value" line per run.
#include "src/recomp/ctx.h"

namespace recomp::unused2 {

struct WordPatch {
    u32 address, retail, restored;
};
struct BytePatch {
    u32 address;
    u8 retail, restored;
};
enum class PatchResult { kept, written, unexpected };
// Guest memory at the patch to the restored value (on) or the retail one.
PatchResult applyPatch(const WordPatch& p, bool on, u32& found);
PatchResult applyPatch(const BytePatch& p, bool on, u32& found);

// The 21 portrait words (retail 96 each) and the door table's two bytes.
void applyPortraitTable();
void applyDoorTable();

// The patch lines of the hook list these switches drive (USA, Europe).
struct PatchLine {
    u32 id, usa, europe, word;
};
inline constexpr PatchLine kPatchLines[] = {
    {50, 0x80010FD4, 0x80011BB4, 0x480000D8},  // the view setup's bordered case
    {1, 0x8004472C, 0x80045C20, 0x38000001},   // ghost tracker, far mode
    {2, 0x8004472C, 0x80045C20, 0x38000002},   // ghost tracker, close mode
    {3, 0x8003D544, 0x8003E9C0, 0x480000D8},   // the screen's mode 1 draws the clock
};

// One Scryglass HUD update with port 1's buttons: the toggles (D-pad up
// camera, left clock, down tracker), patch switches 1 to 3 and the screen
// mode word. The game's body runs after it.
void scryglassStep(Ctx& c, u16 buttons);
bool scgCameraOn();
bool scgClockOn();
int scgTrackerMode();  // 0 off, 1 far mode, 2 close mode

// The Scryglass HUD update (fn_8003CFC0, hooked by the developer tools,
// src/recomp/game/dev): the modes before the game's body; after it and the
// test aids, the nozzle diagnostics, the green Pilz and the teleport.
void beforeScryglassHud(Ctx& c);
void afterScryglassHud();
// After the HUD update's body: the nozzle diagnostics (QV_NOZZLE_DUMP)
// and the position override (QV_TELEPORT).
void nozzleDump(u16 buttons);
void teleportStep();

// Patch switch 50 from the bordered view (each game frame).
void syncBorderedView();

// The settings of these switches, handed in by the program's wiring.
struct SwitchSettings {
    bool (*portraits)() = nullptr;           // [enhancements] unused_portrait_models
    bool (*heartDoor)() = nullptr;           // [enhancements] heart_door
    bool (*starDoor)() = nullptr;            // [enhancements] star_door
    bool (*scgCamera)() = nullptr;           // [enhancements] scg_camera
    bool (*scgClock)() = nullptr;            // [enhancements] scg_clock
    bool (*scgTracker)() = nullptr;          // [enhancements] scg_tracker
    bool (*borderedView)() = nullptr;        // [unused2] bordered_view
    bool (*greenPilz)() = nullptr;           // [enhancements] green_pilz
    bool (*earlyGhostLighting)() = nullptr;  // [enhancements] early_ghost_lighting
    bool (*betaSky)() = nullptr;             // [enhancements] beta_skybox
    bool (*betaMapOllo)() = nullptr;         // [enhancements] beta_map_ollo
};
void connectSwitchSettings(const SwitchSettings& settings);
bool greenPilzSetting();
bool earlyGhostLightingOn();
bool betaSkySetting();
bool betaMapOlloSetting();

namespace detail {
void resetSwitchesForTest();
}

}  // namespace recomp::unused2
