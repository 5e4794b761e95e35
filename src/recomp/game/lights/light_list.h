#pragma once
// The light pass: once per game frame, before the game draws its main view
// (the hook on fn_8000BB98 with r3 = 0), the frame's light producers append
// ExtraLight records to the light list; sendLights ranks the list, gives the
// shadow slots, adds the beam markers and writes the list into the GX FIFO
// (0x0053), so that the renderer has it in order with the draws it lights;
// after the view the scene end follows. Also the operations the producers
// share: appending, the shadow budget, room boxes and the camera transform.
//
// Game thread only (the guest thread that runs the game's frame).
#include "prism/enhanced/records.h"
#include "src/recomp/ctx.h"

namespace recomp::lights {

using prism::enhanced::ExtraLight;

inline constexpr u32 kLightListCapacity = 512;

struct LightList {
    ExtraLight records[kLightListCapacity];
    u32 count = 0;  // emptied by every sendLights
};
LightList& lightList();

// Appends n records in order; the surplus of a full list is dropped.
void addLights(const ExtraLight* records, u32 n);
// How many lights may cast a light shadow in this pass.
u32 shadowLightBudget();
// A world point into the main camera's view space (the camera looks down
// -z); false, out untouched, for a degenerate camera.
bool worldToView(const float world[3], float out[3]);
// Room box i of the game's room table; false for a bad pointer, index or box.
bool roomBox(u32 i, float min[3], float max[3]);
// The first room whose box (grown by 1 unit) holds the point; -1 for none.
int roomAt(const float world[3]);
// Limits a light to a room's box; `world` is the point whose view-space
// image is the light's position.
void setRoomBox(ExtraLight& light, int room, const float world[3]);
// A fully saturated colour of hue 0..1.
void hueColor(float hue, float out[3]);

// The end of the collection: ranks, opens the scene for the draw tags and,
// while enhanced lighting is active, sends the list with its beam markers.
void sendLights();

// The hook on the game's view drawing (fn_8000BB98; r3 the view, 0 main).
void onLightFrame(Ctx& c);

namespace detail {
void resetLightListForTest();
// QV_TEST_LIGHTS, QV_ROOM_BOX and QV_XL_SHADOWS_AB read again.
void rereadLightListEnvironmentForTest();
}  // namespace detail

}  // namespace recomp::lights
