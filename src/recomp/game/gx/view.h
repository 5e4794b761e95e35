#pragma once
// Where widescreen placement meets the draws. The game draws for a 640-unit
// 4:3 frame and the host stretches those units over the whole picture; before
// a draw reaches the host, the bridge decides the draw's view class and, when
// the class or what it depends on changed, sends the guest's projection and
// scissor again in adjusted form: 3D widened (more is seen at the sides), 2D
// kept at 4:3 and anchored left, centre or right, full-screen pictures
// pillarboxed, stretched or zoomed. With a 4:3 picture every class is plain
// and the guest's values reach the host as given, once.

#include "src/recomp/ctx.h"

namespace recomp::gx {

// 1 plain (sent unchanged), 2 scaled (3D widened, 2D kept at 4:3 at its
// anchor), 3 zoom (a full-screen picture filling the width, cut at top and
// bottom).
enum class ViewClass : u8 { Plain = 1, Scaled = 2, Zoom = 3 };
const char* viewClassName(ViewClass cls);

// The class of a draw that is not held: GXBegin's immediate draws, pipe
// bytes outside a draw, display lists and shape draws.
ViewClass pipeDrawClass();
// Before a draw's bytes reach the host FIFO; `name` is for the WS trace.
void adjustView(ViewClass cls, const char* name);
// The same for a draw that is not held, skipped while a 4:3 view has nothing
// to send (the result adjustView would come to).
void adjustPipeDrawView(const char* name);
// That state: a 4:3 picture and the last check settled plain. While it
// holds, every draw's class is plain and no draw is held.
bool plainViewSettled();
// Something a plain draw's check reads changed (a viewport, the guest's
// projection, the HUD offset): the next draw checks in full.
void unsettleView();
// The anchor and HUD offset the adjustment places 2D with: the held draw's
// while one is released, else the widescreen unit's (automatic as centre).
s32 currentAnchor();
s32 currentOffset();
// x of the 640-unit frame placed at anchor a with offset b:
// (1 - F) a 320 + ((b + x - 320) F + 320).
float mapScreenX(float x, s32 anchor, s32 offset);
// The guest's viewport spans the whole 640 units (x <= 1, x + width >= 639).
bool viewportFullWidth();

// Sends the mirrored projection for a class, and the mirrored scissor
// mapped to the current placement (adjust) or as the guest gave it.
void sendProjection(ViewClass cls);
void sendScissor(bool adjust);
// The adjusted flag of the scissor last sent.
bool scissorAdjusted();
// A viewport change or a released held draw makes the next raw pipe bytes
// adjust the view again.
void clearPipeView();

// Projections and scissors the adjustment and the guest's setters sent.
struct ViewSends {
    u32 projections = 0;
    u32 scissors = 0;
};
ViewSends viewSends();

}  // namespace recomp::gx
