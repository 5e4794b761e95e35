#pragma once
// The game's sound start (fn_80197810): a hook the wiring installs runs after
// the game's routine with the sound id (r6) and the handle's address (r4) the
// routine was called with.
#include "src/recomp/ctx.h"

namespace recomp::audio {

using SoundStartHook = void (*)(Ctx& c, u32 id, u32 handle);
void setSoundStartHook(SoundStartHook hook);

}  // namespace recomp::audio
