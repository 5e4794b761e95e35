#pragma once
// The ghost-hunt test player: with QV_GHOST_HUNT on and a scripted input
// (--input), every controller read lets it steer one player's pad through a
// ghost fight by itself: wait for the nearest lit ghost to reach a chosen AI
// state, aim at it, hold R once the beam has been on it, tilt the C-stick
// while it is stunned and walk away while the vacuum holds it. A second aid
// (QV_GHOST_HUNT_BEAM) sends the flashlight-hit message straight to ghosts
// in chosen AI states. Both read the ghost lights' records and drive
// nothing while ghost lights are off.
//
// Game thread only: the controller read and the light pass run as parts of
// guest code, one guest thread at a time.
#include "prism/pad/pad.h"
#include "src/recomp/ctx.h"

namespace recomp::lights {

// 1 when QV_GHOST_HUNT_PLAYER is 2 (the second port), else 0.
int huntPlayer();
// The AI state the hunt waits for (QV_GHOST_HUNT as hexadecimal; below 2
// gives 10).
u32 huntAiTarget();
// The hunting player's actor: player 2's from the co-op step (the source
// the wiring installs), or slot 0 of the game's actor table.
u32 huntingActor();
// Where player 2's actor comes from (the co-op step lies above the lights).
void setPlayer2ActorSource(u32 (*source)(int player));

// One controller read: edits the driven port's record in place.
void ghostHuntDrive(prism::pad::HostPadStatus& pad);
// The pad read's scripted-input step: drives the port huntPlayer names.
void ghostHuntPadStep(prism::pad::HostPadStatus* status, int count);

// After the ghost-light pass: at most one in-beam message a pass to a ghost
// in one of QV_GHOST_HUNT_BEAM's AI states.
void sendHuntBeamMessage(Ctx& c);
// The actor was the beam message's target within the last 2 passes.
bool recentBeamTarget(u32 actor);
// 64 zeroed bytes of guest memory, allocated on the first call.
u32 beamMessageBuffer();

namespace detail {
void resetGhostHuntForTest();  // the state and the switches read again
int huntStateForTest();        // 0 wait, 1 aim, 2 pull
}  // namespace detail

}  // namespace recomp::lights
