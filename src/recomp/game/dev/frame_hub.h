#pragma once
// The per-game-frame hub: the hook on the game's frame-buffer switch
// (QVChangeFrameBuffer__Fv) runs these steps once per game frame, on the
// game thread, in this order, and then the game's own function. The order is
// a contract: features plug into the step named for them, and a step that is
// not built yet is its feature's stub (a function that does nothing), which
// that feature fills in place.
//
//   1. Debug switches into the guest, every frame: the particle report byte
//      0x804D8E04 (plain byte store), the depth-blur word 0x804D86B0 (0 or 1,
//      store path), the HUD test byte 0x804D854A (plain byte store), the font
//      test halfword 0x804D8488 (store path) and, on the USA release, the
//      font test's last-line pointer 0x80304C18 (store path). Each from its
//      QV_DEV_* switch when that is set (>= 0), else from the settings.
//   2. Schedules: the developer frame number += 1 (the first frame is 1);
//      the QV_DEV_WARPS entries of this frame become warp requests
//      (warps.h), the QV_DEV_ROOM entries room visits (rooms::visit).
//   3. Game state: playing, map, room, scene and the player's position,
//      published for the main thread (dev.h, gameState).
//   4. Leftover rooms: rooms::track (src/recomp/game/options/rooms.h).
//   5. Status line every QV_DEV_STATUS_LOG developer frames.
//   6. Counters: frames since the map set-up, consecutive frames with a
//      player actor; the frame's player actor is forgotten.
//   7. The report texts: this frame's become the shown ones
//      (report_texts.h).
//   8. QV_DEV_VIEWER_TOGGLE: the model viewer opens or closes.
//   9. The features' per-game-frame steps, in this order:
//      a. restored content, unused2::perGuestFrame
//         (src/recomp/game/unused_content/restored_content.h; its own
//         ordered steps include the texture gallery's ending test, the
//         player-state driver, the jukebox and the particle test and
//         character spawn),
//      b. the silly world, silly::worldFrame (src/recomp/game/options/silly.h),
//      c. the model viewer, viewer::guestFrame (src/recomp/game/viewer/viewer.h),
//      d. the campaign report, the program's frameReport step (dev.h,
//         setProgramSteps; filled by the wiring).
//  10. The game's QVChangeFrameBuffer__Fv.
//
// Clocks: the developer frame number counts the hub's runs; the game's
// frame number (frame::gameFrames, the clock of the jukebox's and the
// menu's click schedules) counts the frames the game has ended, which
// happens inside step 10, so during the hub it is one less; QV_SETTINGS_AT
// counts display copies (gx::copyDispCount).
#include "src/recomp/ctx.h"

namespace recomp::dev {

// The hook: steps 1 to 9, then the game's function.
void onFrameBufferChange(Ctx& c);
// Steps 1 to 9 alone (no game function runs), and steps 1 to 8, the
// developer tools' own (tests and the benchmark: the features of step 9
// call the game's functions).
void runHub(Ctx& c);
void runDevSteps(Ctx& c);

// The developer frame number (game thread).
u32 developerFrame();

}  // namespace recomp::dev
