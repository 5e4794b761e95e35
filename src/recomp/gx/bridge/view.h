#pragma once
// Where widescreen placement meets the draws. Until it is built the picture
// is 4:3: the factor is 1, projections and scissors reach the host as the
// guest gave them, and no draw needs adjusting.

#include "src/recomp/ctx.h"

namespace recomp::gx {

enum class ViewClass : u8 { Plain = 1, PipeDraw = 2, Draw = 3 };

// Width of 4:3 over the display's width: 1 for a 4:3 picture.
float widescreenFactor();
// True when projections must wait for the view adjustment before a draw.
bool widescreenActive();
// Makes the host projection and scissor right for a draw of this class.
void adjustView(ViewClass cls, const char* name);
// Sends the mirrored projection (as given, for the plain class).
void sendProjection(ViewClass cls);
void sendScissor(u32 x, u32 y, u32 width, u32 height);
// A viewport change or a released held draw makes the next raw pipe bytes
// adjust the view again.
void clearPipeView();

}  // namespace recomp::gx

namespace recomp::widescreen {

// An x offset (in the game's 640-wide screen units) for 2D and HUD drawing,
// up to 8 deep: orthographic projections are sent moved by the sum of the
// pushed offsets, the current one at once. Game thread only.
void pushHudOffset(float x);
void popHudOffset();
float hudOffset();

}  // namespace recomp::widescreen
