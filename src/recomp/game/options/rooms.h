#pragma once
// The leftover room models as the developer tools see them: a visit shows
// one in place of its retail room for that visit only (a warp takes the
// player there).

#include "src/recomp/ctx.h"

namespace recomp::rooms {

struct RoomModel {
    const char* name;
    const char* note;
    int map;
    int room;  // negative: the row swaps no room
    const char* archive;
    const char* file;
};
const RoomModel* roomTable(int* count);
// Starts a visit of that row.
void visit(int index);
// Ends a pending visit; called before every new warp request.
void cancelVisit();
// The row being visited, or -1.
int current();
// At every map set-up.
void onMapChange();
// Once per game frame from the developer hub.
void track(Ctx& c, bool playing, bool playerActor, int map, int room);

}  // namespace recomp::rooms
