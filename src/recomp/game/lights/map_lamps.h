#pragma once
// Map lamps and the rooms' light state: the lamps and chandeliers of the
// current map's object tables (the "jmp" tables of "/Map/map<n>.szp") with
// their world positions, each room's light colour from the map's room
// table, and whether a room's lights are on and whether it is shown.
//
// Game thread only. The map's tables come through a reader the program's
// wiring installs (the disc and archive readers lie above the game's
// features); without one a map has no lamps.
#include <optional>
#include <vector>

#include "src/recomp/ctx.h"
#include "src/recomp/game/jmp/jmp.h"

namespace recomp::lights {

struct MapLamp {
    float position[3] = {};
    int room = -1;
    bool chandelier = false;
    u32 id = 0;  // stable for the map: 0x57100000 + objinfo entry, 0x57200000 + furniture entry
};

// The three tables of a map archive; a table missing or refused by the
// JMP reader stays empty.
struct MapTables {
    std::optional<unused2::Jmp> objinfo, furnitureinfo, roominfo;
};
// Reads map m's archive; false when it is missing or does not parse.
using MapTablesReader = bool (*)(int map, MapTables& out);
void setMapTablesReader(MapTablesReader reader);

// Rebuilds the lamps and room colours when the map changed and its rooms exist.
void loadMapLamps();
const std::vector<MapLamp>& mapLamps();
std::optional<u32> roomColor(int room);
bool isLampFurniture(const char* name, bool& chandelier);
bool roomLightsOn(int room);
bool roomShown(int room);
void clearRoomLightCache();
// The world-light pass's context while it runs (the room-light test runs the
// game's function on it); null outside the pass.
void setPassContext(Ctx* c);

namespace detail {
void resetMapLampsForTest();
}  // namespace detail

}  // namespace recomp::lights
