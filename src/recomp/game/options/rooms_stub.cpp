// The leftover room models are not built: the table is empty and nothing is
// ever visited.
#include "src/recomp/game/options/rooms.h"

namespace recomp::rooms {

const RoomModel* roomTable(int* count) {
    if (count) *count = 0;
    return nullptr;
}
void visit(int) {}
void cancelVisit() {}
int current() { return -1; }
void onMapChange() {}
void track(Ctx&, bool, bool, int, int) {}

}  // namespace recomp::rooms
