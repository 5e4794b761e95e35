#pragma once
// The portal clipping fix: the game draws the room behind a doorway inside
// the doorway's screen rectangle, and its projection breaks down when part
// of the doorway lies behind the camera, so the room vanishes. With the fix
// on (enhancements.portal_clip_fix, QV_PORTAL_FIX wins) the rectangle is
// computed again with near-plane clipping in exactly that case. The same
// hook widens the projection the game computes its rectangles with to the
// widescreen and field-of-view view.
//
// Runs on the guest thread that draws the frame.

#include <array>
#include <optional>

#include "src/recomp/ctx.h"

namespace recomp::portalFix {

// A screen rectangle: left, top, right, bottom.
using Rect = std::array<s32, 4>;
using Matrix = std::array<std::array<double, 4>, 4>;
struct Corner {
    double x, y, z;
};

// The doorway's rectangle by near-plane clipping, or none when no corner or
// every corner lies behind the near plane (the game's rectangle stands). An
// empty intersection with the clip rectangle is 0, 0, 0, 0.
std::optional<Rect> clippedRect(const Matrix& projection, const std::array<Corner, 4>& corners, const Rect& viewport,
                                const Rect& clip);

// The setting, read when the fix first asks (unset: on).
void setSettingSource(bool (*portalClipFix)());
// Registers the hook on the game's portal routine; once at start-up.
void connectConsole();

// Test support: read QV_PORTAL_FIX again.
void reloadForTests();

}  // namespace recomp::portalFix
