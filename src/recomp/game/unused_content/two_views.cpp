// The view setup (fn_80010F20) while the bordered view is on (patch switch
// 50) and the game shows two views (view mode 2): view 1 gets the
// rectangle the game keeps for it and view 2 the whole 640x480 screen
// inside a one-pixel edge, before the game's body runs.
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/unused_content/guest_call.h"

namespace recomp::unused2 {

namespace {

constexpr u32 kViewMode = 0x804CFFF0;
constexpr u32 kViews = 0x803A4C80;  // +4 view 1, +8 view 2
constexpr u32 kRectangleAt = 208;   // four words: left, top, right, bottom
constexpr u32 kBorderedSwitch = 50;

// The signed 16-bit value at a canonical address; false when it has no
// address in this release.
bool halfAt(u32 address, s32& out) {
    if (address == 0 || !isGuestRange(address, 2, regions::kMainRam)) return false;
    out = s32(s16(rd16(address)));
    return true;
}

bool viewOk(u32 view) { return isGuestPtr(view) && isGuestRange(view + kRectangleAt, 16, regions::kMainRam); }

void twoViews() {
    const u32 mode = ver::mapped<kViewMode>(), views = ver::mapped<kViews>();
    if (!patchSwitches()[kBorderedSwitch] || mode == 0 || views == 0) return;
    if (rd32(mode) != 2) return;
    const u32 view1 = rd32(views + 4), view2 = rd32(views + 8);
    if (!viewOk(view1) || !viewOk(view2)) return;
    s32 first[4];
    if (!halfAt(ver::mapped<0x804D0008>(), first[0]) || !halfAt(ver::mapped<0x804D000A>(), first[1]) ||
        !halfAt(ver::mapped<0x804D8162>(), first[2]) || !halfAt(ver::mapped<0x804D8164>(), first[3]))
        return;
    const s32 second[4] = {1, 1, 639, 479};
    for (u32 i = 0; i < 4; ++i) {
        wrSlow(view1 + kRectangleAt + 4 * i, u32(first[i]), 4);
        wrSlow(view2 + kRectangleAt + 4 * i, u32(second[i]), 4);
    }
}

void viewSetup(Ctx& c) {
    twoViews();
    callOriginal(c, "fn_80010F20");
}

const HleRegistrar s_hook("fn_80010F20", viewSetup);

}  // namespace

}  // namespace recomp::unused2
