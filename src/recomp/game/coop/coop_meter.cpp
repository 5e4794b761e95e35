// Player 2's health meter, drawn with the game's own meter code: player 2's
// health goes into the meter's data for the draw and the meter is moved
// (split: into view 1's half; shared: 150 units right of player 1's), then
// everything is put back, so the game's own meter is unaffected.
#include <algorithm>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/coop/guest.h"
#include "src/recomp/game/gx/widescreen.h"

namespace recomp::coop {
namespace {

// The three placement records of 24 bytes (x and y words first).
u32 placementRecords() {
    if (recomp::ver::isEuropean()) return at<0x803CE698>();
    return 0x803CE698u + 48;
}

}  // namespace

void drawPlayer2Meter(Ctx& c, bool split) {
    const u32 p2 = getPlayer(c, 1);
    const u32 meter = rd32(at<0x804D84CC>());
    if (!p2 || !isMainRam(meter)) return;
    const u32 shownAt = at<0x804D8490>(), targetAt = at<0x804D8492>(), wordAt = at<0x804D84B0>();
    const u32 shown = rd16(shownAt), target = rd16(targetAt), word = rd32(wordAt);
    const s32 hp = std::max(health(p2), 0);
    wr16(shownAt, static_cast<u32>(hp));
    wr16(targetAt, static_cast<u32>(hp));
    State& s = state();
    if (!s.meterLogged) {
        s.meterLogged = true;
        logf("[coop] player 2 health meter (hp %d, %s)", hp, split ? "split" : "shared");
    }
    callGuest(c, guestSymbol("QVDefaultOrthoView__Fv"), {});
    if (split) {
        widescreen::pushHudOffset(320.0f);
        callGuest(c, at<0x800417F8>(), {meter});
        widescreen::popHudOffset();
    } else {
        const u32 xAt = at<0x804D8496>(), yAt = at<0x804D8498>();
        const u32 x = rd16(xAt), y = rd16(yAt);
        const u32 records = placementRecords();
        u32 saved[3][2];
        for (int i = 0; i < 3; ++i) {
            saved[i][0] = rd32(records + 24 * i);
            saved[i][1] = rd32(records + 24 * i + 4);
        }
        wr16(xAt, (x + 150) & 0xFFFF);
        wr16(yAt, y);
        for (int i = 0; i < 3; ++i) {
            wrf(records + 24 * i, flt(saved[i][0]) + 150.0f);
            wr32(records + 24 * i + 4, saved[i][1]);
        }
        callGuest(c, at<0x800417F8>(), {meter});
        wr16(xAt, x);
        wr16(yAt, y);
        for (int i = 0; i < 3; ++i) {
            wr32(records + 24 * i, saved[i][0]);
            wr32(records + 24 * i + 4, saved[i][1]);
        }
    }
    wr16(shownAt, shown);
    wr16(targetAt, target);
    wr32(wordAt, word);
}

}  // namespace recomp::coop
