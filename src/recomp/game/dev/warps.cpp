/*
 * Holds one pending warp in an atomic word and passes it to the guest once play has settled.
 * requestWarp checks and stores it; warpStep polls on the game thread, waits until quiet() agrees,
 * then writes the appear point, the map and a scene of 0 into guest memory. After a warp,
 * entryEventAnswer turns the answers of firing triggers into 0 and remembers those triggers in the
 * frame counters, which it shares with warpStep.
 */
#include "src/recomp/game/dev/warps.h"

#include <algorithm>
#include <atomic>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/dev/guest_words.h"
#include "src/recomp/game/dev/internal.h"
#include "src/recomp/game/options/rooms.h"

namespace recomp::dev {
namespace {

// mapName indexes this table by map number, so row i must describe map i.
constexpr MapInfo kMaps[kMapCount] = {
    {0, "Test map (Orvath test_00-03)", false, "pilz, butler, dancer, Shees, Brann test actors"},
    {1, "E. Vessin's lab", true, nullptr},
    {2, "Gloamhall", true, nullptr},
    {3, "Training room (Hoovrix practice)", true, nullptr},
    {4, "Ghost Framulator", true, nullptr},
    {5, "Unused: statue hall (h_03)", false, "4 rooms, Ollo only"},
    {6, "Portrait gallery", true, nullptr},
    {7, "Unused: statue hall, long version (h_05)", false, "map 5 with corridors 2000 units longer"},
    {8, "Unused: lantern hallway (h_06)", false, "E. Vessin test placement; old JMP tables converted"},
    {9, "Roof (King Shee / Skarrow)", true, nullptr},
    {10, "Babblet's room", true, nullptr},
    {11, "Balcony (Mobbeth)", true, nullptr},
    {12, "Framulator (after Skarrow / game over)", true, "map 4's room, own setup"},
    {13, "Graveyard (Sludgar)", true, nullptr},
};

constexpr EntryPoint kEntryPoints[] = {
    {0, 2, "Foyer (new game / default)"},
    {6, 2, "Foyer, by the front door"},
    {2, 16, "Graveyard (outside the 1F west wing)"},
    {9, 70, "Secret Altar (basement)"},
    {1, 24, "Nursery (2F)"},
    {7, 36, "Sealed Room (2F)"},
    {4, 56, "Clockwork Room (3F)"},
    {5, 59, "Balcony (3F)"},
    {8, 48, "3F west hallway"},
    {3, 60, "Roof"},
};

// Frames a warp waits after the map set-up, the player actor's frames that
// settle it, the frames after which it goes anyway, and the frames after
// the set-up in which arrival events are held back.
constexpr u32 kSettleFrames = 60;
constexpr u32 kPlayerFrames = 30;
constexpr u32 kAnywayFrames = 300;
constexpr u32 kHoldBackFrames = 150;

// The request: map in the high half (-1 none), appear point in the low.
constexpr u64 pack(int map, int appear) { return u64(u32(map)) << 32 | u32(appear); }
// Works out as 0xFFFFFFFF00000000, while map 2 with appear point 16 packs to 0x0000000200000010.
// unpack casts each half back to s32, which returns the -1.
constexpr u64 kNone = pack(-1, 0);
std::atomic<u64> g_request{kNone};

WarpRequest unpack(u64 v) { return {s32(u32(v >> 32)), s32(u32(v))}; }

// Each test can only veto. With 100 frames since the set-up and 10 player frames the answer is
// still false; from 300 frames on the player count no longer matters, but the scene, HUD and event
// words still do.
bool quiet(const FrameCounters& f) {
    const u32 scene = rd32(words::word<words::kScene>());
    if (f.inGameScene < 0 || s64(scene) != f.inGameScene) return false;
    if (rd32(words::word<words::kTargetScene>()) != scene) return false;
    if (rd32(words::word<words::kHudOff>()) != 0) return false;
    if (f.framesSinceSetUp < kSettleFrames) return false;
    if (f.playerFrames < kPlayerFrames && f.framesSinceSetUp < kAnywayFrames) return false;
    return rd32(words::word<words::kEvent>()) == 0;
}

}  // namespace

const MapInfo* mapTable(int* count) {
    if (count) *count = kMapCount;
    return kMaps;
}

const EntryPoint* entryPointTable(int* count) {
    if (count) *count = int(sizeof kEntryPoints / sizeof kEntryPoints[0]);
    return kEntryPoints;
}

const char* mapName(int map) { return map >= 0 && map < kMapCount ? kMaps[map].name : "?"; }

bool requestWarp(int map, int appear) {
    if (map < 0 || map >= kMapCount || appear < 0) {
        logf("[dev] warp to map %d (appear point %d) refused: %s", map, appear,
             appear < 0 && map >= 0 && map < kMapCount ? "no such appear point" : "no such map (0 to 13)");
        return false;
    }
    // Reached only by a valid request, so a refused one leaves a room visit in progress alone.
    rooms::cancelVisit();
    g_request.exchange(pack(map, appear));
    return true;
}

WarpRequest pendingWarp() { return unpack(g_request.load()); }

bool warpStep() {
    FrameCounters& f = counters();
    // The request is only looked at here, so it stays pending while the game is busy.
    if (unpack(g_request.load()).map < 0 || !quiet(f)) return false;
    // Only this thread takes the request: what the exchange gives is a
    // pending one, the newest.
    const WarpRequest r = unpack(g_request.exchange(kNone));
    f.warpApplied = true;
    logf("[dev] warp to map %d (appear point %d)", r.map, r.appear);
    wr32(words::word<words::kAppear>(), u32(r.appear));
    wr32(words::word<words::kNextMap>(), u32(r.map));
    wr32(words::word<words::kScene>(), 0);
    return true;
}

u32 entryEventAnswer(u32 trigger, u32 answer) {
    FrameCounters& f = counters();
    if (!f.enteredByWarp || !settings().warpSkipEvents) return answer;
    std::vector<u32>& held = f.heldBack;
    // Tested before the frame window: a trigger held once keeps getting 0 after frame 150 too, for
    // as long as it is in the list.
    if (std::find(held.begin(), held.end(), trigger) != held.end()) return 0;
    // Just an answer of 1 inside the window is held back; the pointer is checked before the
    // trigger's fields are read from it.
    if (answer != 1 || f.framesSinceSetUp >= kHoldBackFrames || !words::validPointer(trigger, 58)) return answer;
    if (rd32(trigger + words::kTriggerCheck) == words::word<words::kUnheldTrigger>()) return answer;
    held.push_back(trigger);
    logf("[dev] warp: entry event %d held back (map %d)", int(s16(rd16(trigger + words::kTriggerId))),
         s32(rd32(words::word<words::kMap>())));
    return 0;
}

void resetWarpsForTest() { g_request.store(kNone); }

}  // namespace recomp::dev
