#pragma once
// The leftover room models: the disc keeps older or duplicate models of a
// few rooms that the game never loads. A visit warps to the row's map,
// serves the leftover model in place of the retail room file while it lasts
// (or switches on the game's own unused alternate model), and may put the
// player at a chosen point; it ends when the player leaves the room or the
// map, at another map change or another warp, and the retail model returns.
//
// The visit state is under one mutex (menu, frame hook, hooks and the disc
// side's threads); the visited row is also an atomic.
#include <cstdint>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::rooms {

struct RoomModel {
    const char* name;
    const char* note;
    int map;
    int room;                  // -1: any room of the map
    float appear[3];           // all 0: the game's appear point
    const char* retail;        // the retail file served, or null
    const char* member;        // its member replaced, or null (the whole file)
    const char* source;        // the leftover model's file, or null
    const char* sourceMember;  // its member, or null (the whole file)
    int alternateModel;        // the game's alternate model index, 0 none
};
const RoomModel* roomTable(int* count);
// Starts a visit of that row (the warp first ends any visit).
void visit(int index);
// Ends a visit ("another warp"); called before every new warp request.
void cancelVisit();
// The row being visited, or -1.
int current();
// At every map set-up: the visit's own warp is the first.
void onMapChange();
// Once per game frame from the developer hub.
void track(Ctx& c, bool playing, bool playerActor, int map, int room);

// The appear-point hooks' part: the index the game's lookup found for its
// tool data, and a float value read from that tool data ("pos_x", ...)
// written as the visit's appear point (result: the guest float).
void noteAppearIndex(u32 toolData, s32 index);
void overrideAppearValue(u32 toolData, s32 index, const char* key, u32 result);

// What the visits need of the layers above; set once at start-up.
using Bytes = std::vector<std::uint8_t>;
struct Services {
    // The developer warp (map, appear point); false when refused.
    bool (*requestWarp)(int map, int appear) = nullptr;
    // A disc file's raw bytes, its size rounded up to 32 (empty: missing).
    Bytes (*readDiscFile)(const char* path) = nullptr;
    // A member of an archive; false when missing or out of its bounds.
    bool (*archiveMember)(const Bytes& archive, const char* name, Bytes& out) = nullptr;
    // The archive with the member's bytes replaced; empty on failure.
    Bytes (*replaceMember)(const Bytes& archive, const char* name, const Bytes& bytes) = nullptr;
};
void setWarpRequest(bool (*requestWarp)(int map, int appear));
void setFileServices(const Services& services);
// The file provider of the rooms slot (0x48000000 + row).
void installProvider();

// The provider's operations (the disc side asks them).
std::int32_t openOverride(const char* path);
bool isOverrideHandle(std::int32_t id);
std::uint32_t overrideSize(std::int32_t id);
std::int32_t readOverride(std::int32_t id, void* destination, std::uint32_t length, std::uint32_t offset);

// Test support: no visit, nothing served, QV_DEV_ROOM_RETAIL read again.
void resetForTest();

}  // namespace recomp::rooms
