/*
 * Serves a rebuilt copy of one retail room file while a visit is on, or switches a room's model
 * through a guest call. visit() arms the shared state after an accepted warp; onMapChange() and
 * track() then follow the player and end the visit by putting -1 in visited. On the disc side
 * openOverride() matches the path to the visited row, prepare() builds its bytes, and the size and
 * read calls serve them by handle. The appear hooks work in order: noteAppearIndex() records a
 * lookup, then overrideAppearValue() writes coordinates for it. Warp and file functions must be
 * installed first.
 */
#include "src/recomp/game/options/rooms.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/dvd/providers/virtual_file.h"
#include "support/environment.h"

namespace recomp::rooms {
namespace {

constexpr int kRows = 6;
// A row's position is its identity: visit() takes it, and the file handle is kFirstId plus it.
// With member set, the leftover bytes replace that member inside the retail archive. Rows 3 and 4
// read both from one archive, putting "room..bin" in the place of "room.bin".
const RoomModel kTable[kRows] = {
    {"Laboratory, E3 2001 version",
     "extra stand for a robotic arm; /h_01.bin/1.3/Fri Apr 27 2001",
     1,
     -1,
     {0, 0, 0},
     "/Orvath/map1/vessin.arc",
     "room.bin",
     "/Orvath/map1/h_01.bin",
     nullptr,
     0},
    {"Framulator room, pre-E3",
     "door bump; dirt ball where the Gallery door is",
     4,
     -1,
     {0, 0, 0},
     "/Orvath/map4/h_02.bin",
     nullptr,
     "/Orvath/map1/h_02.bin",
     nullptr,
     0},
    {"Breaker room, older version",
     "door on the left wall; retail collision and door kept",
     2,
     67,
     {3350, -550, -1810},
     "/Orvath/map2/room_67.arc",
     "room.bin",
     "/Orvath/map2/room_67.arc",
     "b1_c_67.bin",
     0},
    {"1F hallway, duplicate",
     "room_07.arc \"room..bin\"",
     2,
     7,
     {-1250, 0, -5000},
     "/Orvath/map2/room_07.arc",
     "room.bin",
     "/Orvath/map2/room_07.arc",
     "room..bin",
     0},
    {"Foyer hallway (2F), duplicate",
     "better-aligned beam UVs; room_30.arc \"room..bin\"",
     2,
     30,
     {250, 550, -1000},
     "/Orvath/map2/room_30.arc",
     "room.bin",
     "/Orvath/map2/room_30.arc",
     "room..bin",
     0},
    {"Hidden Room, bare alternate model (room01A)",
     "map 2's unused alternate model for room 1: no curtains, rug or portraits; furniture not drawn",
     2,
     1,
     {-1800, 0, 100},
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     1},
};
constexpr std::int32_t kFirstId = 0x48000000;
// Has to follow its row if the table is reordered: openOverride() turns this row away, since it
// has no file to serve.
constexpr int kAlternateModelRow = 5;

// The visit fields count only while visited is 0 or more. servedRow and served are a cache apart
// from them: ending a visit does not clear it, so handles still open go on reading.
struct State {
    std::mutex lock;
    std::atomic<int> visited{-1};
    bool mapChangedOnce = false;
    bool alternateSelected = false;
    bool appearSet = false;
    float appear[3] = {};
    int firstRoom = -1;
    bool toolKnown = false;
    u32 toolData = 0;
    s32 toolIndex = 0;
    int servedRow = -1;
    Bytes served;
};
State& state() {
    static State s;
    return s;
}
std::atomic<bool (*)(int, int)> g_warp{nullptr};
Services g_files;
// The raw reads of a row's files go through the disc layer, which asks this
// provider again: not while preparing.
thread_local bool t_preparing = false;

// QV_DEV_ROOM_RETAIL, read once: "1..." keeps the retail files and models.
int& retailState() {
    static int v = -1;
    return v;
}
bool keepRetail() {
    int& v = retailState();
    if (v < 0) {
        const char* text = support::envText("QV_DEV_ROOM_RETAIL");
        v = text && text[0] == '1' ? 1 : 0;
    }
    return v == 1;
}

// With the state's lock held.
void endVisit(State& s, const char* reason) {
    const int was = s.visited.exchange(-1);
    if (was >= 0) logf("[rooms] %s: back to the retail model (%s)", kTable[was].name, reason);
}

Bytes readRaw(const char* path) { return g_files.readDiscFile && path ? g_files.readDiscFile(path) : Bytes{}; }

// With the state's lock held: the row's served bytes (once per row).
void prepare(State& s, int row) {
    if (s.servedRow == row) return;
    // Marked before the work, so a row that fails is not tried again on each open: served stays
    // empty until another row is prepared or the state is reset.
    s.servedRow = row;
    s.served.clear();
    const RoomModel& r = kTable[row];
    // The lock is held here and std::mutex is not recursive, so openOverride() has to test this
    // flag before it locks; a nested open would hang otherwise.
    t_preparing = true;
    // The destructor clears the flag on the early return too; left set, it would make this
    // thread's later opens all answer -1.
    struct Done {
        ~Done() { t_preparing = false; }
    } done;
    Bytes leftover = readRaw(r.source);
    if (!leftover.empty() && r.sourceMember) {
        Bytes member;
        if (!g_files.archiveMember || !g_files.archiveMember(leftover, r.sourceMember, member)) member.clear();
        leftover = std::move(member);
    }
    if (leftover.empty()) {
        logf("[rooms] %s: source %s%s%s not found", r.name, r.source ? r.source : "-", r.sourceMember ? "/" : "",
             r.sourceMember ? r.sourceMember : "");
        return;
    }
    if (r.member) {
        const Bytes retail = readRaw(r.retail);
        if (!retail.empty() && g_files.replaceMember) s.served = g_files.replaceMember(retail, r.member, leftover);
    } else {
        s.served = std::move(leftover);
    }
    if (s.served.empty()) logf("[rooms] %s: could not rebuild %s", r.name, r.retail);
    else logf("[rooms] %s: %s served with the leftover model (%zu bytes)", r.name, r.retail, s.served.size());
}

// The game's alternate model switch for a room, on a copy of the context.
void selectModel(Ctx& c, int room, int index) {
    const u32 fn = findGuestSymbol("fn_800129FC");
    if (!fn) return;
    Ctx copy = c;
    callGuest(copy, fn, static_cast<u32>(room), static_cast<u32>(index));
}

const dvd::VirtualFileProvider kProvider = {openOverride, isOverrideHandle, overrideSize, readOverride, nullptr};

}  // namespace

const RoomModel* roomTable(int* count) {
    if (count) *count = kRows;
    return kTable;
}

void visit(int index) {
    if (index < 0 || index >= kRows) return;
    const RoomModel& r = kTable[index];
    bool (*warp)(int, int) = g_warp.load();
    // Called before the lock is taken, because the warp request ends the old visit through
    // cancelVisit(), which takes the same mutex. A refused warp arms nothing.
    if (!warp || !warp(r.map, 0)) return;
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.alternateSelected = false;
    s.mapChangedOnce = false;
    s.firstRoom = -1;
    // One non-zero axis is enough to override all three, so the y of 0 in row 3 is written as
    // well.
    s.appearSet = r.appear[0] != 0.0f || r.appear[1] != 0.0f || r.appear[2] != 0.0f;
    std::copy(r.appear, r.appear + 3, s.appear);
    s.toolKnown = false;
    s.visited.store(index);
    logf("[rooms] visit: %s (map %d room %d)", r.name, r.map, r.room);
}

void cancelVisit() {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    endVisit(s, "another warp");
    s.appearSet = false;
}

int current() { return state().visited.load(); }

void onMapChange() {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.visited.load() < 0) return;
    // The flag also opens track(), which does nothing before the arrival, while the player may
    // still be on the old map.
    if (!s.mapChangedOnce) s.mapChangedOnce = true;
    else endVisit(s, "map changed");
}

void track(Ctx& c, bool playing, bool playerActor, int map, int room) {
    State& s = state();
    if (!playing || s.visited.load() < 0) return;
    // The model switches to make, outside the lock (the game's call may
    // read the disc).
    int switches[2], switchCount = 0, switchRoom = 0;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        const int row = s.visited.load();
        if (row < 0 || !s.mapChangedOnce) return;
        const RoomModel& r = kTable[row];
        if (playerActor) s.appearSet = false;
        if (map != r.map) return endVisit(s, "left the map");
        switchRoom = r.room;
        if (r.alternateModel > 0 && playerActor && !s.alternateSelected && !keepRetail()) {
            s.alternateSelected = true;
            switches[switchCount++] = r.alternateModel;
            logf("[rooms] %s: room %d alternate model %d selected", r.name, r.room, r.alternateModel);
        }
        if (playerActor && r.room != -1) {
            // The room to leave is the one the player is first seen in, not r.room: first seen in
            // 7, a step into 8 ends the visit. Rows with room -1 skip this test.
            if (s.firstRoom < 0) s.firstRoom = room;
            if (room != s.firstRoom) {
                if (s.alternateSelected) switches[switchCount++] = 0;
                s.alternateSelected = false;
                endVisit(s, "left the room");
            }
        }
    }
    for (int i = 0; i < switchCount; ++i) selectModel(c, switchRoom, switches[i]);
}

// Only the latest lookup is kept, and overrideAppearValue() accepts values for that pair alone, so
// other entries keep their positions.
void noteAppearIndex(u32 toolData, s32 index) {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.appearSet || s.visited.load() < 0) return;
    s.toolKnown = true, s.toolData = toolData, s.toolIndex = index;
}

void overrideAppearValue(u32 toolData, s32 index, const char* key, u32 result) {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.appearSet || s.visited.load() < 0 || !s.toolKnown || toolData != s.toolData || index != s.toolIndex) return;
    static const char* const kKeys[3] = {"pos_x", "pos_y", "pos_z"};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(key, kKeys[i]) == 0 && isGuestRange(result, 4)) wrf32(result, s.appear[i]);
}

void setWarpRequest(bool (*requestWarp)(int, int)) { g_warp.store(requestWarp); }
void setFileServices(const Services& services) { g_files = services; }
void installProvider() { dvd::setVirtualFileProvider(dvd::ProviderSlot::Rooms, &kProvider); }

std::int32_t openOverride(const char* path) {
    State& s = state();
    const int row = s.visited.load();
    if (t_preparing || !path || row < 0 || row == kAlternateModelRow || keepRetail()) return -1;
    if (!kTable[row].retail || std::strcmp(path, kTable[row].retail) != 0) return -1;
    std::lock_guard<std::mutex> hold(s.lock);
    prepare(s, row);
    return s.served.empty() ? -1 : kFirstId + row;
}

bool isOverrideHandle(std::int32_t id) { return id >= kFirstId && id < kFirstId + kRows; }

std::uint32_t overrideSize(std::int32_t id) {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // There is a single buffer, so a handle counts only while its row is the prepared one; an
    // older row's handle gets 0 here and -1 from readOverride().
    return s.servedRow >= 0 && id == kFirstId + s.servedRow ? static_cast<std::uint32_t>(s.served.size()) : 0;
}

std::int32_t readOverride(std::int32_t id, void* destination, std::uint32_t length, std::uint32_t offset) {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // The length limit keeps the count within the signed result. An offset equal to the size
    // passes and reads 0 bytes; a larger one would make the subtraction below wrap.
    if (s.servedRow < 0 || id != kFirstId + s.servedRow || length > 0x7FFFFFFFu || offset > 0x7FFFFFFFu ||
        offset > s.served.size() || (length && !destination))
        return -1;
    const std::size_t n = std::min<std::size_t>(length, s.served.size() - offset);
    if (n) std::memcpy(destination, s.served.data() + offset, n);
    // The tail is cleared but not counted: with 100 bytes served, a read of 32 at offset 96 copies
    // 4, zeroes 28 and returns 4.
    if (length > n) std::memset(static_cast<std::uint8_t*>(destination) + n, 0, length - n);
    return static_cast<std::int32_t>(n);
}

void resetForTest() {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.visited.store(-1);
    s.mapChangedOnce = s.alternateSelected = s.appearSet = s.toolKnown = false;
    s.firstRoom = s.servedRow = -1;
    s.served.clear();
    retailState() = -1;
}

}  // namespace recomp::rooms
