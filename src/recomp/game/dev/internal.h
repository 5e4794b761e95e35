#pragma once
// What the developer unit's files share on the game thread. Only the hooks
// touch it, and the scheduler lets one guest thread run at a time, so it
// takes no lock; what the main thread reads is published (dev.h, warps.h,
// report_texts.h).
#include <string>
#include <vector>

#include "src/recomp/ctx.h"
#include "src/recomp/game/dev/dev.h"

namespace recomp::dev {

struct FrameCounters {
    // Counted at the start of the hub's schedule step: the first game frame
    // is 1; never reset. The clock of QV_DEV_WARPS, QV_DEV_ROOM,
    // QV_DEV_VIEWER_TOGGLE and QV_DEV_STATUS_LOG.
    u32 developerFrame = 0;
    u32 framesSinceSetUp = 0;
    u32 playerFrames = 0;  // consecutive game frames with a player actor
    // The target scene word at the last map set-up; -1 before the first, so
    // nothing counts as playing on the title screen.
    s64 inGameScene = -1;
    bool warpApplied = false;
    bool enteredByWarp = false;
    bool startMapApplied = false;
    // The player actor of this frame (0 = none), forgotten at every hub.
    u32 playerActor = 0;
    // The actor whose debug-flag byte is forced, and its own byte.
    u32 flaggedActor = 0;
    u8 savedFlags = 0;
    // Triggers held back since the map set-up.
    std::vector<u32> heldBack;
};
FrameCounters& counters();

void publish(const GameState& s);
// The program's steps (dev.h), when set.
void runFrameReport();
void runStatePreset(u32 actor);
void runScannerStep(Ctx& c);

struct WarpScheduleEntry {
    u32 frame = 0;
    int map = 0;
    int appear = 0;
};

// The switches, read together at first use (-1: unset where a value >= 0
// replaces a setting).
struct Switches {
    int particleReport = -1;
    int depthBlur = -1;
    int hudTest = -1;
    int fontTest = -1;
    bool infoDisplay = false;
    bool scanBoxes = false;
    bool axes = false;
    int galleryParam = -1;
    int statusLog = 0;
    int startMap = -1;
    int startAppear = 0;
    std::vector<WarpScheduleEntry> warps;  // QV_DEV_WARPS
    std::vector<u32> viewerToggles;        // QV_DEV_VIEWER_TOGGLE
    std::string rooms;                     // QV_DEV_ROOM, scanned every frame
};
const Switches& switches();

// QV_DEV_WARPS entries "map:appear@frame" or "map@frame"; others skipped.
std::vector<WarpScheduleEntry> parseWarpSchedule(const char* text);
// QV_DEV_VIEWER_TOGGLE: decimal frame numbers.
std::vector<u32> parseViewerToggles(const char* text);

// Test support of the units.
void resetWarpsForTest();
void resetReportsForTest();

// The HUD test in force: the switch when set, else the setting.
int hudTest();

}  // namespace recomp::dev
