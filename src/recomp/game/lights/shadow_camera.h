#pragma once
// The game's one real-time shadow, improved around the game's own shadow
// code: its light camera refitted for one call to everything the player can
// see within the room (and widened on a wide screen), its caster pass drawn
// offscreen at 2048 or 4096 pixels, the shadow faded in after a change or a
// jump instead of popping, and the pass kept out of the draw tags and marked
// for frame interpolation.
//
// Game thread only. The game calls the shadow-state function, then the
// shadow camera, the caster draws and the pass's end in each frame; the
// flags here bridge those calls.
#include "src/recomp/ctx.h"

namespace recomp::lights {

// The hooks (registered by install()).
void onRoomsLit(Ctx& c);       // fn_80029050
void onShadowState(Ctx& c);    // fn_800293A8
void onShadowCamera(Ctx& c);   // fn_8005D984
void afterShadowPass(Ctx& c);  // fn_8005D8CC
void onShadowDrawA(Ctx& c);    // fn_8005DCA0
void onShadowDrawB(Ctx& c);    // fn_8005DD50

// The offscreen caster pass's size: 0 (none) unless enhanced lighting is
// active; else 2048 or 4096 by QV_SHADOW_MAP or the setting.
u32 shadowMapSize();

struct ShadowFit {
    float fov = 0;  // degrees
    float aspect = 0;
    float nearPlane = 0;
    float farPlane = 0;
};
// The light camera that holds the game's light frustum and four slices of
// the view frustum (clamped to the current room); false when the cameras
// give none.
bool fitShadowView(u32 camera, float lightAspect, float viewAspect, ShadowFit& out);
void frustumCorners(const float eye[3], const float dir[3], const float up[3], float tanHalf, float aspect,
                    float nearPlane, float farPlane, float out[8][3]);
void lookBasis(const float dir[3], const float up[3], float right[3], float upOut[3]);

namespace detail {
void resetShadowCameraForTest();
void rereadShadowEnvironmentForTest();
// The fade state (1 at start) and the shadow state (-1 at start).
float shadowFade();
int shadowState();
}  // namespace detail

}  // namespace recomp::lights
