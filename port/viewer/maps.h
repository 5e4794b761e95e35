#pragma once
// Whole maps and rooms in the viewer: the rooms of a map from the game's
// room table in guest memory, and the load request of a map or a room with
// every room model and the furniture its table puts there, with a fly camera
// over the result. Main thread (the window's), with synchronous disc reads.
#include <string>
#include <utility>
#include <vector>

namespace recomp::viewer {

struct RoomRow {
    int number = 0;    // the room's index in the game's table
    std::string name;  // the disc path of the room's file
};

// The rooms of a map, read from the game's room table (canonical
// 0x802ff218) when the map differs from the one read last; empty when the
// release has no such table or the map's record is not in main memory.
const std::vector<RoomRow>& buildRoomList(int map);
// Forgets the cached list (the next call reads the table again).
void forgetRoomList();

// Builds and hands over the request of a map (room -1: every room) with the
// Maps tab's furniture switches; sets the fly camera over the rooms' box.
void loadMap(int map, int room);

// A start-up map request "map:room": map 2 and room -1 for what does not read.
std::pair<int, int> parseMapRequest(const std::string& text);

}  // namespace recomp::viewer
