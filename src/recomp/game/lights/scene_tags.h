#pragma once
// What the renderer is told between the game's draws: the ghost-glow draw
// tag (0x0052: 0 outside the lit main scene, 1 an ordinary draw of it, 2 a
// ghost in its glow mode), the lit-model tag (0x0055: 1 a character model),
// both sent only when their value changes, and the scene end (0x0054). Also
// the beam's world anchor (three marker records after the lights) and the
// beam flare when the flashlight catches a ghost.
//
// Game thread only; nothing is written unless the published configuration
// has enhanced lighting on.
#include "prism/enhanced/records.h"
#include "src/recomp/ctx.h"

namespace recomp::lights {

// The marks the actor draw pass sets around each model draw (a setter
// re-sends its tags when the value changes).
void setGhostGlowDraw(bool on);
bool ghostGlowDraw();
void setLitModelDraw(bool on);
bool litModelDraw();
// The game's shadow caster pass is being drawn.
void setInShadowPass(bool on);
bool inShadowPass();

void sendGhostGlowTag();
void sendLitModelTag();

// The light pass opens the scene before the main view (the tags are sent
// anew) and closes it after.
void startScene();
void endScene();
u32 lightPassCounter();

// Appends the three beam markers after n records (capping the lights at 61
// first); the new count. Nothing when the realistic flashlight is off or
// the camera gives no anchor.
u32 addBeamMarkers(prism::enhanced::ExtraLight* records, u32 n);
// The light pass's timed flare (QV_BEAM_FLARE_AT) and its beam log line.
void lightPassFlare();
// The game told a ghost it is in the flashlight beam.
void beamFlare(u32 ghost);

namespace detail {
void resetSceneTagsForTest();
void rereadSceneTagsEnvironmentForTest();
}  // namespace detail

}  // namespace recomp::lights
