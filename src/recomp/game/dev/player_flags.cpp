// The player's debug flags: the byte at +0x1325 forced to 0xCB each frame
// while the switch is on (the Action Replay code 403A2B84 001325CB), and the
// actor's own byte put back once it is off.
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/dev/guest_words.h"
#include "src/recomp/game/dev/internal.h"

namespace recomp::dev {

void applyPlayerFlags(u32 actor) {
    FrameCounters& f = counters();
    // The first player update of a frame is the player's; in 2-player mode
    // the second one is player 2's, whose flags stay the game's.
    if (f.playerActor != 0) return;
    f.playerActor = actor;
    runStatePreset(actor);
    if (!words::validPointer(actor, words::kActorDebugFlags + 2)) return;
    const u32 at = actor + words::kActorDebugFlags + 1;
    // Read at every call: a test may set it while the game runs.
    const bool on = settings().olloDebugFlags || envInt("QV_DEV_OLLO_FLAGS", 0) != 0;
    if (on) {
        if (actor != f.flaggedActor) {
            f.flaggedActor = actor;
            f.savedFlags = u8(rd8(at));
        }
        *hostp(at) = words::kDebugFlagsOn;  // a plain store, as the code writes it
        return;
    }
    if (f.flaggedActor == 0) return;
    if (actor == f.flaggedActor) *hostp(at) = f.savedFlags;
    f.flaggedActor = 0;
}

}  // namespace recomp::dev
