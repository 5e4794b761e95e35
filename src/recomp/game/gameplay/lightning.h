#pragma once
// Forced lightning: a test aid that makes lightning strike on chosen room
// updates, so that the flash, shadows and lights can be checked in any room
// at a known moment. QV_LIGHTNING = "first,period,value": the room-update
// calls first, first + period, ... are forced (first below 0: none; period
// below 1: only the first), and a room without lightning reads `value` as
// its lightning field while a strike is forced. The room update's hook (the
// Umbravale rules') brackets the game's room update with a RoomUpdate.
#include "src/recomp/ctx.h"

namespace recomp::lightning {

struct Schedule {
    s32 first = -1;
    s32 period = 0;
    s32 value = 0;
};
// "%ld,%ld,%ld": the fields the text gives, the defaults for the others.
Schedule parseSchedule(const char* text);
// Whether room-update call n is forced.
bool forcedAt(const Schedule& s, s64 n);

// Counts the call; when it is forced, lowers the game's lightning threshold
// (the word at 0x804D9B30) to 0xFF800000 and returns true.
bool onRoomUpdate();
// Puts the threshold back after a forced call.
void endRoomUpdate(bool forced);

// Both around one room update: the threshold is put back also when the
// update unwinds.
class RoomUpdate {
public:
    RoomUpdate() : forced_(onRoomUpdate()) {}
    ~RoomUpdate() { endRoomUpdate(forced_); }
    RoomUpdate(const RoomUpdate&) = delete;
    RoomUpdate& operator=(const RoomUpdate&) = delete;

private:
    bool forced_;
};

// Test support: the schedule in place of QV_LIGHTNING's, the count at 0.
void resetForTest(const Schedule& s);

}  // namespace recomp::lightning
