#pragma once
// The hook on the game's player update (fn_800B783C): what acts around the
// game's own body, with the guest context and the player object (r3).
#include "src/recomp/ctx.h"

namespace recomp::unused_content {

struct PlayerUpdateHooks {
    void (*before)(Ctx& c, u32 player) = nullptr;
    void (*after)(Ctx& c, u32 player) = nullptr;
};
void setPlayerUpdateHooks(const PlayerUpdateHooks& hooks);
// The developer tools' player debug flags, first of all (before `before`);
// one slot of its own, so the two installers do not undo each other.
void setPlayerFlagsStep(void (*step)(u32 player));
// The movement-mode rules (always ride, the Umbravale rules), after the
// flags and before `before`; a slot of its own as well.
void setMovementModeStep(void (*step)(u32 player));

// The flags step, the movement-mode step, before, the game's player update, after.
void hle_fn_800B783C(Ctx& c);

}  // namespace recomp::unused_content
